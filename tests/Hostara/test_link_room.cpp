// The room a viewer that keeps several pictures asked for is given on its link: what the link
// delivers in one shortest round trip, never below 64 KiB, and figures beyond any link counted
// as unknown.
#include "Hostara/LinkRoom.h"

#include <gtest/gtest.h>

#include <limits>

using namespace hv;
using namespace hv::hostara;

TEST(LinkRoom, TheRoomIsOneRoundTripOfDeliveryAndAtLeast64KiB)
{
    const struct {
        const char* name;
        std::uint64_t rate;
        std::uint32_t rttUs;
        std::uint64_t room;
    } cases[] = {
        {"nothing known yet", 0, 0, 64 << 10},
        {"a fast link over a short trip", 1'000'000'000, 50, 64 << 10},
        {"10 MB/s over 50 ms", 10'000'000, 50'000, 500'000},
        {"1 MB/s over 200 ms", 1'000'000, 200'000, 200'000},
        {"a rate without a round trip", 5'000'000, 0, 64 << 10},
        {"the largest figures", std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint32_t>::max(),
         64 << 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkFigures figures;
        figures.deliveryRateBytesPerSec = c.rate;
        figures.minRttUs = c.rttUs;
        EXPECT_EQ(linkRoomBytes(figures), c.room);
        figures.queuedBytes = c.room;
        EXPECT_TRUE(linkHasRoom(figures)) << "up to the room";
        figures.queuedBytes = c.room + 1;
        EXPECT_FALSE(linkHasRoom(figures));
    }
}
