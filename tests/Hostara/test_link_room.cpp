// The room a viewer that keeps several pictures asked for is given on its link: what the link
// delivers in one shortest round trip, never below 64 KiB, and figures that make no sense
// counted as unknown.
#include "Hostara/LinkRoom.h"

#include <gtest/gtest.h>

#include <limits>

using namespace hv;

TEST(LinkRoom, TheRoomIsOneRoundTripOfDeliveryAndAtLeast64KiB)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        double rate, rtt;
        std::uint64_t room;
    } cases[] = {
        {"nothing known yet", 0, 0, 64 << 10},
        {"a fast link over a short trip", 1e9, 50e-6, 64 << 10},
        {"10 MB/s over 50 ms", 10e6, 0.05, 500000},
        {"1 MB/s over 200 ms", 1e6, 0.2, 200000},
        {"a rate without a round trip", 5e6, 0, 64 << 10},
        {"a negative rate", -1e6, 0.1, 64 << 10},
        {"not a number", nan, 0.1, 64 << 10},
        {"infinite", inf, 0.1, 64 << 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkFigures figures;
        figures.deliveryBytesPerSecond = c.rate;
        figures.minRttSeconds = c.rtt;
        EXPECT_EQ(linkRoomBytes(figures), c.room);
        figures.unacknowledgedBytes = c.room;
        EXPECT_TRUE(linkHasRoom(figures)) << "up to the room";
        figures.unacknowledgedBytes = c.room + 1;
        EXPECT_FALSE(linkHasRoom(figures));
    }
}
