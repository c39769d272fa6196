// What our own host and viewer add to each other, carried in the header's 32 reserved bytes
// (offset 108). A peer of the original format writes them as zero and never reads them, so:
//
//   - the viewer offers what it can take in every window-list and image request it sends;
//   - the host, once a request has offered something, answers that connection's requests with
//     the block filled in (the features it uses with this viewer, and the request's serial);
//   - the viewer uses a feature only once a reply has shown the host understands it.
//
// A host of the original format thus sees requests that differ from the original ones only in
// bytes it never reads, and a viewer of the original format never sees a filled block.
//
//   offset 108  u32  magic      EXTENSION_MAGIC; any other value: no block
//          112  u32  features   request: what the viewer can take; reply: what the host uses
//          116  u32  serial     image request: the viewer's running number of the request;
//                               image reply: the serial of the request it answers
//          120  u32  codeSize   compressed picture chunks: bytes of run-length code the whole
//                               compressed picture decompresses to
//          124  16 bytes zero
#pragma once

#include "common/wire/MessageHeader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace hv {

inline constexpr std::uint32_t EXTENSION_MAGIC = 0x31587648u;   // "HvX1" as little-endian bytes

// Pictures may come as COMPRESSED_ZSTD_RUNS: the run-length code further compressed with one
// compression context per connection, kept from picture to picture and started afresh with
// every whole picture.
inline constexpr std::uint32_t FEATURE_COMPRESSED_PICTURES = 1u << 0;
// Several image requests may be outstanding; each carries a serial that its answer echoes, and
// the host answers them in order, as the link has room.
inline constexpr std::uint32_t FEATURE_PICTURES_IN_FLIGHT = 1u << 1;
// Clipboard text travels both ways as CMD_CLIPBOARD_TEXT messages (ClipboardMessages.h); each
// side sends them only once the other has shown the feature.
inline constexpr std::uint32_t FEATURE_CLIPBOARD = 1u << 2;
inline constexpr std::uint32_t KNOWN_FEATURES =
    FEATURE_COMPRESSED_PICTURES | FEATURE_PICTURES_IN_FLIGHT | FEATURE_CLIPBOARD;

// The header's `compressed` of a picture whose chunks carry the compressed run-length code.
inline constexpr std::uint32_t COMPRESSED_ZSTD_RUNS = 2;

#pragma pack(push, 1)
struct ExtensionBlock {
    std::uint32_t magic;
    std::uint32_t features;
    std::uint32_t serial;
    std::uint32_t codeSize;
    std::uint8_t zero[16];
};
#pragma pack(pop)
static_assert(sizeof(ExtensionBlock) == sizeof(MessageHeader::reserved));
static_assert(offsetof(MessageHeader, reserved) + offsetof(ExtensionBlock, features) == 112);
static_assert(offsetof(MessageHeader, reserved) + offsetof(ExtensionBlock, serial) == 116);
static_assert(offsetof(MessageHeader, reserved) + offsetof(ExtensionBlock, codeSize) == 120);

// The block of a header; all zero (magic 0) when the sender did not fill it in.
inline ExtensionBlock extensionOf(const MessageHeader& header)
{
    ExtensionBlock block;
    std::memcpy(&block, header.reserved, sizeof block);
    return block;
}

inline void setExtension(MessageHeader& header, const ExtensionBlock& block)
{
    std::memcpy(header.reserved, &block, sizeof block);
}

// The features a header's block names, limited to the ones this build knows; 0 without a block.
inline std::uint32_t extensionFeatures(const MessageHeader& header)
{
    const ExtensionBlock block = extensionOf(header);
    return block.magic == EXTENSION_MAGIC ? (block.features & KNOWN_FEATURES) : 0;
}

inline bool hasExtension(const MessageHeader& header)
{
    return extensionOf(header).magic == EXTENSION_MAGIC;
}

} // namespace hv
