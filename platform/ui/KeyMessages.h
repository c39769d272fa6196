// Key messages as a window receives them: WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN or WM_SYSKEYUP
// with the virtual-key code in wParam and, in lParam, the repeat count (bits 0-15, always
// 1), the set-1 scan code (bits 16-23), the extended-key flag (24), the Alt context flag
// (29), the previous key state (30) and the transition state (31). Made from what the
// display reports of a key: its X keycode and keysym and the modifiers held.
#pragma once

#include "platform/core/Types.h"
#include "platform/core/VirtualKeys.h"

#include <cstdint>
#include <map>

namespace plat {

struct KeyEventFacts {
    bool press = true;            // pressed (or repeated) rather than released
    bool autoRepeat = false;      // a repeat of a key held down
    std::uint32_t xKeycode = 0;   // the display's keycode (input-event code + 8); 0 when unknown
    std::uint32_t keysym = 0;     // the keysym the display gives for it; 0 when unknown
    bool altHeld = false;         // an Alt key is held, not counting this key
    bool ctrlHeld = false;        // a Ctrl key is held, not counting this key
};

struct KeyMessage {
    UINT message = 0;             // 0: no message (a key the table does not know, or a
                                  // release between the repeats of a held key)
    WPARAM vk = 0;
    LPARAM lParam = 0;
};

KeyMessage TranslateKeyEvent(const KeyEventFacts& facts, KeyboardLayout layout);

// Translates like TranslateKeyEvent and remembers the virtual key each held key went down
// as, so that its release names the same key even when Num Lock (or the layout) changed
// while it was down: a peer that presses what it is told never keeps a key down.
class HeldKeyMemory {
public:
    KeyMessage translate(const KeyEventFacts& facts, KeyboardLayout layout);

private:
    std::map<std::uint32_t, WPARAM> held_;   // by the key's scan code and extended bit
};

// The layout the viewer reads its keyboard with. It starts as Japanese when the locale is
// Japanese and becomes Japanese when a key only Japanese keyboards have is pressed.
KeyboardLayout CurrentKeyboardLayout();
void SetKeyboardLayout(KeyboardLayout layout);
// TRUE when the key exists only on Japanese keyboards.
bool IsJapaneseOnlyKey(const KeyEventFacts& facts);

} // namespace plat
