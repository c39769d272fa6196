// The glass frame helpers: composition reads as off here, and the margins that would put the
// glass edge on a child window.
#include "common/app/GlassFrame.h"

#include <gtest/gtest.h>

TEST(GlassFrame, CompositionIsOff)
{
    plat::BOOL enabled = 1;
    EXPECT_EQ(hv::isCompositionEnabled(&enabled), -1);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(hv::isCompositionEnabled(nullptr), -1);
    const hv::MARGINS margins{1, 2, 3, 4};
    EXPECT_EQ(hv::extendFrameIntoClient(nullptr, &margins), -1);
}

TEST(GlassFrame, MarginsPutTheEdgeOnTheChild)
{
    // Client area 400 x 300 whose origin is at (100, 50) on the screen; the child covers
    // (110, 60) to (490, 200) on the screen.
    const plat::RECT client{0, 0, 400, 300};
    const plat::POINT origin{100, 50};
    const plat::RECT child{110, 60, 490, 200};
    EXPECT_EQ(hv::computeGlassMargins(client, origin, child), (hv::MARGINS{10, 10, 10, 150}));
    // A child that reaches past the client area gives negative widths, unchanged.
    EXPECT_EQ(hv::computeGlassMargins(client, origin, plat::RECT{90, 40, 510, 360}), (hv::MARGINS{-10, -10, -10, -10}));

    hv::MARGINS margins{5, 5, 5, 5};
    hv::computeGlassMargins(nullptr, &margins, nullptr);   // no windows: nothing to reach
    EXPECT_EQ(margins, hv::MARGINS{});
}
