/*
 * Builds, once per layout, a table that links virtual-key codes, set-1 scan codes with their
 * extended flag, and X keysyms, and answers lookups on it by a linear scan that returns the first
 * matching row. commonRows gives the keys both layouts share, buildTable appends the US or
 * Japanese punctuation and input-method keys, and table keeps each result in a function-local
 * static, so the references, pointers and spans handed out stay valid for the rest of the program.
 * Because every lookup stops at the first match, the order of rows decides which form a key with
 * several rows takes. MapVirtualKeyW and KeysymOfCharacter translate on top of these lookups.
 */
#include "platform/core/VirtualKeys.h"

#include <array>
#include <vector>

namespace plat {

namespace {

// X keysyms the table names.
enum : std::uint32_t {
    // Only the keysyms the rows name; digits, letters, space and punctuation use their character
    // codes, and the F-key and keypad-digit runs are reached by offsets from XK_F1 and XK_KP_0.
    XK_BackSpace = 0xff08, XK_Tab = 0xff09, XK_Clear = 0xff0b, XK_Return = 0xff0d, XK_Pause = 0xff13,
    XK_Scroll_Lock = 0xff14, XK_Escape = 0xff1b, XK_Kanji = 0xff21, XK_Muhenkan = 0xff22, XK_Henkan = 0xff23,
    XK_Hiragana_Katakana = 0xff27, XK_Zenkaku_Hankaku = 0xff2a, XK_Eisu_toggle = 0xff30, XK_Home = 0xff50,
    XK_Left = 0xff51, XK_Up = 0xff52, XK_Right = 0xff53, XK_Down = 0xff54, XK_Prior = 0xff55, XK_Next = 0xff56,
    XK_End = 0xff57, XK_Print = 0xff61, XK_Insert = 0xff63, XK_Menu = 0xff67, XK_Num_Lock = 0xff7f,
    XK_KP_Enter = 0xff8d, XK_KP_Home = 0xff95, XK_KP_Left = 0xff96, XK_KP_Up = 0xff97, XK_KP_Right = 0xff98,
    XK_KP_Down = 0xff99, XK_KP_Prior = 0xff9a, XK_KP_Next = 0xff9b, XK_KP_End = 0xff9c, XK_KP_Begin = 0xff9d,
    XK_KP_Insert = 0xff9e, XK_KP_Delete = 0xff9f, XK_KP_Multiply = 0xffaa, XK_KP_Add = 0xffab,
    XK_KP_Separator = 0xffac, XK_KP_Subtract = 0xffad, XK_KP_Decimal = 0xffae, XK_KP_Divide = 0xffaf,
    XK_KP_0 = 0xffb0, XK_F1 = 0xffbe, XK_Shift_L = 0xffe1, XK_Shift_R = 0xffe2, XK_Control_L = 0xffe3,
    XK_Control_R = 0xffe4, XK_Caps_Lock = 0xffe5, XK_Alt_L = 0xffe9, XK_Alt_R = 0xffea, XK_Super_L = 0xffeb,
    XK_Super_R = 0xffec, XK_Delete = 0xffff, XK_ISO_Level3_Shift = 0xfe03,
};

std::vector<VirtualKeyRow> commonRows()
{
    // Row order matters: the extended navigation rows precede the keypad ones, so
    // FindVirtualKey(VK_HOME) gives the extended 0x47 with XK_Home, while a bare 0x47 is reached
    // through the keypad row; VK_CLEAR yields XK_KP_Begin, and XK_Clear still finds VK_CLEAR;
    // VK_RMENU yields XK_Alt_R, and XK_ISO_Level3_Shift is found only by keysym;
    // FindKeysym(XK_Shift_L) returns the generic VK_SHIFT row, which comes first.
    std::vector<VirtualKeyRow> rows = {
        {VK_BACK, 0x0E, false, XK_BackSpace},
        {VK_TAB, 0x0F, false, XK_Tab},
        {VK_RETURN, 0x1C, false, XK_Return},
        {VK_RETURN, 0x1C, true, XK_KP_Enter},
        {VK_PAUSE, 0x45, false, XK_Pause},
        {VK_ESCAPE, 0x01, false, XK_Escape},
        {VK_SPACE, 0x39, false, ' '},
        {VK_PRIOR, 0x49, true, XK_Prior},
        {VK_NEXT, 0x51, true, XK_Next},
        {VK_END, 0x4F, true, XK_End},
        {VK_HOME, 0x47, true, XK_Home},
        {VK_LEFT, 0x4B, true, XK_Left},
        {VK_UP, 0x48, true, XK_Up},
        {VK_RIGHT, 0x4D, true, XK_Right},
        {VK_DOWN, 0x50, true, XK_Down},
        {VK_SNAPSHOT, 0x37, true, XK_Print},
        {VK_INSERT, 0x52, true, XK_Insert},
        {VK_DELETE, 0x53, true, XK_Delete},
        {VK_LWIN, 0x5B, true, XK_Super_L},
        {VK_RWIN, 0x5C, true, XK_Super_R},
        {VK_APPS, 0x5D, true, XK_Menu},
        // The keypad: the navigation keys without Num Lock (which the bare scan codes mean),
        // its digits with Num Lock further down.
        {VK_MULTIPLY, 0x37, false, XK_KP_Multiply},
        {VK_ADD, 0x4E, false, XK_KP_Add},
        {VK_SEPARATOR, 0x53, false, XK_KP_Separator},
        {VK_SUBTRACT, 0x4A, false, XK_KP_Subtract},
        {VK_DECIMAL, 0x53, false, XK_KP_Decimal},
        {VK_DIVIDE, 0x35, true, XK_KP_Divide},
        {VK_HOME, 0x47, false, XK_KP_Home},
        {VK_UP, 0x48, false, XK_KP_Up},
        {VK_PRIOR, 0x49, false, XK_KP_Prior},
        {VK_LEFT, 0x4B, false, XK_KP_Left},
        {VK_CLEAR, 0x4C, false, XK_KP_Begin},
        {VK_CLEAR, 0x4C, false, XK_Clear},
        {VK_RIGHT, 0x4D, false, XK_KP_Right},
        {VK_END, 0x4F, false, XK_KP_End},
        {VK_DOWN, 0x50, false, XK_KP_Down},
        {VK_NEXT, 0x51, false, XK_KP_Next},
        {VK_INSERT, 0x52, false, XK_KP_Insert},
        {VK_DELETE, 0x53, false, XK_KP_Delete},
        {VK_NUMLOCK, 0x45, true, XK_Num_Lock},
        {VK_SCROLL, 0x46, false, XK_Scroll_Lock},
        // Modifiers: the generic codes name the left key.
        {VK_SHIFT, 0x2A, false, XK_Shift_L},
        {VK_CONTROL, 0x1D, false, XK_Control_L},
        {VK_MENU, 0x38, false, XK_Alt_L},
        {VK_LSHIFT, 0x2A, false, XK_Shift_L},
        {VK_RSHIFT, 0x36, false, XK_Shift_R},
        {VK_LCONTROL, 0x1D, false, XK_Control_L},
        {VK_RCONTROL, 0x1D, true, XK_Control_R},
        {VK_LMENU, 0x38, false, XK_Alt_L},
        {VK_RMENU, 0x38, true, XK_Alt_R},
        {VK_RMENU, 0x38, true, XK_ISO_Level3_Shift},
        {VK_CAPITAL, 0x3A, false, XK_Caps_Lock},
    };
    // Digits and letters: the keysym is the lower-case character.
    static constexpr std::array<std::uint8_t, 10> digitScan = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
    // The virtual key is the digit's character, 0x30 to 0x39; d = 1 gives the row {0x31,
    // digitScan[1], false, '1'}.
    for (int d = 0; d < 10; ++d)
        rows.push_back({static_cast<std::uint8_t>('0' + d), digitScan[d], false, static_cast<std::uint32_t>('0' + d)});
    static constexpr std::array<std::uint8_t, 26> letterScan = {
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // The virtual key is the upper-case letter and the keysym the lower-case one: l = 0 gives vk
    // 0x41 with keysym 0x61, which is why FindKeysym folds upper case and MapVirtualKeyW raises it
    // again.
    for (int l = 0; l < 26; ++l)
        rows.push_back({static_cast<std::uint8_t>('A' + l), letterScan[l], false, static_cast<std::uint32_t>('a' + l)});
    // Function keys F1 to F24.
    static constexpr std::array<std::uint8_t, 24> functionScan = {
        0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58,
        0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x76};
    // VK_F1 + f runs from 0x70 to 0x87 (VK_F24) and the keysym from 0xffbe to 0xffd5; f = 23 gives
    // 0x87 and 0xffd5.
    for (int f = 0; f < 24; ++f)
        rows.push_back({static_cast<std::uint8_t>(VK_F1 + f), functionScan[f], false, XK_F1 + static_cast<std::uint32_t>(f)});
    // Keypad digits.
    static constexpr std::array<std::uint8_t, 10> keypadScan = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    // These reuse the bare scan codes of the keypad navigation rows above, so a scan-code lookup
    // always finds the navigation key first (0x47 gives VK_HOME, never VK_NUMPAD7); the digits are
    // reached only by virtual key or keysym, VK_NUMPAD0 + d being 0x60 to 0x69.
    for (int d = 0; d < 10; ++d)
        rows.push_back({static_cast<std::uint8_t>(VK_NUMPAD0 + d), keypadScan[d], false, XK_KP_0 + static_cast<std::uint32_t>(d)});
    return rows;
}

// The layout rows are appended after the common ones, so wherever both share a scan code or keysym
// the common row is found first; any layout other than Us gets the Japanese rows.
std::vector<VirtualKeyRow> buildTable(KeyboardLayout layout)
{
    std::vector<VirtualKeyRow> rows = commonRows();
    if (layout == KeyboardLayout::Us) {
        // Each keysym is the character the key types without Shift.
        rows.insert(rows.end(), {
            {VK_OEM_1, 0x27, false, ';'},
            {VK_OEM_PLUS, 0x0D, false, '='},
            {VK_OEM_COMMA, 0x33, false, ','},
            {VK_OEM_MINUS, 0x0C, false, '-'},
            {VK_OEM_PERIOD, 0x34, false, '.'},
            {VK_OEM_2, 0x35, false, '/'},
            {VK_OEM_3, 0x29, false, '`'},
            {VK_OEM_4, 0x1A, false, '['},
            {VK_OEM_5, 0x2B, false, '\\'},
            {VK_OEM_6, 0x1B, false, ']'},
            {VK_OEM_7, 0x28, false, '\''},
            {VK_OEM_102, 0x56, false, '<'},
        });
    } else {
        // Scan 0x29 finds VK_OEM_AUTO before VK_KANJI, and scan 0x3A finds the common VK_CAPITAL
        // row before VK_OEM_ATTN, so those later keys are reached by virtual key or keysym only;
        // FindKeysym('\\') returns VK_OEM_5, not the ro key.
        rows.insert(rows.end(), {
            {VK_OEM_1, 0x28, false, ':'},
            {VK_OEM_PLUS, 0x27, false, ';'},
            {VK_OEM_COMMA, 0x33, false, ','},
            {VK_OEM_MINUS, 0x0C, false, '-'},
            {VK_OEM_PERIOD, 0x34, false, '.'},
            {VK_OEM_2, 0x35, false, '/'},
            {VK_OEM_3, 0x1A, false, '@'},
            {VK_OEM_4, 0x1B, false, '['},
            // The yen key and the ro key both type a backslash; the yen sign is the yen key.
            {VK_OEM_5, 0x7D, false, '\\'},
            {VK_OEM_5, 0x7D, false, 0xa5},
            {VK_OEM_6, 0x2B, false, ']'},
            {VK_OEM_7, 0x0D, false, '^'},
            {VK_OEM_102, 0x73, false, '\\'},  // the ro key
            {VK_CONVERT, 0x79, false, XK_Henkan},
            {VK_NONCONVERT, 0x7B, false, XK_Muhenkan},
            {VK_OEM_COPY, 0x70, false, XK_Hiragana_Katakana},
            {VK_OEM_AUTO, 0x29, false, XK_Zenkaku_Hankaku},
            {VK_KANJI, 0x29, false, XK_Kanji},
            {VK_OEM_ATTN, 0x3A, false, XK_Eisu_toggle},
        });
    }
    return rows;
}

// Both tables are built on the first call whatever layout is asked for; static initialisation runs
// once even when several threads call at the same time.
const std::vector<VirtualKeyRow>& table(KeyboardLayout layout)
{
    static const std::vector<VirtualKeyRow> us = buildTable(KeyboardLayout::Us);
    static const std::vector<VirtualKeyRow> jp = buildTable(KeyboardLayout::Jp);
    return layout == KeyboardLayout::Us ? us : jp;
}

// A linear scan in table order; nullptr when no row matches.
template <typename Match>
const VirtualKeyRow* findFirst(KeyboardLayout layout, Match match)
{
    for (const VirtualKeyRow& row : table(layout))
        if (match(row))
            return &row;
    return nullptr;
}

} // namespace

// The span views the static vector and stays valid for the program's life.
std::span<const VirtualKeyRow> VirtualKeyTable(KeyboardLayout layout)
{
    return table(layout);
}

const VirtualKeyRow* FindVirtualKey(std::uint8_t vk, KeyboardLayout layout)
{
    // The first row of a virtual key is its preferred form, so this gives that key's keysym and
    // scan code.
    return findFirst(layout, [vk](const VirtualKeyRow& r) { return r.vk == vk; });
}

const VirtualKeyRow* FindKeysym(std::uint32_t keysym, KeyboardLayout layout)
{
    // Upper-case letters are the same keys as lower-case ones.
    if (keysym >= 'A' && keysym <= 'Z')
        keysym += 'a' - 'A';
    // For example 'A' (0x41) becomes 0x61 and finds the row of VK 0x41; every other keysym is
    // matched unchanged.
    return findFirst(layout, [keysym](const VirtualKeyRow& r) { return r.keysym == keysym; });
}

const VirtualKeyRow* FindScanCode(std::uint16_t scanCode, bool extended, KeyboardLayout layout)
{
    // Generic modifier codes are found through their left/right forms.
    return findFirst(layout, [=](const VirtualKeyRow& r) {
        // The extended flag must match exactly: scan 0x1D gives VK_LCONTROL without the flag and
        // VK_RCONTROL with it, and 0x2A gives VK_LSHIFT rather than the earlier VK_SHIFT row.
        return r.scanCode == scanCode && r.extended == extended && r.vk != VK_SHIFT && r.vk != VK_CONTROL &&
               r.vk != VK_MENU;
    });
}

unsigned MapVirtualKeyW(unsigned code, unsigned mapType, KeyboardLayout layout)
{
    switch (mapType) {
    case MAPVK_VK_TO_VSC: {
        // Codes above 0xFF cannot be virtual keys, so they give 0 rather than being truncated onto
        // another key.
        const VirtualKeyRow* row = code <= 0xFF ? FindVirtualKey(static_cast<std::uint8_t>(code), layout) : nullptr;
        return row ? row->scanCode : 0;
    }
    case MAPVK_VSC_TO_VK: {
        // Only the bare form is looked up, so 0x1D gives VK_LCONTROL and never VK_RCONTROL; a code
        // carrying the 0xE0 prefix, such as 0xE01D, is above 0xFF and gives 0.
        const VirtualKeyRow* row = code <= 0xFF ? FindScanCode(static_cast<std::uint16_t>(code), false, layout) : nullptr;
        return row ? row->vk : 0;
    }
    case MAPVK_VK_TO_CHAR: {
        const VirtualKeyRow* row = code <= 0xFF ? FindVirtualKey(static_cast<std::uint8_t>(code), layout) : nullptr;
        // Keysyms of 0x100 and up (arrows, F-keys, input-method keys) type no Latin-1 character,
        // so they give 0.
        if (!row || row->keysym >= 0x100)
            return 0;
        // The letter keys' lower-case keysyms are raised: the A key's 0x61 gives 0x41, while ';'
        // or '/' come back as they are.
        return row->keysym >= 'a' && row->keysym <= 'z' ? row->keysym - ('a' - 'A') : row->keysym;
    }
    default:
        return 0;
    }
}

std::uint32_t KeysymOfCharacter(char16_t unit)
{
    // A lone surrogate half names no character, so it has no keysym.
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return 0;
    // For example U+00E9 gives 0xE9 and U+20AC gives 0x010020AC.
    return unit < 0x100 ? unit : 0x01000000u | unit;
}

} // namespace plat
