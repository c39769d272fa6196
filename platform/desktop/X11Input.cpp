// The X display backend: synthesised pointer, button, wheel and key events through XTEST.
#include "platform/desktop/X11Desktop.h"

#include "platform/core/ScanCodes.h"
#include "platform/core/VirtualKeys.h"
#include "platform/desktop/AbsolutePointer.h"
#include "platform/desktop/SendInput.h"

#include <xcb/xtest.h>

#include <QTimer>

#include <algorithm>
#include <string>

namespace plat::desk {

namespace {

constexpr std::uint8_t kLeftButton = 1;
constexpr std::uint8_t kMiddleButton = 2;
constexpr std::uint8_t kRightButton = 3;
constexpr std::uint8_t kWheelUp = 4;     // away from the user
constexpr std::uint8_t kWheelDown = 5;   // toward the user
// A wheel record turns at most this many notches; a larger delta is cut, not kept.
constexpr std::int64_t kMaxNotchesPerRecord = 32;

constexpr std::uint32_t kShiftL = 0xffe1;
constexpr std::uint32_t kNumLock = 0xff7f;
// How long a spare keycode keeps its keysym after the release.
constexpr int kSpareHoldMs = 300;
// Keys of our own key table are identified by virtual key; characters typed by code unit
// (KEYEVENTF_UNICODE) get identities above the virtual keys.
constexpr std::uint32_t kUnicodeKey = 0x10000;

// KP_Space to KP_Equal: the keysyms of the keypad's keys.
bool isKeypadKeysym(std::uint32_t keysym)
{
    return keysym >= 0xff80 && keysym <= 0xffbd;
}

// The layout of the keyboard's first group, the group the injection types in, from the XKB
// rules names: rules, model, layouts, variants and options, each ending in NUL, the layouts
// separated by commas.
KeyboardLayout layoutOfRulesNames(const std::string& names)
{
    std::size_t start = 0;
    for (int field = 0; field < 2; ++field) {
        start = names.find('\0', start);
        if (start == std::string::npos)
            return KeyboardLayout::Us;
        ++start;
    }
    const std::size_t end = names.find_first_of(std::string(",\0", 2), start);
    const std::string first = names.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return first == "jp" ? KeyboardLayout::Jp : KeyboardLayout::Us;
}

// The keycode of the key that sends the scan code where keycodes are the input-event codes
// plus 8, as the evdev rules number them; 0 when no key sends it.
xcb_keycode_t keycodeOfScanCode(std::uint16_t code, bool extended)
{
    const unsigned evdev = EvdevOfScanCode(code, extended);
    return evdev != 0 && evdev + 8 <= 255 ? static_cast<xcb_keycode_t>(evdev + 8) : 0;
}

} // namespace

// Both calls return once the display has handled what they asked for (a round trip): the
// pointer is where it was put, and the events are in the input stream, for whoever asks
// next over another connection. A flush alone lets another client's request overtake them.
bool X11Desktop::setCursorPos(POINT screen)
{
    if (!hasXtest_)
        return false;
    movePointer(screen);
    roundTrip();
    return true;
}

bool X11Desktop::sendInput(const INPUT& input)
{
    if (!hasXtest_)
        return false;
    unbindIdleSpares(false);
    bool injected = false;
    if (input.type == INPUT_MOUSE)
        injected = injectMouse(input.mi);
    else if (input.type == INPUT_KEYBOARD)
        injected = injectKey(input.ki);
    roundTrip();
    return injected;
}

// The pointer to the point, held to the root.
void X11Desktop::movePointer(POINT screen)
{
    const RECT root = rootRect();
    const LONG x = std::clamp<LONG>(screen.x, 0, root.right - 1);
    const LONG y = std::clamp<LONG>(screen.y, 0, root.bottom - 1);
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<std::int16_t>(x),
                        static_cast<std::int16_t>(y), 0);
}

void X11Desktop::fakeButton(std::uint8_t button, bool press)
{
    xcb_test_fake_input(c_, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

// Absolute coordinates span the primary monitor, wherever it sits on the root: 0 is its
// left (top) edge and 65535 its right (bottom) edge, as the callers normalise them. With
// MOUSEEVENTF_VIRTUALDESK they span the whole root, every monitor.
bool X11Desktop::injectMouse(const MOUSEINPUT& mouse)
{
    const DWORD flags = mouse.dwFlags;
    if (flags & MOUSEEVENTF_MOVE) {
        POINT target;
        if (flags & MOUSEEVENTF_ABSOLUTE) {
            target = pointFromAbsolute(mouse, (flags & MOUSEEVENTF_VIRTUALDESK) ? rootRect() : monitors().front());
        } else {
            auto pointer = take(xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr));
            if (!pointer)
                return false;
            target = POINT{static_cast<LONG>(std::clamp<std::int64_t>(std::int64_t{pointer->root_x} + mouse.dx, -32768, 32767)),
                           static_cast<LONG>(std::clamp<std::int64_t>(std::int64_t{pointer->root_y} + mouse.dy, -32768, 32767))};
        }
        movePointer(target);
    }
    const struct {
        DWORD flag;
        std::uint8_t button;
        bool press;
    } buttons[] = {
        {MOUSEEVENTF_LEFTDOWN, kLeftButton, true},     {MOUSEEVENTF_LEFTUP, kLeftButton, false},
        {MOUSEEVENTF_RIGHTDOWN, kRightButton, true},   {MOUSEEVENTF_RIGHTUP, kRightButton, false},
        {MOUSEEVENTF_MIDDLEDOWN, kMiddleButton, true}, {MOUSEEVENTF_MIDDLEUP, kMiddleButton, false},
    };
    for (const auto& b : buttons)
        if (flags & b.flag)
            fakeButton(b.button, b.press);
    if (flags & MOUSEEVENTF_WHEEL)
        turnWheel(static_cast<std::int32_t>(mouse.mouseData));
    return true;
}

// One click of button 4 (away) or 5 (toward the user) per whole notch; what is left of a
// notch is kept for the next turn.
void X11Desktop::turnWheel(std::int32_t delta)
{
    const std::int64_t total = std::int64_t{wheelRemainder_} + delta;
    const std::int64_t notches = std::clamp<std::int64_t>(total / WHEEL_DELTA, -kMaxNotchesPerRecord, kMaxNotchesPerRecord);
    wheelRemainder_ = static_cast<std::int32_t>(total % WHEEL_DELTA);
    const std::uint8_t button = notches > 0 ? kWheelUp : kWheelDown;
    for (std::int64_t i = 0; i < std::abs(notches); ++i) {
        fakeButton(button, true);
        fakeButton(button, false);
    }
}

// Virtual keys and scan codes are read in the table of the host's own layout, so that the
// key typed is the key of that layout the viewer's key names. Where several keys give the
// keysym (the Japanese yen and ro keys both give a backslash), the one at the row's scan
// code is taken, so that Shift on it gives that key's shifted character.
bool X11Desktop::injectKey(const KEYBDINPUT& key)
{
    pumpEvents();   // a mapping change that has arrived is seen before the key is looked up
    std::uint32_t keyId = 0;
    std::uint32_t keysym = 0;
    xcb_keycode_t preferred = 0;
    if (key.dwFlags & KEYEVENTF_UNICODE) {
        keyId = kUnicodeKey | key.wScan;
        keysym = KeysymOfCharacter(key.wScan);
    } else {
        const KeyboardLayout layout = keyboardLayout();
        const VirtualKeyRow* row = nullptr;
        if (key.dwFlags & KEYEVENTF_SCANCODE)
            row = FindScanCode(key.wScan & 0xFF, (key.dwFlags & KEYEVENTF_EXTENDEDKEY) != 0, layout);
        else if (key.wVk <= 0xFF)
            row = FindVirtualKey(static_cast<std::uint8_t>(key.wVk), layout);
        if (row) {
            keyId = row->vk;
            keysym = row->keysym;
            preferred = keycodeOfScanCode(row->scanCode, row->extended);
        }
    }
    if (keysym == 0)
        return false;
    return (key.dwFlags & KEYEVENTF_KEYUP) ? releaseKey(keyId) : pressKey(keyId, keysym, preferred);
}

// The keycode that gives keysym in the current mapping, and its level: 0 plain, 1 with
// Shift. Keys of the first group only. Among keycodes with the keysym on the same level,
// preferred wins.
bool X11Desktop::findKeycode(std::uint32_t keysym, xcb_keycode_t& keycode, int& level, xcb_keycode_t preferred)
{
    xcb_key_symbols_t* symbols = keySymbols();
    if (!symbols)
        return false;
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    if (!codes)
        return false;
    bool found = false;
    for (int wanted = 0; wanted < 2 && !found; ++wanted) {
        for (xcb_keycode_t* k = codes; *k != XCB_NO_SYMBOL; ++k) {
            if (spareBindings_.count(*k) || xcb_key_symbols_get_keysym(symbols, *k, wanted) != keysym)
                continue;
            if (!found || *k == preferred) {
                keycode = *k;
                level = wanted;
                found = true;
            }
        }
    }
    std::free(codes);
    return found;
}

// A keysym the mapping lacks is bound for the press to a keycode that gives nothing (or
// to the spare keycode that still holds it from an earlier press).
xcb_keycode_t X11Desktop::spareKeycodeFor(std::uint32_t keysym)
{
    for (auto& [keycode, binding] : spareBindings_) {
        if (binding.keysym == keysym) {
            binding.pressed = true;
            return keycode;
        }
    }
    const xcb_setup_t* setup = xcb_get_setup(c_);
    auto mapping = take(xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1), nullptr));
    if (!mapping || mapping->keysyms_per_keycode == 0)
        return 0;
    const int perKeycode = mapping->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int count = xcb_get_keyboard_mapping_keysyms_length(mapping.get()) / perKeycode;
    for (int i = count - 1; i >= 0; --i) {
        const auto keycode = static_cast<xcb_keycode_t>(setup->min_keycode + i);
        if (spareBindings_.count(keycode))
            continue;
        if (std::all_of(syms + i * perKeycode, syms + (i + 1) * perKeycode, [](xcb_keysym_t s) { return s == 0; })) {
            std::vector<xcb_keysym_t> binding(static_cast<std::size_t>(perKeycode), 0);
            binding[0] = keysym;
            if (perKeycode > 1)
                binding[1] = keysym;
            xcb_change_keyboard_mapping(c_, 1, keycode, static_cast<std::uint8_t>(perKeycode), binding.data());
            keySymbolsStale_ = true;
            spareBindings_[keycode] = SpareBinding{keysym, true, {}};
            return keycode;
        }
    }
    return 0;
}

void X11Desktop::unbindKeycode(xcb_keycode_t keycode)
{
    auto mapping = take(xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, keycode, 1), nullptr));
    const int perKeycode = mapping ? mapping->keysyms_per_keycode : 0;
    if (perKeycode > 0) {
        const std::vector<xcb_keysym_t> nothing(static_cast<std::size_t>(perKeycode), 0);
        xcb_change_keyboard_mapping(c_, 1, keycode, static_cast<std::uint8_t>(perKeycode), nothing.data());
        keySymbolsStale_ = true;
    }
    spareBindings_.erase(keycode);
}

// Gives back the spare keycodes released long enough ago (all of them when all is set).
void X11Desktop::unbindIdleSpares(bool all)
{
    const auto now = std::chrono::steady_clock::now();
    std::vector<xcb_keycode_t> idle;
    for (const auto& [keycode, binding] : spareBindings_)
        if (!binding.pressed && (all || now - binding.releasedAt >= std::chrono::milliseconds(kSpareHoldMs)))
            idle.push_back(keycode);
    for (xcb_keycode_t keycode : idle)
        unbindKeycode(keycode);
    if (!idle.empty())
        flush();
}

// The modifiers and locks in effect, as the next key event will carry them.
std::uint16_t X11Desktop::modifierState()
{
    auto pointer = take(xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr));
    return pointer ? pointer->mask : 0;
}

// The modifier bit that the Num_Lock key sets; 0 when no modifier holds it.
std::uint16_t X11Desktop::numLockMask()
{
    auto mapping = take(xcb_get_modifier_mapping_reply(c_, xcb_get_modifier_mapping(c_), nullptr));
    xcb_key_symbols_t* symbols = keySymbols();
    if (!mapping || !symbols)
        return 0;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    if (xcb_get_modifier_mapping_keycodes_length(mapping.get()) < 8 * perModifier)
        return 0;
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t keycode = codes[modifier * perModifier + i];
            if (keycode != 0 && xcb_key_symbols_get_keysym(symbols, keycode, 0) == kNumLock)
                return static_cast<std::uint16_t>(1u << modifier);
        }
    return 0;
}

// How a press of keycode gives keysym, which the mapping has on the keycode's level (0 or 1),
// in the modifier state. A keypad key with a navigation key on one level and a digit on the
// other is switched by Num Lock: the digit comes with Num Lock on and Shift up, the navigation
// key with Num Lock off. Shift is no way there: the keypad types of the keyboard maps disagree
// on it (it cancels Num Lock, or selects, or keeps the level), so a level the state does not
// give is typed on a spare keycode that has the keysym on every level, which gives it in any
// state and leaves the user's Num Lock alone. Any other key takes its second level with
// Shift, held around the press unless Shift is down already.
X11Desktop::KeyReach X11Desktop::reachOf(xcb_keycode_t keycode, std::uint32_t keysym, int level, std::uint16_t state)
{
    const bool shiftDown = (state & XCB_KEY_BUT_MASK_SHIFT) != 0;
    const std::uint32_t first = xcb_key_symbols_get_keysym(keySymbols(), keycode, 0);
    const std::uint32_t second = xcb_key_symbols_get_keysym(keySymbols(), keycode, 1);
    if (isKeypadKeysym(second) && second != first) {
        const bool numLock = (state & numLockMask()) != 0;
        const bool given = level == 1 ? numLock && !shiftDown : !numLock;
        return given ? KeyReach::Plain : KeyReach::Spare;
    }
    return level == 1 && !shiftDown ? KeyReach::WithShift : KeyReach::Plain;
}

// The display repeats a key held past its repeat delay. Repeats must come from the viewer
// alone, so a key is held with its auto-repeat off; the key's own mode comes back when the
// last press holding it is released.
void X11Desktop::holdWithoutRepeat(xcb_keycode_t keycode)
{
    RepeatHold& hold = repeatHolds_[keycode];
    if (hold.holders++ > 0)
        return;
    auto control = take(xcb_get_keyboard_control_reply(c_, xcb_get_keyboard_control(c_), nullptr));
    hold.repeated = !control || ((control->auto_repeats[keycode / 8] >> (keycode % 8)) & 1) != 0;
    const std::uint32_t values[] = {keycode, XCB_AUTO_REPEAT_MODE_OFF};
    xcb_change_keyboard_control(c_, XCB_KB_KEY | XCB_KB_AUTO_REPEAT_MODE, values);
}

void X11Desktop::restoreRepeat(xcb_keycode_t keycode)
{
    const auto hold = repeatHolds_.find(keycode);
    if (hold == repeatHolds_.end() || --hold->second.holders > 0)
        return;
    if (hold->second.repeated) {
        const std::uint32_t values[] = {keycode, XCB_AUTO_REPEAT_MODE_ON};
        xcb_change_keyboard_control(c_, XCB_KB_KEY | XCB_KB_AUTO_REPEAT_MODE, values);
    }
    repeatHolds_.erase(hold);
}

// A press of a key already down repeats it. A new press finds the keycode and the way its
// level is reached (reachOf); a keysym the mapping lacks goes to a spare keycode.
bool X11Desktop::pressKey(std::uint32_t keyId, std::uint32_t keysym, xcb_keycode_t preferred)
{
    const auto held = pressed_.find(keyId);
    if (held != pressed_.end()) {
        xcb_test_fake_input(c_, XCB_KEY_PRESS, held->second.keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        return true;
    }
    PressedKey key;
    int level = 0;
    KeyReach reach = KeyReach::Spare;
    if (findKeycode(keysym, key.keycode, level, preferred))
        reach = reachOf(key.keycode, keysym, level, modifierState());
    if (reach == KeyReach::Spare) {
        key.keycode = spareKeycodeFor(keysym);
        key.temporary = true;
        if (key.keycode == 0)
            return false;
    }
    xcb_keycode_t shift = 0;
    int shiftLevel = 0;
    const bool addShift = reach == KeyReach::WithShift && findKeycode(kShiftL, shift, shiftLevel);
    holdWithoutRepeat(key.keycode);
    if (addShift)
        xcb_test_fake_input(c_, XCB_KEY_PRESS, shift, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_KEY_PRESS, key.keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    if (addShift)
        xcb_test_fake_input(c_, XCB_KEY_RELEASE, shift, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    pressed_[keyId] = key;
    return true;
}

// Releases the keycode that the press used, even if the mapping has changed since. A key we
// did not press has nothing to release on the display.
bool X11Desktop::releaseKey(std::uint32_t keyId)
{
    const auto held = pressed_.find(keyId);
    if (held == pressed_.end())
        return true;
    xcb_test_fake_input(c_, XCB_KEY_RELEASE, held->second.keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    restoreRepeat(held->second.keycode);
    if (held->second.temporary) {
        const auto spare = spareBindings_.find(held->second.keycode);
        if (spare != spareBindings_.end()) {
            spare->second.pressed = false;
            spare->second.releasedAt = std::chrono::steady_clock::now();
        }
        if (eventContext_)
            QTimer::singleShot(kSpareHoldMs + 20, eventContext_.get(), [this] { unbindIdleSpares(false); });
    }
    pressed_.erase(held);
    return true;
}

// Read on the first key after a keyboard mapping change. Marked known before the read, so a
// change that arrives during it is read again next time.
KeyboardLayout X11Desktop::keyboardLayout()
{
    if (!keyLayoutKnown_) {
        keyLayoutKnown_ = true;
        if (xkbRulesNames_ == XCB_NONE)
            xkbRulesNames_ = internAtom("_XKB_RULES_NAMES");
        const PropertyValue names = property(root_, xkbRulesNames_, 4096);
        keyLayout_ = names.format == 8 ? layoutOfRulesNames(names.bytes) : KeyboardLayout::Us;
    }
    return keyLayout_;
}

void X11Desktop::keyboardMappingChanged(xcb_mapping_notify_event_t* notify)
{
    if (notify->request == XCB_MAPPING_KEYBOARD) {
        keyLayoutKnown_ = false;
        keySymbolsStale_ = true;
    }
}

// The mapping is asked for when it is next needed, after every change made so far: the
// backend's own changes go before the request on this connection, so it sees them even
// when their notifications have not arrived yet. The library's own refresh is not used: it
// ignores a change notified while the answer to an earlier refresh is still unread, and that
// answer may predate the change. A spare keycode given back would then still seem to give its
// keysym, and a key pressed on it would type nothing.
xcb_key_symbols_t* X11Desktop::keySymbols()
{
    if (keySymbolsStale_ && connectionAlive()) {
        keySymbolsStale_ = false;
        if (keySymbols_) {
            // Reads an answer still due, which the connection would otherwise keep for ever.
            xcb_key_symbols_get_keysym(keySymbols_, xcb_get_setup(c_)->min_keycode, 0);
            xcb_key_symbols_free(keySymbols_);
        }
        keySymbols_ = xcb_key_symbols_alloc(c_);
    }
    return keySymbols_;
}

// Releases every key the injection holds, which also gives each its auto-repeat back; the
// backend does this when it closes. The round trip makes sure the display has handled the
// releases: synthesised events still queued when the connection closes may be lost, which
// would leave the keys down.
void X11Desktop::releaseAllKeys()
{
    while (!pressed_.empty())
        releaseKey(pressed_.begin()->first);
    unbindIdleSpares(true);
    roundTrip();
}

} // namespace plat::desk
