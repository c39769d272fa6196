#include "platform/ui/KeyMessages.h"

#include "platform/core/ScanCodes.h"
#include "platform/ui/WindowMessages.h"

#include <cstdlib>
#include <cstring>

namespace plat {

namespace {

constexpr std::uint8_t VK_F10 = VK_F1 + 9;
constexpr std::uint32_t kLatin1End = 0x100;

bool isLetterKeysym(std::uint32_t keysym)
{
    return (keysym >= 'a' && keysym <= 'z') || (keysym >= 'A' && keysym <= 'Z');
}

// The keypad's digit keys: what they mean depends on Num Lock, which the keysym tells.
bool isKeypadDigitKey(const ScanCode& scan)
{
    return !scan.extended && scan.code >= 0x47 && scan.code <= 0x53 && scan.code != 0x4A && scan.code != 0x4E;
}

std::uint8_t genericModifier(std::uint8_t vk)
{
    switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT:
        return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
        return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
        return VK_MENU;
    default:
        return vk;
    }
}

// The virtual key of the physical key. Keys whose keysym names them exactly (letters,
// function and editing keys, the keypad under Num Lock, the Japanese keys) go by keysym;
// printable characters go by scan code, because Shift changes their keysym but not the key.
const VirtualKeyRow* findKey(const KeyEventFacts& facts, const ScanCode* scan, KeyboardLayout layout)
{
    const bool keysymNamesKey = facts.keysym != 0 && (isLetterKeysym(facts.keysym) || facts.keysym >= kLatin1End);
    if (scan && isKeypadDigitKey(*scan)) {
        if (const VirtualKeyRow* row = FindKeysym(facts.keysym, layout); row && !row->extended)
            return row;
        return FindScanCode(scan->code, false, layout);
    }
    if (keysymNamesKey)
        if (const VirtualKeyRow* row = FindKeysym(facts.keysym, layout))
            return row;
    if (scan)
        if (const VirtualKeyRow* row = FindScanCode(scan->code, scan->extended, layout))
            return row;
    return facts.keysym ? FindKeysym(facts.keysym, layout) : nullptr;
}

KeyboardLayout& layoutSetting()
{
    static KeyboardLayout layout = [] {
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* value = std::getenv(name);
            if (value && *value)
                return std::strncmp(value, "ja", 2) == 0 ? KeyboardLayout::Jp : KeyboardLayout::Us;
        }
        return KeyboardLayout::Us;
    }();
    return layout;
}

} // namespace

KeyMessage TranslateKeyEvent(const KeyEventFacts& facts, KeyboardLayout layout)
{
    // A held key repeats its key-down; the display's releases between repeats are not
    // releases of the key, which goes up once, at the end.
    if (!facts.press && facts.autoRepeat)
        return {};
    ScanCode scan;
    const bool haveScan = facts.xKeycode > 8 && ScanCodeOfEvdev(facts.xKeycode - 8, &scan);
    const VirtualKeyRow* row = findKey(facts, haveScan ? &scan : nullptr, layout);
    if (!row)
        return {};
    if (!haveScan)
        scan = {row->scanCode, row->extended};

    const std::uint8_t vk = genericModifier(row->vk);
    // The Alt key itself is held while it goes down and no longer once it is released.
    const bool altDown = vk == VK_MENU ? facts.press : facts.altHeld;
    const bool ctrlDown = vk == VK_CONTROL ? facts.press : facts.ctrlHeld;
    // Alt with a key (Ctrl not held) and F10 are system keys; the Alt key's own release
    // stays one too.
    const bool systemKey = (!ctrlDown && (altDown || (vk == VK_MENU && !facts.press))) || row->vk == VK_F10;

    KeyMessage message;
    message.vk = vk;
    message.message = facts.press ? (systemKey ? WM_SYSKEYDOWN : WM_KEYDOWN) : (systemKey ? WM_SYSKEYUP : WM_KEYUP);
    std::uint32_t bits = 1;                               // repeat count
    bits |= static_cast<std::uint32_t>(scan.code & 0xFF) << 16;
    if (scan.extended)
        bits |= 1u << 24;
    if (altDown)
        bits |= 1u << 29;
    if (!facts.press || facts.autoRepeat)
        bits |= 1u << 30;                                 // the key was down before
    if (!facts.press)
        bits |= 1u << 31;                                 // it is going up
    message.lParam = static_cast<LPARAM>(static_cast<std::int32_t>(bits));
    return message;
}

KeyMessage HeldKeyMemory::translate(const KeyEventFacts& facts, KeyboardLayout layout)
{
    KeyMessage message = TranslateKeyEvent(facts, layout);
    if (!message.message)
        return message;
    const std::uint32_t key = (static_cast<std::uint32_t>(message.lParam) >> 16) & 0x1FF;   // scan code and extended bit
    if (facts.press) {
        held_.emplace(key, message.vk);
        message.vk = held_[key];
    } else if (auto it = held_.find(key); it != held_.end()) {
        message.vk = it->second;
        held_.erase(it);
    }
    return message;
}

bool IsJapaneseOnlyKey(const KeyEventFacts& facts)
{
    switch (facts.xKeycode >= 8 ? facts.xKeycode - 8 : 0) {
    case 89: case 90: case 91: case 92: case 93: case 94: case 95: case 124:
        return true;
    default:
        break;
    }
    switch (facts.keysym) {
    case 0xff21: case 0xff22: case 0xff23: case 0xff27: case 0xff2a: case 0xff30: case 0xa5:
        return true;
    default:
        return false;
    }
}

KeyboardLayout CurrentKeyboardLayout()
{
    return layoutSetting();
}

void SetKeyboardLayout(KeyboardLayout layout)
{
    layoutSetting() = layout;
}

} // namespace plat
