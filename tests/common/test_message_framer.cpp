/*
 * Exercises MessageFramer, which keeps appended bytes up to a fixed capacity and hands back whole
 * messages through next. The drain helper calls next until it returns something other than
 * Message, recording each message's command word and length; feed wraps append. The tests cover
 * byte-at-a-time arrival, several messages in one write with a partial tail, length fields that
 * can never be framed, and the capacity limit on append and commit.
 */
#include "common/wire/MessageFramer.h"
#include "common/wire/MessageHeader.h"
#include "tests/support/MessageBuilders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

using hv::MessageFramer;
using hvtest::concat;
using hvtest::makeMessage;

namespace {

using Result = MessageFramer::Result;

// Holds what drain saw: one command and one length per message, plus the result that ended the
// loop.
struct Drained {
    std::vector<std::uint32_t> commands;
    std::vector<std::uint32_t> lengths;
    Result last = Result::NeedMore;
};

// Takes every whole message the framer holds.
Drained drain(MessageFramer& framer)
{
    Drained out;
    std::span<const std::uint8_t> message;
    // The loop only exits on a non-Message result, so last ends up as NeedMore or FramingError.
    while ((out.last = framer.next(message)) == Result::Message) {
        std::uint32_t command;
        // The command word sits at byte offset 16 of the header; memcpy avoids an unaligned read
        // from the byte span.
        std::memcpy(&command, message.data() + 16, sizeof command);
        out.commands.push_back(command);
        out.lengths.push_back(static_cast<std::uint32_t>(message.size()));
    }
    return out;
}

std::uint32_t feed(MessageFramer& framer, const std::vector<std::uint8_t>& bytes)
{
    // Returns how many bytes append took, which is fewer than given once the buffer is full.
    return framer.append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

} // namespace

TEST(MessageFramer, MessageArrivingOneByteAtATimeComesOutOnlyWhenComplete)
{
    MessageFramer framer(0x20100);
    const auto message = makeMessage(5, 9);
    // All but the last byte: at each step nothing is framed yet, while fill shows every byte is
    // kept.
    for (std::size_t i = 0; i + 1 < message.size(); ++i) {
        ASSERT_EQ(framer.append(&message[i], 1), 1u);
        ASSERT_EQ(drain(framer).commands.size(), 0u) << i;
        ASSERT_EQ(framer.fill(), i + 1);
    }
    // The final byte completes the message; once drained, the framer holds nothing.
    ASSERT_EQ(framer.append(&message.back(), 1), 1u);
    const Drained out = drain(framer);
    EXPECT_EQ(out.commands, std::vector<std::uint32_t>{9});
    EXPECT_EQ(out.last, Result::NeedMore);
    EXPECT_EQ(framer.fill(), 0u);
}

TEST(MessageFramer, SeveralMessagesInOneWriteComeOutInOrderAndASplitHeaderIsKept)
{
    MessageFramer framer(0x20100);
    const auto third = makeMessage(20, 3);
    // A 140-byte and a 150-byte message, then the first 50 bytes of the third, which is not yet
    // even a whole 140-byte header.
    const auto bytes = concat({makeMessage(0, 1), makeMessage(10, 2), std::vector<std::uint8_t>(third.begin(), third.begin() + 50)});
    ASSERT_EQ(feed(framer, bytes), bytes.size());
    Drained out = drain(framer);
    EXPECT_EQ(out.commands, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(out.lengths, (std::vector<std::uint32_t>{140, 150}));
    EXPECT_EQ(framer.fill(), 50u);
    // The unfinished message now starts at the buffer start: all other room is free.
    EXPECT_EQ(framer.space().size(), 0x20100u - 50u);
    // The remaining bytes complete the third message.
    framer.append(third.data() + 50, static_cast<std::uint32_t>(third.size() - 50));
    out = drain(framer);
    EXPECT_EQ(out.commands, std::vector<std::uint32_t>{3});
    EXPECT_EQ(framer.fill(), 0u);
}

TEST(MessageFramer, LengthsThatCannotBeFramedAreAFinalFramingError)
{
    const std::uint32_t capacity = 1000;
    // Each row sets the header's two size words; their 32-bit sum is the announced length, which
    // must lie between 140 and the capacity.
    const struct {
        std::uint32_t headerSize;
        std::uint32_t dataSize;
        bool error;
    } rows[] = {
        {0, 0, true},
        {139, 0, true},
        {100, 39, true},
        {140, 0, false},
        {140, capacity - 140, false},           // exactly the capacity
        {140, capacity - 139, true},            // one more than can ever be held
        {0x80000000u, 0, true},                 // far above the capacity
        {0xFFFFFFFFu, 140, true},               // the 32-bit sum wraps to 139
        {0xFFFFFFFFu, 141, false},              // wraps to 140: framed as the sum is taken
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.headerSize << "+" << row.dataSize);
        MessageFramer framer(capacity);
        std::vector<std::uint8_t> bytes(capacity, 0);
        hv::initMessageHeader(bytes.data());
        hv::headerOf(bytes.data()).headerSize = row.headerSize;
        hv::headerOf(bytes.data()).dataSize = row.dataSize;
        // The header alone, or exactly the one message it announces.
        bytes.resize(row.error ? hv::HEADER_SIZE : row.headerSize + row.dataSize);
        feed(framer, bytes);
        const Drained out = drain(framer);
        if (row.error) {
            EXPECT_EQ(out.last, Result::FramingError);
            EXPECT_TRUE(out.commands.empty());
            EXPECT_TRUE(framer.failed());
            // errorLength is the wrapped 32-bit sum, so for 0xFFFFFFFF + 140 it is 139.
            EXPECT_EQ(framer.errorLength(), row.headerSize + row.dataSize);
            std::span<const std::uint8_t> message;
            // The error is final: next keeps returning it, and space is empty, so no more bytes
            // are taken.
            EXPECT_EQ(framer.next(message), Result::FramingError);
            EXPECT_TRUE(framer.space().empty());
        } else {
            EXPECT_EQ(out.lengths.size(), 1u);
            EXPECT_FALSE(framer.failed());
        }
    }
}

TEST(MessageFramer, NeverHoldsMoreThanItsCapacity)
{
    MessageFramer framer(300);
    const std::vector<std::uint8_t> lots(1000, 0);
    // Only 300 of the 1000 bytes fit.
    EXPECT_EQ(feed(framer, lots), 300u);
    EXPECT_EQ(framer.fill(), 300u);
    EXPECT_TRUE(framer.space().empty());
    framer.commit(10);   // more than there is room for is not counted
    EXPECT_EQ(framer.fill(), 300u);
}
