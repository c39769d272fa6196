// Clipboard text between our own host and viewer, in both directions (never to a peer of the
// original format: each side sends it only once the other has shown FEATURE_CLIPBOARD in its
// extension block). A text is UTF-8, at most MAX_CLIPBOARD_BYTES, cut into messages that fit a
// ring slot as pictures are:
//
//   header      command CMD_CLIPBOARD_TEXT, dataSize 16 + chunkSize
//   offset 140  u32  textId        the sender's running number of the text
//          144  u32  totalSize     bytes of the whole text
//          148  u32  chunkOffset   where this chunk's bytes sit in the text
//          152  u32  chunkSize     0 to 24576 (0 only for an empty text)
//          156  chunkSize bytes
//
// Chunks go out in order; the receiver knows the last by chunkOffset + chunkSize reaching
// totalSize. A receiver puts a text together within the limit and refuses anything else: a
// chunk out of order, sizes that disagree, a text over the limit, bytes that are not UTF-8.
#pragma once

#include "common/wire/MessageHeader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

inline constexpr std::uint32_t CMD_CLIPBOARD_TEXT = 32;
inline constexpr std::uint32_t MAX_CLIPBOARD_BYTES = 4u << 20;   // 4 MiB
inline constexpr std::uint32_t MAX_CLIPBOARD_CHUNK = 24576;

#pragma pack(push, 1)
struct ClipboardChunk {
    std::uint32_t textId;
    std::uint32_t totalSize;
    std::uint32_t chunkOffset;
    std::uint32_t chunkSize;
};
#pragma pack(pop)
static_assert(sizeof(ClipboardChunk) == 16);

// The messages of one text, in order; none when the text is over the limit.
std::vector<std::vector<std::uint8_t>> clipboardMessages(std::string_view utf8, std::uint32_t textId);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values beyond
// U+10FFFF).
bool isUtf8(std::string_view bytes);

// Puts texts together from their messages, one text at a time.
class ClipboardAssembler {
public:
    enum class Step {
        Partial,    // taken, more to come
        Complete,   // the text is whole: text()
        Refused,    // not a chunk of a text this end can take; what was gathered is dropped
    };

    // One received CMD_CLIPBOARD_TEXT message of `length` bytes.
    Step add(const void* message, std::size_t length);
    // The text once add() said Complete.
    const std::string& text() const { return gathered; }
    // Why the last add() refused, for the trace.
    const char* refusal() const { return why; }

private:
    Step refuse(const char* reason);

    std::string gathered;
    std::uint32_t textId = 0;
    std::uint32_t totalSize = 0;
    bool gathering = false;
    const char* why = "";
};

class MessageRing;

// One side's part of the shared clipboard on a connection: it sends texts copied on its side and
// takes texts from the other, remembering the text last exchanged either way so that nothing
// is sent back to where it came from. Trace lines say what happened to each text.
class ClipboardExchange {
public:
    // Sends text unless it is the text last exchanged: all its messages into the ring, or none
    // (over the limit, or too little room). True when it went.
    bool send(MessageRing& ring, const std::string& text);
    // A received CMD_CLIPBOARD_TEXT message of `length` bytes; true when it completed a text:
    // text(), to be put on this side's clipboard.
    bool take(const void* message, std::size_t length);
    const std::string& text() const { return exchanged; }
    // A new connection: nothing exchanged yet.
    void reset();

private:
    ClipboardAssembler in;
    std::string exchanged;
    std::uint32_t textId = 0;
};

} // namespace hv
