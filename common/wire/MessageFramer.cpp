#include "common/wire/MessageFramer.h"

#include "common/wire/MessageHeader.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace hv {

namespace {

// A header field read from bytes that need not be aligned.
std::uint32_t fieldAt(const std::uint8_t* bytes, std::size_t offset)
{
    std::uint32_t value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

} // namespace

MessageFramer::MessageFramer(std::uint32_t capacity)
    : capacity_(std::max(capacity, HEADER_SIZE))
    , buffer_(new std::uint8_t[capacity_]())
{
}

MessageFramer::~MessageFramer() = default;

void MessageFramer::compact()
{
    // The message handed out last is consumed; what remains moves to the buffer start.
    start_ += handedOut_;
    handedOut_ = 0;
    if (start_ == 0)
        return;
    const std::uint32_t remaining = end_ - start_;
    if (remaining > 0)
        std::memmove(buffer_.get(), buffer_.get() + start_, remaining);
    start_ = 0;
    end_ = remaining;
}

std::span<std::uint8_t> MessageFramer::space()
{
    compact();
    if (failed_)
        return {};
    return {buffer_.get() + end_, capacity_ - end_};
}

void MessageFramer::commit(std::uint32_t count)
{
    compact();
    end_ += std::min(count, capacity_ - end_);
}

std::uint32_t MessageFramer::append(const std::uint8_t* bytes, std::uint32_t count)
{
    const std::span<std::uint8_t> room = space();
    const std::uint32_t taken = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(room.size()));
    if (taken > 0)
        std::memcpy(room.data(), bytes, taken);
    end_ += taken;
    return taken;
}

MessageFramer::Result MessageFramer::next(std::span<const std::uint8_t>& message)
{
    message = {};
    if (failed_)
        return Result::FramingError;
    start_ += handedOut_;
    handedOut_ = 0;
    const std::uint32_t held = end_ - start_;
    if (held >= HEADER_SIZE) {
        const std::uint8_t* at = buffer_.get() + start_;
        const std::uint32_t total = fieldAt(at, offsetof(MessageHeader, headerSize)) +
                                    fieldAt(at, offsetof(MessageHeader, dataSize));
        if (total < HEADER_SIZE || total > capacity_) {
            failed_ = true;
            errorLength_ = total;
            return Result::FramingError;
        }
        if (held >= total) {
            handedOut_ = total;
            message = {at, total};
            return Result::Message;
        }
    }
    // Nothing whole is held: a message under assembly starts at the buffer start, so the
    // whole remaining room is free for the next bytes.
    compact();
    return Result::NeedMore;
}

} // namespace hv
