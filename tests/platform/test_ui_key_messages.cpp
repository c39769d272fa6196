// Key messages made from what the X display reports: virtual key, scan code, extended bit,
// Alt context, previous state and transition, for US and Japanese keyboards.
#include "platform/core/VirtualKeys.h"
#include "platform/ui/KeyMessages.h"
#include "platform/core/ScanCodes.h"
#include "platform/ui/WindowMessages.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace plat;

namespace {

// X keycodes are input-event codes + 8.
constexpr std::uint32_t kc(unsigned evdev) { return evdev + 8; }

struct KeyCase {
    const char* name;
    KeyEventFacts facts;
    KeyboardLayout layout;
    UINT message;
    WPARAM vk;
    std::uint32_t lParam;
};

KeyEventFacts down(unsigned evdev, std::uint32_t keysym, bool alt = false, bool ctrl = false)
{
    return KeyEventFacts{true, false, kc(evdev), keysym, alt, ctrl};
}

KeyEventFacts up(unsigned evdev, std::uint32_t keysym, bool alt = false, bool ctrl = false)
{
    return KeyEventFacts{false, false, kc(evdev), keysym, alt, ctrl};
}

// repeat count 1, scan code, extended bit, Alt context, previous state, transition.
constexpr std::uint32_t lp(std::uint32_t scan, bool extended = false, bool alt = false, bool wasDown = false,
                           bool goingUp = false)
{
    return 1u | (scan << 16) | (extended ? 1u << 24 : 0) | (alt ? 1u << 29 : 0) | (wasDown ? 1u << 30 : 0) |
           (goingUp ? 1u << 31 : 0);
}

} // namespace

TEST(KeyMessages, KeysOfBothLayoutsBecomeTheMessagesAWindowGets)
{
    const KeyboardLayout us = KeyboardLayout::Us;
    const KeyboardLayout jp = KeyboardLayout::Jp;
    const KeyCase cases[] = {
        // Letters and digits: the key, whatever Shift does to its character.
        {"a", down(30, 'a'), us, WM_KEYDOWN, 'A', lp(0x1E)},
        {"shift+a", down(30, 'A'), us, WM_KEYDOWN, 'A', lp(0x1E)},
        {"shift+1", down(2, '!'), us, WM_KEYDOWN, '1', lp(0x02)},
        {"a released", up(30, 'a'), us, WM_KEYUP, 'A', lp(0x1E, false, false, true, true)},
        // Alt with a key is a system key; with Ctrl too it is not; the Alt key's own release
        // has no Alt context left.
        {"alt+f", down(33, 'f', true), us, WM_SYSKEYDOWN, 'F', lp(0x21, false, true)},
        {"alt+f released", up(33, 'f', true), us, WM_SYSKEYUP, 'F', lp(0x21, false, true, true, true)},
        {"left alt", down(56, 0xffe9), us, WM_SYSKEYDOWN, VK_MENU, lp(0x38, false, true)},
        {"left alt released", up(56, 0xffe9, true), us, WM_SYSKEYUP, VK_MENU, lp(0x38, false, false, true, true)},
        {"right alt", down(100, 0xffea), us, WM_SYSKEYDOWN, VK_MENU, lp(0x38, true, true)},
        {"ctrl+alt+del", down(111, 0xffff, true, true), us, WM_KEYDOWN, VK_DELETE, lp(0x53, true, true)},
        {"f10", down(68, 0xffc7), us, WM_SYSKEYDOWN, VK_F1 + 9, lp(0x44)},
        // Modifiers: the generic code; the scan code and extended bit tell left from right.
        {"left shift", down(42, 0xffe1), us, WM_KEYDOWN, VK_SHIFT, lp(0x2A)},
        {"right shift", down(54, 0xffe2), us, WM_KEYDOWN, VK_SHIFT, lp(0x36)},
        {"left ctrl", down(29, 0xffe3), us, WM_KEYDOWN, VK_CONTROL, lp(0x1D)},
        {"right ctrl", down(97, 0xffe4), us, WM_KEYDOWN, VK_CONTROL, lp(0x1D, true)},
        // Navigation and editing keys send the extended prefix.
        {"left", down(105, 0xff51), us, WM_KEYDOWN, VK_LEFT, lp(0x4B, true)},
        {"up", down(103, 0xff52), us, WM_KEYDOWN, VK_UP, lp(0x48, true)},
        {"page down", down(109, 0xff56), us, WM_KEYDOWN, VK_NEXT, lp(0x51, true)},
        {"insert", down(110, 0xff63), us, WM_KEYDOWN, VK_INSERT, lp(0x52, true)},
        {"print screen", down(99, 0xff61), us, WM_KEYDOWN, VK_SNAPSHOT, lp(0x37, true)},
        {"left windows", down(125, 0xffeb), us, WM_KEYDOWN, VK_LWIN, lp(0x5B, true)},
        {"menu", down(127, 0xff67), us, WM_KEYDOWN, VK_APPS, lp(0x5D, true)},
        // The keypad: Num Lock decides between digits and navigation; Enter and divide are
        // extended, Num Lock is extended and Pause is not.
        {"keypad 7 num lock on", down(71, 0xffb7), us, WM_KEYDOWN, VK_NUMPAD0 + 7, lp(0x47)},
        {"keypad 7 num lock off", down(71, 0xff95), us, WM_KEYDOWN, VK_HOME, lp(0x47)},
        {"keypad . num lock on", down(83, 0xffae), us, WM_KEYDOWN, VK_DECIMAL, lp(0x53)},
        {"keypad . num lock off", down(83, 0xff9f), us, WM_KEYDOWN, VK_DELETE, lp(0x53)},
        {"keypad 5 num lock off", down(76, 0xff9d), us, WM_KEYDOWN, VK_CLEAR, lp(0x4C)},
        {"keypad enter", down(96, 0xff8d), us, WM_KEYDOWN, VK_RETURN, lp(0x1C, true)},
        {"keypad divide", down(98, 0xffaf), us, WM_KEYDOWN, VK_DIVIDE, lp(0x35, true)},
        {"keypad multiply", down(55, 0xffaa), us, WM_KEYDOWN, VK_MULTIPLY, lp(0x37)},
        {"num lock", down(69, 0xff7f), us, WM_KEYDOWN, VK_NUMLOCK, lp(0x45, true)},
        {"pause", down(119, 0xff13), us, WM_KEYDOWN, VK_PAUSE, lp(0x45)},
        // Function keys, the upper ones too.
        {"f1", down(59, 0xffbe), us, WM_KEYDOWN, VK_F1, lp(0x3B)},
        {"f12", down(88, 0xffc9), us, WM_KEYDOWN, VK_F1 + 11, lp(0x58)},
        {"f13", down(183, 0xffca), us, WM_KEYDOWN, VK_F1 + 12, lp(0x64)},
        {"f24", down(194, 0xffd5), us, WM_KEYDOWN, VK_F24, lp(0x76)},
        // Punctuation: the same key means another code on each layout.
        {"us [", down(26, '['), us, WM_KEYDOWN, VK_OEM_4, lp(0x1A)},
        {"jp @", down(26, '@'), jp, WM_KEYDOWN, VK_OEM_3, lp(0x1A)},
        {"us ;", down(39, ';'), us, WM_KEYDOWN, VK_OEM_1, lp(0x27)},
        {"us shift+; (:)", down(39, ':'), us, WM_KEYDOWN, VK_OEM_1, lp(0x27)},
        {"jp ;", down(39, ';'), jp, WM_KEYDOWN, VK_OEM_PLUS, lp(0x27)},
        {"jp :", down(40, ':'), jp, WM_KEYDOWN, VK_OEM_1, lp(0x28)},
        {"jp shift+- (=)", down(12, '='), jp, WM_KEYDOWN, VK_OEM_MINUS, lp(0x0C)},
        {"jp ^", down(13, '^'), jp, WM_KEYDOWN, VK_OEM_7, lp(0x0D)},
        // Keys only Japanese keyboards have.
        {"jp yen", down(124, 0xa5), jp, WM_KEYDOWN, VK_OEM_5, lp(0x7D)},
        {"jp ro", down(89, '\\'), jp, WM_KEYDOWN, VK_OEM_102, lp(0x73)},
        {"jp henkan", down(92, 0xff23), jp, WM_KEYDOWN, VK_CONVERT, lp(0x79)},
        {"jp muhenkan", down(94, 0xff22), jp, WM_KEYDOWN, VK_NONCONVERT, lp(0x7B)},
        {"jp katakana/hiragana", down(93, 0xff27), jp, WM_KEYDOWN, VK_OEM_COPY, lp(0x70)},
        {"jp zenkaku/hankaku", down(41, 0xff2a), jp, WM_KEYDOWN, VK_OEM_AUTO, lp(0x29)},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const KeyMessage m = TranslateKeyEvent(c.facts, c.layout);
        EXPECT_EQ(m.message, c.message);
        EXPECT_EQ(m.vk, c.vk);
        EXPECT_EQ(static_cast<std::uint32_t>(m.lParam), c.lParam) << std::hex << static_cast<std::uint32_t>(m.lParam);
    }
}

TEST(KeyMessages, AHeldKeyRepeatsWithItsPreviousStateSet)
{
    KeyEventFacts repeat = down(30, 'a');
    repeat.autoRepeat = true;
    const KeyMessage m = TranslateKeyEvent(repeat, KeyboardLayout::Us);
    EXPECT_EQ(m.message, WM_KEYDOWN);
    EXPECT_EQ(static_cast<std::uint32_t>(m.lParam), lp(0x1E, false, false, true, false));
    // The display's releases between repeats are no key-up: the key goes up once, at the end.
    KeyEventFacts between = up(30, 'a');
    between.autoRepeat = true;
    EXPECT_EQ(TranslateKeyEvent(between, KeyboardLayout::Us).message, 0u);
    EXPECT_EQ(TranslateKeyEvent(up(30, 'a'), KeyboardLayout::Us).message, WM_KEYUP);
}

TEST(KeyMessages, AKeyGoesUpAsTheKeyItWentDownAsWhenNumLockChangedMeanwhile)
{
    HeldKeyMemory memory;
    // Keypad 7 pressed with Num Lock on, released after Num Lock went off.
    EXPECT_EQ(memory.translate(down(71, 0xffb7), KeyboardLayout::Us).vk, WPARAM{VK_NUMPAD0 + 7});
    KeyEventFacts repeat = down(71, 0xff95);
    repeat.autoRepeat = true;
    EXPECT_EQ(memory.translate(repeat, KeyboardLayout::Us).vk, WPARAM{VK_NUMPAD0 + 7});
    const KeyMessage release = memory.translate(up(71, 0xff95), KeyboardLayout::Us);
    EXPECT_EQ(release.message, WM_KEYUP);
    EXPECT_EQ(release.vk, WPARAM{VK_NUMPAD0 + 7});
    // Pressed again now, it is the navigation key.
    EXPECT_EQ(memory.translate(down(71, 0xff95), KeyboardLayout::Us).vk, WPARAM{VK_HOME});
    EXPECT_EQ(memory.translate(up(71, 0xff95), KeyboardLayout::Us).vk, WPARAM{VK_HOME});
    // A release never seen going down is translated as it is.
    EXPECT_EQ(memory.translate(up(30, 'a'), KeyboardLayout::Us).vk, WPARAM{'A'});
}

TEST(KeyMessages, WithoutAKeycodeTheKeysymFindsTheKeyAndItsScanCode)
{
    // No display (or no keycode in the event): the table's own scan code is used.
    const KeyMessage left = TranslateKeyEvent(KeyEventFacts{true, false, 0, 0xff51, false, false}, KeyboardLayout::Us);
    EXPECT_EQ(left.vk, VK_LEFT);
    EXPECT_EQ(static_cast<std::uint32_t>(left.lParam), lp(0x4B, true));
    // A key the table does not know gives no message at all.
    EXPECT_EQ(TranslateKeyEvent(KeyEventFacts{true, false, 0, 0x1008ff13, false, false}, KeyboardLayout::Us).message, 0u);
    EXPECT_EQ(TranslateKeyEvent(KeyEventFacts{true, false, kc(250), 0, false, false}, KeyboardLayout::Us).message, 0u);
}

TEST(KeyMessages, EvdevCodesMapToSetOneScanCodes)
{
    const struct {
        unsigned evdev;
        std::uint16_t code;
        bool extended;
    } rows[] = {{1, 0x01, false}, {30, 0x1E, false}, {57, 0x39, false}, {88, 0x58, false}, {69, 0x45, true},
                {119, 0x45, false}, {96, 0x1C, true}, {100, 0x38, true}, {111, 0x53, true}, {124, 0x7D, false},
                {183, 0x64, false}, {194, 0x76, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.evdev);
        ScanCode scan;
        ASSERT_TRUE(ScanCodeOfEvdev(row.evdev, &scan));
        EXPECT_EQ(scan.code, row.code);
        EXPECT_EQ(scan.extended, row.extended);
    }
    ScanCode none;
    EXPECT_FALSE(ScanCodeOfEvdev(0, &none));
    EXPECT_FALSE(ScanCodeOfEvdev(240, &none));
}

TEST(KeyMessages, JapaneseOnlyKeysAreRecognised)
{
    EXPECT_TRUE(IsJapaneseOnlyKey(down(124, 0xa5)));
    EXPECT_TRUE(IsJapaneseOnlyKey(down(41, 0xff2a)));
    EXPECT_TRUE(IsJapaneseOnlyKey(down(92, 0xff23)));
    EXPECT_FALSE(IsJapaneseOnlyKey(down(41, '`')));
    EXPECT_FALSE(IsJapaneseOnlyKey(down(30, 'a')));
}
