/*
 * Splits a clipboard text into CMD_CLIPBOARD_TEXT messages, checks bytes for well-formed UTF-8,
 * and puts received chunks back together. ClipboardExchange::send builds the messages with
 * clipboardMessages and puts them into the ring all at once or not at all. ClipboardExchange::take
 * hands each received message to ClipboardAssembler::add, which takes chunks only in order from
 * offset 0 and checks the finished text with isUtf8. Both directions record the text in
 * `exchanged`, so a text just received is not sent straight back.
 */
#include "common/wire/ClipboardMessages.h"

#include "common/wire/MessageRing.h"
#include "platform/core/Debug.h"

#include <algorithm>
#include <cstring>

namespace hv {

std::vector<std::vector<std::uint8_t>> clipboardMessages(std::string_view utf8, std::uint32_t textId)
{
    std::vector<std::vector<std::uint8_t>> messages;
    if (utf8.size() > MAX_CLIPBOARD_BYTES)
        return messages;
    // The limit checked above keeps the size within 32 bits, so this cast cannot cut it.
    const auto total = static_cast<std::uint32_t>(utf8.size());
    std::uint32_t offset = 0;
    // A do-while, so an empty text still yields one message with chunkSize 0. For example, 50000
    // bytes give chunks of 24576, 24576 and 848 at offsets 0, 24576 and 49152.
    do {
        const std::uint32_t size = std::min(MAX_CLIPBOARD_CHUNK, total - offset);
        std::vector<std::uint8_t> message(HEADER_SIZE + sizeof(ClipboardChunk) + size);
        initMessageHeader(message.data());
        MessageHeader& header = headerOf(message.data());
        header.command = CMD_CLIPBOARD_TEXT;
        header.dataSize = static_cast<std::uint32_t>(sizeof(ClipboardChunk) + size);
        const ClipboardChunk chunk{textId, total, offset, size};
        std::memcpy(message.data() + HEADER_SIZE, &chunk, sizeof chunk);
        // An empty view's data() may be null, and memcpy with a null pointer is undefined even for
        // zero bytes.
        if (size)
            std::memcpy(message.data() + HEADER_SIZE + sizeof chunk, utf8.data() + offset, size);
        messages.push_back(std::move(message));
        offset += size;
    } while (offset < total);
    return messages;
}

bool isUtf8(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t value = 0;
        // Lead bytes 0x80-0xBF (continuation bytes) and 0xF8-0xFF match none of these patterns and
        // are refused.
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            value = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            value = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            value = c & 0x07;
        } else {
            return false;
        }
        if (i + length > n)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            value = value << 6 | (p[i + k] & 0x3F);
        }
        // The smallest value each length may encode refuses overlong forms: C0 80 decodes to 0,
        // which is below 0x80, so it is refused.
        static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // F4 90 80 80 decodes to 0x110000 and is refused here, as is any surrogate from ED A0 80
        // on.
        if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

bool ClipboardExchange::send(MessageRing& ring, const std::string& text)
{
    // The text last sent or taken is not sent again, so a text taken from the other side is not
    // echoed back.
    if (text == exchanged)
        return false;
    // The id is counted up even when nothing goes out below, so the ids the other side sees may
    // skip numbers.
    const auto messages = clipboardMessages(text, ++textId);
    if (messages.empty()) {
        plat::DebugPrintf("CLIPBOARD NOT SENT: %zu bytes is over the limit of %u\n", text.size(), MAX_CLIPBOARD_BYTES);
        return false;
    }
    // All of it or nothing: a text cut short would be refused on the other side.
    if (ring.freeSlots() < static_cast<std::int32_t>(messages.size())) {
        plat::DebugPrintf("CLIPBOARD NOT SENT: no room for %zu messages\n", messages.size());
        return false;
    }
    for (const auto& m : messages)
        ring.put(static_cast<std::uint32_t>(m.size()), m.data());
    exchanged = text;
    plat::DebugPrintf("CLIPBOARD SENT: %zu bytes\n", text.size());
    return true;
}

bool ClipboardExchange::take(const void* message, std::size_t length)
{
    switch (in.add(message, length)) {
    case ClipboardAssembler::Step::Partial:
        return false;
    case ClipboardAssembler::Step::Refused:
        plat::DebugPrintf("CLIPBOARD REFUSED: %s\n", in.refusal());
        return false;
    case ClipboardAssembler::Step::Complete:
        break;
    }
    // Recording the taken text makes a later send() of the same text do nothing.
    exchanged = in.text();
    plat::DebugPrintf("CLIPBOARD TAKEN: %zu bytes\n", exchanged.size());
    return true;
}

void ClipboardExchange::reset()
{
    in = ClipboardAssembler{};
    exchanged.clear();
}

ClipboardAssembler::Step ClipboardAssembler::refuse(const char* reason)
{
    // After a refusal, gathering is off, so only a chunk at offset 0 can start a text again.
    why = reason;
    gathered.clear();
    gathering = false;
    return Step::Refused;
}

ClipboardAssembler::Step ClipboardAssembler::add(const void* message, std::size_t length)
{
    if (length < HEADER_SIZE + sizeof(ClipboardChunk))
        return refuse("too short");
    MessageHeader header;
    // Copied out rather than viewed in place, because the message bytes need not be aligned.
    std::memcpy(&header, message, HEADER_SIZE);
    ClipboardChunk chunk;
    std::memcpy(&chunk, static_cast<const std::uint8_t*>(message) + HEADER_SIZE, sizeof chunk);
    // Summed in 64 bits, so a chunkSize near 2^32 cannot wrap into a small total.
    const std::uint64_t expected = std::uint64_t{HEADER_SIZE} + sizeof chunk + chunk.chunkSize;
    // The header's length must match the chunk exactly. A longer `length` is accepted, and the
    // bytes past the expected end are ignored.
    if (header.command != CMD_CLIPBOARD_TEXT || header.headerSize != HEADER_SIZE ||
        std::uint64_t{header.headerSize} + header.dataSize != expected || expected > length)
        return refuse("lengths disagree");
    if (chunk.totalSize > MAX_CLIPBOARD_BYTES)
        return refuse("over the limit");
    if (chunk.chunkSize > MAX_CLIPBOARD_CHUNK || (chunk.chunkSize == 0 && chunk.totalSize != 0) ||
        std::uint64_t{chunk.chunkOffset} + chunk.chunkSize > chunk.totalSize)
        return refuse("chunk outside the text");
    // Offset 0 always starts a new text, even with the id of the one being gathered.
    if (chunk.chunkOffset == 0) {
        // A text begins; an unfinished one is dropped.
        gathered.clear();
        gathered.reserve(chunk.totalSize);
        textId = chunk.textId;
        totalSize = chunk.totalSize;
        gathering = true;
    } else if (!gathering || chunk.textId != textId || chunk.totalSize != totalSize ||
               chunk.chunkOffset != gathered.size()) {
        return refuse("chunk out of order");
    }
    gathered.append(reinterpret_cast<const char*>(message) + HEADER_SIZE + sizeof chunk, chunk.chunkSize);
    // The offset checks keep gathered from passing totalSize. An empty text completes on its first
    // and only chunk.
    if (gathered.size() < totalSize)
        return Step::Partial;
    gathering = false;
    // UTF-8 is checked only on the whole text, because one character can straddle two chunks.
    if (!isUtf8(gathered))
        return refuse("not UTF-8");
    return Step::Complete;
}

} // namespace hv
