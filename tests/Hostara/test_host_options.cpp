// The host's command line: each word read, the desktop to share in both spellings, and the
// first word the host does not know reported (a desktop it does not know included).
#include "Hostara/HostOptions.h"

#include <gtest/gtest.h>

using hv::hostara::HostOptions;
using hv::hostara::parseHostOptions;
using plat::desk::DesktopKind;

TEST(HostOptions, EachWordAndTheDesktopToShare)
{
    const struct {
        std::vector<std::string> words;
        bool unattended;
        bool debug;
        DesktopKind desktop;
        std::string error;
    } cases[] = {
        {{}, false, false, DesktopKind::Automatic, ""},
        {{"--unattended", "-S500"}, true, true, DesktopKind::Automatic, ""},
        {{"--desktop=gnome"}, false, false, DesktopKind::Gnome, ""},
        {{"--desktop", "x11", "--unattended"}, true, false, DesktopKind::X11, ""},
        {{"--desktop=auto"}, false, false, DesktopKind::Automatic, ""},
        {{"--desktop=wayland"}, false, false, DesktopKind::Automatic, "--desktop=wayland"},
        {{"--desktop"}, false, false, DesktopKind::Automatic, "--desktop"},
        {{"--bogus", "--desktop=kde"}, false, false, DesktopKind::Automatic, "--bogus"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"Hostara"};
        arguments.insert(arguments.end(), c.words.begin(), c.words.end());
        const HostOptions options = parseHostOptions(arguments);
        const std::string label = testing::PrintToString(c.words);
        EXPECT_EQ(options.unattended, c.unattended) << label;
        EXPECT_EQ(options.debug, c.debug) << label;
        EXPECT_EQ(options.desktop, c.desktop) << label;
        EXPECT_EQ(options.error, c.error) << label;
    }
}
