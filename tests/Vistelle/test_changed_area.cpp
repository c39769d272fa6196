// The changed area of a difference picture: the rectangle of pixels with a non-zero byte.
#include "Vistelle/ChangedArea.h"

#include <gtest/gtest.h>

#include <vector>

using namespace hv;

TEST(ChangedArea, IsTheSmallestRectangleHoldingEveryChangedPixel)
{
    constexpr int kWidth = 101;   // an odd width: rows of 202 bytes
    constexpr int kHeight = 40;
    constexpr std::size_t kRowBytes = 2 * kWidth;
    const struct {
        const char* what;
        std::vector<std::pair<int, int>> changed;   // pixels (x, y) given a non-zero word
        plat::RECT area;
    } cases[] = {
        {"nothing", {}, {}},
        {"one pixel", {{50, 7}}, {50, 7, 51, 8}},
        {"the corners", {{0, 0}, {100, 39}}, {0, 0, 101, 40}},
        {"a block and a dot", {{10, 5}, {20, 12}, {80, 9}}, {10, 5, 81, 13}},
        {"the last column of one row", {{100, 3}, {2, 30}}, {2, 3, 101, 31}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> difference(kRowBytes * kHeight, 0);
        for (const auto& [x, y] : c.changed)
            difference[static_cast<std::size_t>(y) * kRowBytes + 2 * x + 1] = 0x40;   // high byte only
        EXPECT_EQ(changedArea(difference.data(), kRowBytes, kHeight, 16), c.area);
    }
}

TEST(ChangedArea, CountsWholePixelsAtOtherDepths)
{
    std::vector<std::uint8_t> difference(12 * 4, 0);   // 4 rows of 4 pixels at 24 bits
    difference[1 * 12 + 7] = 1;                          // pixel 2 of row 1, its second byte
    EXPECT_EQ(changedArea(difference.data(), 12, 4, 24), (plat::RECT{2, 1, 3, 2}));
}


// The first change found in the code is where decoding puts it, for codes as the host writes
// them and for the words no host writes (ignored words, empty runs, a marker at the end).
TEST(ChangedArea, TheFirstChangeIsFoundInTheCodeWhereDecodingPutsIt)
{
    const struct {
        const char* what;
        std::vector<std::uint16_t> code;
        std::size_t first;
    } cases[] = {
        {"a literal", {0, 0, 0x0005}, 2},
        {"after zero runs", {0x87FF, 0, 0x8003, 0, 0x0001}, 2050},
        {"a run of a colour", {0x0000, 0x8010, 0x1234}, 1},
        {"ignored words and an empty run", {0x8800, 0x8000, 0x7777, 0x8004, 0, 0x0009}, 4},
        {"a run of zeros only", {0x8100, 0}, 256},
        {"a marker at the end", {0x0000, 0x8005}, 1},
        {"nothing", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(firstChangedWord(c.code.data(), c.code.size()), c.first);
    }
}

TEST(ChangedArea, RowsBeforeAGivenFirstRowAreNotRead)
{
    std::vector<std::uint8_t> difference(8 * 10, 0);
    difference[1 * 8 + 2] = 1;   // a change the caller says is not there: it is not looked for
    difference[6 * 8 + 4] = 1;
    EXPECT_EQ(changedArea(difference.data(), 8, 10, 16, 5), (plat::RECT{2, 6, 3, 7}));
}
