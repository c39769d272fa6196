// Cuts a byte stream into whole wire messages by the header's two length fields:
// each message is headerSize + dataSize bytes (a 32-bit sum), back to back. Pure: bytes in,
// whole messages or a framing error out; no socket, no ring, no output.
//
// The framer holds at most `capacity` bytes. A message that announces fewer bytes than its
// own header (140), or more than the capacity (it could never be completed), cannot be
// framed: the framer reports a framing error and stays in it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace hv {

class MessageFramer {
public:
    enum class Result {
        NeedMore,       // no whole message is held; write more bytes
        Message,        // a whole message was handed out
        FramingError,   // the bytes cannot be framed (see errorLength); final
    };

    // capacity: most bytes held at once and the largest message accepted; at least 140.
    explicit MessageFramer(std::uint32_t capacity);
    ~MessageFramer();
    MessageFramer(const MessageFramer&) = delete;
    MessageFramer& operator=(const MessageFramer&) = delete;

    // Room for more bytes, at the end of what is held: write up to its size there, then
    // commit how many were written. Empty only after a framing error.
    std::span<std::uint8_t> space();
    void commit(std::uint32_t count);
    // Copies as many of the bytes as there is room for; returns how many.
    std::uint32_t append(const std::uint8_t* bytes, std::uint32_t count);

    // The next whole message, oldest first. On Message, `message` shows its bytes, valid
    // until the next call of next, space, commit or append.
    Result next(std::span<const std::uint8_t>& message);

    // Bytes held that were not handed out yet (a message under assembly).
    std::uint32_t fill() const { return end_ - start_ - handedOut_; }
    std::uint32_t capacity() const { return capacity_; }
    bool failed() const { return failed_; }
    // The length (headerSize + dataSize) that could not be framed; 0 before an error.
    std::uint32_t errorLength() const { return errorLength_; }

private:
    void compact();

    std::uint32_t capacity_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::uint32_t start_ = 0;    // first byte not handed out
    std::uint32_t end_ = 0;      // one past the last byte held
    std::uint32_t handedOut_ = 0;   // length of the message handed out by the last next()
    bool failed_ = false;
    std::uint32_t errorLength_ = 0;
};

} // namespace hv
