// Feeds arbitrary bytes, cut into arbitrary segments, to the message framer that every socket
// stream receives through, and checks it against a plain model of the framing: the same
// messages come out, byte for byte and in order, nothing is read or written outside the
// framer's buffer, the framer never holds more than its capacity nor stalls with room it
// cannot give, and it reports a framing error exactly when the bytes cannot be framed.
#include "common/wire/MessageFramer.h"
#include "common/wire/MessageHeader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace {

// The socket stream's receive capacity (CTcpSockStream::RECEIVE_CAPACITY).
constexpr std::uint32_t kStreamCapacity = 0x20100;

struct Span {
    std::size_t at;
    std::uint32_t length;
};

struct ModelResult {
    std::vector<Span> messages;   // every complete message, where it starts in the bytes
    bool framingError = false;
};

std::uint32_t lengthAt(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    std::uint32_t headerSize, dataSize;
    std::memcpy(&headerSize, bytes.data() + at + 4, 4);
    std::memcpy(&dataSize, bytes.data() + at + 8, 4);
    return headerSize + dataSize;   // a 32-bit sum, as the receiver frames it
}

// The framing: messages of headerSize + dataSize bytes back to back; a total below the header
// size, or above the capacity (it could never be completed), cannot be framed.
ModelResult frame(const std::vector<std::uint8_t>& bytes, std::uint32_t capacity)
{
    ModelResult result;
    std::size_t at = 0;
    while (bytes.size() - at >= hv::HEADER_SIZE) {
        const std::uint32_t total = lengthAt(bytes, at);
        if (total < hv::HEADER_SIZE || total > capacity) {
            result.framingError = true;
            break;
        }
        if (total > bytes.size() - at)
            break;
        result.messages.push_back({at, total});
        at += total;
    }
    return result;
}

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // The first byte chooses the segment length, the second the capacity (0: the stream's,
    // else a small one, so that messages longer than the capacity are common); the rest is
    // the byte stream.
    const std::size_t segment = 1 + data[0] * 7u;
    const std::uint32_t capacity = data[1] == 0 ? kStreamCapacity : hv::HEADER_SIZE + (data[1] - 1u) * 61u;
    const std::vector<std::uint8_t> bytes(data + 2, data + size);

    hv::MessageFramer framer(capacity);
    const ModelResult expected = frame(bytes, capacity);
    std::size_t index = 0;
    bool failed = false;

    // As the stream does: write what there is room for, then take every whole message.
    std::size_t at = 0;
    while (at < bytes.size() && !failed) {
        const std::span<std::uint8_t> room = framer.space();
        check(!room.empty(), "room for more bytes while the stream can still be framed");
        const std::size_t n = std::min({segment, bytes.size() - at, room.size()});
        std::memcpy(room.data(), bytes.data() + at, n);
        framer.commit(static_cast<std::uint32_t>(n));
        at += n;
        check(framer.fill() <= capacity, "fill within capacity");

        std::span<const std::uint8_t> message;
        for (;;) {
            const hv::MessageFramer::Result result = framer.next(message);
            if (result == hv::MessageFramer::Result::NeedMore)
                break;
            if (result == hv::MessageFramer::Result::FramingError) {
                failed = true;
                break;
            }
            check(index < expected.messages.size(), "no more messages than the framing gives");
            const Span& want = expected.messages[index];
            check(message.size() == want.length, "message length");
            check(std::memcmp(message.data(), bytes.data() + want.at, want.length) == 0, "message bytes");
            ++index;
        }
    }

    check(index == expected.messages.size(), "every framed message came out");
    check(failed == expected.framingError, "a framing error exactly when the bytes cannot be framed");
    check(framer.failed() == failed, "the error stays");
    if (failed) {
        check(framer.errorLength() < hv::HEADER_SIZE || framer.errorLength() > capacity, "error length");
        std::span<const std::uint8_t> message;
        check(framer.next(message) == hv::MessageFramer::Result::FramingError, "the error is final");
        check(framer.space().empty(), "no room after an error");
    } else {
        // What is left is exactly the unfinished tail.
        const std::size_t consumed = expected.messages.empty()
            ? 0 : expected.messages.back().at + expected.messages.back().length;
        check(framer.fill() == bytes.size() - consumed, "the unfinished tail is kept");
    }
    return 0;
}
