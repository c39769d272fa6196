// The one table of keys: virtual-key code, set-1 scan code (with the extended-key flag) and
// X keysym. The viewer reads it from keysym and scan code to virtual key; the host reads it
// from virtual key to keysym for injection and to scan code for MapVirtualKeyW.
#pragma once

#include <cstdint>
#include <span>

namespace plat {

// Virtual-key codes used by the programs.
inline constexpr std::uint8_t VK_BACK = 0x08, VK_TAB = 0x09,
    VK_CLEAR = 0x0C, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13,
    VK_CAPITAL = 0x14, VK_KANJI = 0x19, VK_ESCAPE = 0x1B, VK_CONVERT = 0x1C,
    VK_NONCONVERT = 0x1D, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
    VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D,
    VK_DELETE = 0x2E, VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D, VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A,
    VK_ADD = 0x6B, VK_SEPARATOR = 0x6C, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F, VK_F1 = 0x70,
    VK_F24 = 0x87, VK_NUMLOCK = 0x90, VK_SCROLL = 0x91, VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1,
    VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4, VK_RMENU = 0xA5, VK_OEM_1 = 0xBA,
    VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF,
    VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE, VK_OEM_102 = 0xE2,
    VK_OEM_ATTN = 0xF0, VK_OEM_COPY = 0xF2, VK_OEM_AUTO = 0xF3;

// Keyboard layouts whose punctuation keys the table knows.
enum class KeyboardLayout { Us, Jp };

struct VirtualKeyRow {
    std::uint8_t vk;
    std::uint16_t scanCode;   // set 1, without the 0xE0 prefix
    bool extended;            // the key sends the 0xE0 prefix
    std::uint32_t keysym;     // the key's keysym without Shift
};

// Every row, for tests and tools. Rows of one virtual key come first in their preferred
// form: the first row of a virtual key gives its keysym and scan code.
std::span<const VirtualKeyRow> VirtualKeyTable(KeyboardLayout layout = KeyboardLayout::Us);

// nullptr when the table has no such key.
const VirtualKeyRow* FindVirtualKey(std::uint8_t vk, KeyboardLayout layout = KeyboardLayout::Us);
const VirtualKeyRow* FindKeysym(std::uint32_t keysym, KeyboardLayout layout = KeyboardLayout::Us);
const VirtualKeyRow* FindScanCode(std::uint16_t scanCode, bool extended, KeyboardLayout layout = KeyboardLayout::Us);

// The keysym of a UTF-16 unit typed as a character: Latin-1 characters are their own
// keysyms, others are offset into the Unicode keysym range; 0 for a surrogate.
std::uint32_t KeysymOfCharacter(char16_t unit);

// MapVirtualKeyW translation kinds.
inline constexpr unsigned MAPVK_VK_TO_VSC = 0;
inline constexpr unsigned MAPVK_VSC_TO_VK = 1;
inline constexpr unsigned MAPVK_VK_TO_CHAR = 2;
// VK to scan code, scan code to VK, or VK to its unshifted character (letters upper case);
// 0 when there is no translation.
unsigned MapVirtualKeyW(unsigned code, unsigned mapType, KeyboardLayout layout = KeyboardLayout::Us);

} // namespace plat
