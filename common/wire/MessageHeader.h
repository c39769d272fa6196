// The wire message: a 140-byte header, optionally followed by a payload whose length the
// header states. All integers little-endian, no padding; the struct is read and written in
// place on a little-endian machine, and every offset is checked below.
#pragma once

#include "platform/core/Types.h"

#include <cstddef>
#include <cstdint>

namespace hv {

using plat::BITMAP;
using plat::RECT;

inline constexpr std::uint32_t MESSAGE_SIGNATURE = 0x10000001;
inline constexpr std::uint32_t HEADER_SIZE = 140;          // 0x8C
inline constexpr std::uint32_t MAX_MESSAGE_SIZE = 0x8100;   // 33024, one ring slot
inline constexpr std::uint32_t MAX_PAYLOAD_SIZE = MAX_MESSAGE_SIZE - HEADER_SIZE;

// Command codes.
inline constexpr std::uint32_t CMD_NONE = 0;
inline constexpr std::uint32_t CMD_RELEASE_KEYS = 1;
inline constexpr std::uint32_t CMD_GET_WINDOW_LIST = 2;
inline constexpr std::uint32_t CMD_WINDOW_LIST = 3;
inline constexpr std::uint32_t CMD_GET_IMAGE = 4;
inline constexpr std::uint32_t CMD_IMAGE = 5;

// Mouse action codes.
inline constexpr std::uint32_t MOUSE_NONE = 0;
inline constexpr std::uint32_t MOUSE_MOVE = 1;
inline constexpr std::uint32_t MOUSE_LDOWN = 2;
inline constexpr std::uint32_t MOUSE_LUP = 3;
inline constexpr std::uint32_t MOUSE_RDOWN = 5;
inline constexpr std::uint32_t MOUSE_RUP = 6;
inline constexpr std::uint32_t MOUSE_WHEEL = 11;

// Image reply status codes.
inline constexpr std::uint32_t IMAGE_OK = 0;
inline constexpr std::uint32_t IMAGE_NO_WINDOW = 1;
inline constexpr std::uint32_t IMAGE_CAPTURE_FAILED = 2;
inline constexpr std::uint32_t IMAGE_SIZE_CHANGED = 3;

// Key messages carried in keyMessage.
inline constexpr std::uint32_t KEYMSG_KEYDOWN = 0x100;
inline constexpr std::uint32_t KEYMSG_KEYUP = 0x101;
inline constexpr std::uint32_t KEYMSG_SYSKEYDOWN = 0x104;
inline constexpr std::uint32_t KEYMSG_SYSKEYUP = 0x105;

#pragma pack(push, 1)
struct MessageHeader {
    std::uint32_t signature;
    std::uint32_t headerSize;
    std::uint32_t dataSize;
    std::uint32_t sequence;
    std::uint32_t command;
    std::uint32_t subCommand;
    std::uint32_t hwnd;
    BITMAP bitmap;
    std::uint32_t compressed;
    std::uint32_t frameToken;
    std::uint32_t imageStatus;
    RECT windowRect;
    std::uint32_t mouseAction;
    std::int32_t mouseX;
    std::int32_t mouseY;
    std::int32_t wheelDelta;
    std::uint32_t keyMessage;
    std::uint32_t keyWParam;
    std::uint32_t keyLParam;
    std::uint8_t reserved[32];
};
#pragma pack(pop)

static_assert(sizeof(MessageHeader) == HEADER_SIZE);
static_assert(offsetof(MessageHeader, signature) == 0);
static_assert(offsetof(MessageHeader, headerSize) == 4);
static_assert(offsetof(MessageHeader, dataSize) == 8);
static_assert(offsetof(MessageHeader, sequence) == 12);
static_assert(offsetof(MessageHeader, command) == 16);
static_assert(offsetof(MessageHeader, subCommand) == 20);
static_assert(offsetof(MessageHeader, hwnd) == 24);
static_assert(offsetof(MessageHeader, bitmap) == 28);
static_assert(offsetof(MessageHeader, bitmap) + offsetof(BITMAP, bmWidth) == 32);
static_assert(offsetof(MessageHeader, bitmap) + offsetof(BITMAP, bmHeight) == 36);
static_assert(offsetof(MessageHeader, bitmap) + offsetof(BITMAP, bmWidthBytes) == 40);
static_assert(offsetof(MessageHeader, bitmap) + offsetof(BITMAP, bmPlanes) == 44);
static_assert(offsetof(MessageHeader, bitmap) + offsetof(BITMAP, bmBitsPixel) == 46);
static_assert(offsetof(MessageHeader, bitmap) + offsetof(BITMAP, bmBits) == 48);
static_assert(offsetof(MessageHeader, compressed) == 52);
static_assert(offsetof(MessageHeader, frameToken) == 56);
static_assert(offsetof(MessageHeader, imageStatus) == 60);
static_assert(offsetof(MessageHeader, windowRect) == 64);
static_assert(offsetof(MessageHeader, mouseAction) == 80);
static_assert(offsetof(MessageHeader, mouseX) == 84);
static_assert(offsetof(MessageHeader, mouseY) == 88);
static_assert(offsetof(MessageHeader, wheelDelta) == 92);
static_assert(offsetof(MessageHeader, keyMessage) == 96);
static_assert(offsetof(MessageHeader, keyWParam) == 100);
static_assert(offsetof(MessageHeader, keyLParam) == 104);
static_assert(offsetof(MessageHeader, reserved) == 108);

// Zeroes the first 144 bytes of buffer (the header and the first four payload bytes) and
// sets signature, headerSize = 140 and dataSize = 0. The buffer must hold at least 144 bytes.
void initMessageHeader(void* buffer);

// headerSize + dataSize, the bytes the message occupies on the wire and in a ring slot.
// The sum is taken in 32 bits, as the receiver frames it.
std::uint32_t messageLength(const MessageHeader& header);

// Header view of a message buffer that holds at least HEADER_SIZE bytes.
inline MessageHeader& headerOf(void* buffer) { return *static_cast<MessageHeader*>(buffer); }
inline const MessageHeader& headerOf(const void* buffer) { return *static_cast<const MessageHeader*>(buffer); }

} // namespace hv
