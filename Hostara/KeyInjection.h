// The viewer's key messages replayed as real key presses by virtual key, and the list of
// keys the host holds down on the viewer's behalf, so that they can all be released when the
// viewer loses focus or the connection ends.
#pragma once

#include "common/wire/MessageHeader.h"

#include <cstdint>
#include <vector>

namespace hv::hostara {

// One injected key press: the key-down message that pressed it (WM_KEYDOWN or
// WM_SYSKEYDOWN) and the virtual key as received.
struct HeldKey {
    std::uint32_t message = 0;
    std::uint32_t virtualKey = 0;
    friend bool operator==(const HeldKey&, const HeldKey&) = default;
};

// In order of first press; a (message, virtualKey) pair occurs at most once.
using HeldKeyList = std::vector<HeldKey>;

// Injects the key of keyMessage (key-down or key-up, plain or system) and keeps heldKeys up
// to date; other messages (WM_CHAR ...) do nothing. A virtual key outside 1 to 254 names no
// key: it is traced and dropped.
void remoteKeyEvent(HeldKeyList& heldKeys, const MessageHeader& message);
// Releases every held key, in order, and empties the list.
void freeHeldKeys(HeldKeyList& heldKeys);
void addHeldKey(HeldKeyList& heldKeys, std::uint32_t message, std::uint32_t virtualKey);
// message is the key-up message; the press it matches is looked for.
void removeHeldKey(HeldKeyList& heldKeys, std::uint32_t message, std::uint32_t virtualKey);

} // namespace hv::hostara
