// The resources both programs build alike: the program icon is a well-formed 32 x 32 picture
// whatever the height of the screen drawn on it.
#include "common/app/ProgramResources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ProgramIcon, HasExactlyTheRowsItsHeaderDeclaresForEitherScreenHeight)
{
    const std::string screen = ".##bbbbbbbbbbbbbbbbbbbbbbbbbb##.";
    const std::string letter = ".##bbbbbbbbbbbbwwbbbbbbbbbbbb##.";
    for (const std::size_t screenRows : {15u, 16u}) {
        SCOPED_TRACE(screenRows);
        std::vector<std::string> rows(screenRows, screen);
        rows[1] = letter;
        const plat::IconResource icon = hv::programIcon("#123456", "#654321", rows);
        EXPECT_EQ(icon.id, hv::IDR_MAINFRAME);
        ASSERT_EQ(icon.xpm.size(), 7u + 32u) << "the header, six colours and 32 pixel rows";
        EXPECT_EQ(icon.xpm[0], "32 32 6 1");
        EXPECT_EQ(icon.xpm[3], "b c #123456");
        EXPECT_EQ(icon.xpm[6], "l c #654321");
        for (std::size_t i = 7; i < icon.xpm.size(); ++i)
            EXPECT_EQ(icon.xpm[i].size(), 32u) << "row " << i - 7;
        // The screen sits below the frame's top and its lit edge, in the order given.
        EXPECT_EQ(icon.xpm[7 + 7 + 1], letter);
        EXPECT_EQ(icon.xpm[7 + 7 + screenRows], ".##############################.") << "the frame's bottom";
        EXPECT_EQ(icon.xpm.back(), "................................");
    }
}
