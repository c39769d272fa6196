/*
 * Tests the shared virtual-key table in both layouts. Each listed key must be found the same way
 * by its virtual key, its keysym and its scan code. Further tests cover keypad and upper-case
 * keysyms, unknown values, the MapVirtualKeyW translations and keysyms that the table lists more
 * than once.
 */
#include "platform/core/VirtualKeys.h"

#include <gtest/gtest.h>


using namespace plat;

TEST(VirtualKeys, RowsReadTheSameInEveryDirection)
{
    // One expected row per key, looked up in its own layout; VK_F1 + 11 is F12 and VK_NUMPAD0 + 7
    // is keypad 7, relying on those virtual keys being consecutive.
    const struct {
        std::uint8_t vk;
        std::uint32_t keysym;
        std::uint16_t scan;
        bool extended;
        KeyboardLayout layout;
    } rows[] = {
        {'A', 'a', 0x1E, false, KeyboardLayout::Us},
        {'Z', 'z', 0x2C, false, KeyboardLayout::Jp},
        {'0', '0', 0x0B, false, KeyboardLayout::Us},
        {VK_RETURN, 0xff0d, 0x1C, false, KeyboardLayout::Us},
        {VK_LEFT, 0xff51, 0x4B, true, KeyboardLayout::Us},
        {VK_RCONTROL, 0xffe4, 0x1D, true, KeyboardLayout::Us},
        {VK_F1 + 11, 0xffc9, 0x58, false, KeyboardLayout::Us},
        {VK_NUMPAD0 + 7, 0xffb7, 0x47, false, KeyboardLayout::Us},
        {VK_DIVIDE, 0xffaf, 0x35, true, KeyboardLayout::Us},
        {VK_OEM_1, ';', 0x27, false, KeyboardLayout::Us},
        {VK_OEM_1, ':', 0x28, false, KeyboardLayout::Jp},
        {VK_OEM_3, '@', 0x1A, false, KeyboardLayout::Jp},
        {VK_OEM_5, '\\', 0x7D, false, KeyboardLayout::Jp},
        {VK_CONVERT, 0xff23, 0x79, false, KeyboardLayout::Jp},
    };
    for (const auto& row : rows) {
        // Labels any failure with the row's virtual key, since one loop checks every row.
        SCOPED_TRACE(row.vk);
        const VirtualKeyRow* byVk = FindVirtualKey(row.vk, row.layout);
        ASSERT_NE(byVk, nullptr);
        EXPECT_EQ(byVk->keysym, row.keysym);
        EXPECT_EQ(byVk->scanCode, row.scan);
        EXPECT_EQ(byVk->extended, row.extended);
        // The reverse lookup must lead back to the same virtual key in the same layout.
        const VirtualKeyRow* byKeysym = FindKeysym(row.keysym, row.layout);
        ASSERT_NE(byKeysym, nullptr);
        EXPECT_EQ(byKeysym->vk, row.vk);
        // A keypad digit's scan code means the navigation key (Num Lock off).
        const bool keypadDigit = row.vk >= VK_NUMPAD0 && row.vk <= VK_NUMPAD0 + 9;
        // The extended flag is part of the key: 0x1D extended is VK_RCONTROL here, while 0x1D
        // alone maps to VK_LCONTROL in the MapVirtualKeyW test.
        const VirtualKeyRow* byScan = FindScanCode(row.scan, row.extended, row.layout);
        ASSERT_NE(byScan, nullptr);
        // For a keypad digit only the existence of a scan-code row is checked, because that scan
        // code names another key.
        if (!keypadDigit)
            EXPECT_EQ(byScan->vk, row.vk);
    }
}

TEST(VirtualKeys, KeypadWithoutNumLockAndUpperCaseLettersFindTheirKeys)
{
    // These one-argument calls use the default layout. The keypad keysym 0xff95 gives VK_HOME
    // without the extended flag, while 0xff50 gives the extended one, which is how the two Home
    // keys stay apart.
    EXPECT_EQ(FindKeysym(0xff95)->vk, VK_HOME);        // keypad Home
    EXPECT_FALSE(FindKeysym(0xff95)->extended);
    EXPECT_TRUE(FindKeysym(0xff50)->extended);          // the Home key itself
    // Rows list letters by their lower-case keysym, yet an upper-case keysym still finds the
    // letter key.
    EXPECT_EQ(FindKeysym('Q')->vk, 'Q');
    // Unknown keysyms and virtual keys give nullptr, not a fallback row.
    EXPECT_EQ(FindKeysym(0x12345), nullptr);
    EXPECT_EQ(FindVirtualKey(0xFF), nullptr);
}

TEST(VirtualKeys, MapVirtualKeyTranslatesAsTheCallersExpect)
{
    EXPECT_EQ(MapVirtualKeyW('A', MAPVK_VK_TO_VSC), 0x1Eu);
    EXPECT_EQ(MapVirtualKeyW(0x1E, MAPVK_VSC_TO_VK), unsigned('A'));
    // Without the extended flag, 0x1D gives the left-hand VK_LCONTROL rather than the generic
    // VK_CONTROL.
    EXPECT_EQ(MapVirtualKeyW(0x1D, MAPVK_VSC_TO_VK), unsigned(VK_LCONTROL));
    // The argument is just 'B'; a letter key translates to its upper-case character.
    EXPECT_EQ(MapVirtualKeyW('a' - 'a' + 'B', MAPVK_VK_TO_CHAR), unsigned('B'));
    EXPECT_EQ(MapVirtualKeyW(VK_OEM_2, MAPVK_VK_TO_CHAR), unsigned('/'));
    // A key that types no character translates to 0.
    EXPECT_EQ(MapVirtualKeyW(VK_LEFT, MAPVK_VK_TO_CHAR), 0u);
    // 0x1234 is no virtual key at all, so the translation gives 0.
    EXPECT_EQ(MapVirtualKeyW(0x1234, MAPVK_VK_TO_VSC), 0u);
}

TEST(VirtualKeys, AKeysymListedTwiceMeansOneKeyExceptTheJapaneseBackslash)
{
    // The generic Shift, Control and Alt keys share keysyms with their left and right variants, so
    // either side of a match may be generic.
    const auto isGenericModifier = [](std::uint8_t vk) { return vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU; };
    for (KeyboardLayout layout : {KeyboardLayout::Us, KeyboardLayout::Jp}) {
        for (const VirtualKeyRow& row : VirtualKeyTable(layout)) {
            const VirtualKeyRow* first = FindKeysym(row.keysym, layout);
            // FindKeysym returns the first row with that keysym, so any later row listing it must
            // name the same key.
            const bool sameKey = first->vk == row.vk || isGenericModifier(first->vk) || isGenericModifier(row.vk);
            // Only the Japanese layout's backslash is allowed to sit on two different keys.
            const bool jpBackslash = layout == KeyboardLayout::Jp && row.keysym == '\\';
            EXPECT_TRUE(sameKey || jpBackslash) << std::hex << row.keysym;
        }
    }
    // Pins which key each lookup picks for that backslash: the keysym gives VK_OEM_5, and scan
    // code 0x73 gives VK_OEM_102.
    EXPECT_EQ(FindKeysym('\\', KeyboardLayout::Jp)->vk, VK_OEM_5);
    EXPECT_EQ(FindScanCode(0x73, false, KeyboardLayout::Jp)->vk, VK_OEM_102);
}
