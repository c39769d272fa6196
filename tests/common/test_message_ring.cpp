/*
 * Tests for MessageRing, a ring of SLOT_COUNT slots holding messages of up to SLOT_SIZE bytes
 * each. put copies a message into the next free slot and returns 1, or 0 when the message is too
 * large or the ring is full; take copies the oldest slot out and returns 1, or 0 when empty. The
 * tests drive the indices round the wrap and check order, both kinds of refusal, stale bytes in
 * reused slots, and the running count of queued bytes.
 */
#include "common/wire/MessageHeader.h"
#include "common/wire/MessageRing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using hv::MessageRing;

namespace {

std::vector<std::uint8_t> filled(std::size_t size, std::uint8_t value)
{
    return std::vector<std::uint8_t>(size, value);
}

std::vector<std::uint8_t> takeSlot(MessageRing& ring, int* result = nullptr)
{
    // The 0xEE fill shows which bytes take wrote; on an empty ring it should leave every byte as
    // it was.
    std::vector<std::uint8_t> slot(MessageRing::SLOT_SIZE, 0xEE);
    const int r = ring.take(slot.data());
    if (result)
        *result = r;
    return slot;
}

} // namespace

TEST(MessageRing, AcceptsTheSlotSizeAndRefusesOneByteMoreWithTheDebugLine)
{
    MessageRing ring;
    // 0x8101 is 33025, one byte over the 0x8100 accepted below; the refused put prints a debug
    // line and leaves the ring empty.
    auto big = filled(0x8101, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ring.put(0x8101, big.data()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ENQENTRY DATA_SIZE_OVER:size=33025\n");
    EXPECT_EQ(ring.size(), 0);
    EXPECT_EQ(ring.put(0x8100, big.data()), 1);
    EXPECT_EQ(ring.size(), 1);
}

TEST(MessageRing, HoldsFourHundredThenRefusesSilentlyUntilOneIsTaken)
{
    MessageRing ring;
    auto msg = filled(140, 7);
    for (int i = 0; i < MessageRing::SLOT_COUNT; ++i)
        ASSERT_EQ(ring.put(140, msg.data()), 1) << i;
    testing::internal::CaptureStdout();
    // A full ring refuses without printing anything, unlike an oversized message.
    EXPECT_EQ(ring.put(140, msg.data()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ring.freeSlots(), 0);
    int r = 0;
    takeSlot(ring, &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(ring.put(140, msg.data()), 1);
}

TEST(MessageRing, KeepsOrderAcrossTheWrap)
{
    MessageRing ring;
    std::vector<std::uint8_t> msg(140);
    // Move the indices to slot 398 so that the next three messages wrap from 399 to 0.
    for (int i = 0; i < 398; ++i) {
        ASSERT_EQ(ring.put(140, msg.data()), 1);
        takeSlot(ring);
    }
    for (std::uint8_t tag : {'A', 'B', 'C'}) {
        std::fill(msg.begin(), msg.end(), tag);
        ASSERT_EQ(ring.put(140, msg.data()), 1);
    }
    for (std::uint8_t tag : {'A', 'B', 'C'}) {
        int r = 0;
        auto slot = takeSlot(ring, &r);
        ASSERT_EQ(r, 1);
        EXPECT_EQ(slot[0], tag);
        EXPECT_EQ(slot[139], tag);
    }
    EXPECT_EQ(ring.size(), 0);
}

TEST(MessageRing, TakeOnEmptyLeavesTheDestinationUntouched)
{
    MessageRing ring;
    int r = 1;
    auto slot = takeSlot(ring, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(slot, std::vector<std::uint8_t>(MessageRing::SLOT_SIZE, 0xEE));
}

TEST(MessageRing, ShortMessageLeavesTheSlotsStaleBytesBehindIt)
{
    MessageRing ring;
    // Walk the ring once around so that slot 0 is reused.
    auto large = filled(20000, 0x5A);
    // Slot 0 gets 0x5A bytes up to 20000; after 399 more put/take pairs the indices are back at
    // slot 0, so the 140-byte put overwrites only its first 140 bytes.
    ASSERT_EQ(ring.put(20000, large.data()), 1);
    takeSlot(ring);
    std::vector<std::uint8_t> msg(140);
    for (int i = 1; i < MessageRing::SLOT_COUNT; ++i) {
        ASSERT_EQ(ring.put(140, msg.data()), 1);
        takeSlot(ring);
    }
    auto small = filled(140, 0x11);
    ASSERT_EQ(ring.put(140, small.data()), 1);
    auto slot = takeSlot(ring);
    EXPECT_TRUE(std::all_of(slot.begin(), slot.begin() + 140, [](auto b) { return b == 0x11; }));
    EXPECT_TRUE(std::all_of(slot.begin() + 140, slot.begin() + 20000, [](auto b) { return b == 0x5A; }));
}

TEST(MessageRing, SizeZeroCountsAsAMessage)
{
    MessageRing ring;
    // A zero-length put with null data is accepted and still uses a slot.
    EXPECT_EQ(ring.put(0, nullptr), 1);
    EXPECT_EQ(ring.size(), 1);
}

TEST(MessageRing, QueuedBytesFollowPutsAndTakesAcrossTheWrapAndIgnoreRefusals)
{
    MessageRing ring;
    std::vector<std::uint8_t> msg(MessageRing::SLOT_SIZE + 1);
    // Move the indices near the end so that the sizes below wrap from slot 399 to 0.
    for (int i = 0; i < 398; ++i) {
        ASSERT_EQ(ring.put(140, msg.data()), 1);
        takeSlot(ring);
    }
    EXPECT_EQ(ring.queuedBytes(), 0u);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ring.put(MessageRing::SLOT_SIZE + 1, msg.data()), 0);   // refused: not counted
    // The refusal's debug line is captured and dropped so it stays out of the test output.
    testing::internal::GetCapturedStdout();
    // These land in slots 398, 399, 0 and 1, so the count crosses the wrap, e.g. 140, then 30140,
    // 30140 and 35140.
    const std::uint32_t sizes[] = {140, 30000, 0, 5000};
    std::uint64_t expected = 0;
    for (std::uint32_t size : sizes) {
        ASSERT_EQ(ring.put(size, msg.data()), 1);
        expected += size;
        EXPECT_EQ(ring.queuedBytes(), expected);
    }
    for (std::uint32_t size : sizes) {
        takeSlot(ring);
        expected -= size;
        EXPECT_EQ(ring.queuedBytes(), expected);
    }
    // A full ring refuses and its count stays put.
    for (int i = 0; i < MessageRing::SLOT_COUNT; ++i)
        ASSERT_EQ(ring.put(1000, msg.data()), 1);
    EXPECT_EQ(ring.put(1000, msg.data()), 0);
    // 400 slots of 1000 bytes give 400000, unchanged by the refused put.
    EXPECT_EQ(ring.queuedBytes(), 1000u * MessageRing::SLOT_COUNT);
}
