// The changed area of a difference picture: the rectangle of pixels with a non-zero byte.
#include "Vistelle/ChangedArea.h"

#include <gtest/gtest.h>

#include <vector>

using namespace hv;
using namespace hv::vistelle;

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

