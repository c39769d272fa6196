// The X display backend: synthesised pointer, button, wheel and key events through XTEST.
#include "platform/desktop/X11Desktop.h"

#include "platform/core/VirtualKeys.h"
#include "platform/desktop/AbsolutePointer.h"
#include "platform/desktop/SendInput.h"

#include <xcb/xtest.h>

#include <QTimer>

#include <algorithm>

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
// How long a spare keycode keeps its keysym after the release.
constexpr int kSpareHoldMs = 300;
// Keys of our own key table are identified by virtual key; characters typed by code unit
// (KEYEVENTF_UNICODE) get identities above the virtual keys.
constexpr std::uint32_t kUnicodeKey = 0x10000;

// The keysym of a UTF-16 unit: Latin-1 characters are their own keysyms, others are
// offset into the Unicode keysym range.
std::uint32_t keysymOfCharacter(char16_t unit)
{
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return 0;
    return unit < 0x100 ? unit : 0x01000000u | unit;
}

} // namespace

bool X11Desktop::setCursorPos(POINT screen)
{
    if (!hasXtest_)
        return false;
    const LONG x = std::clamp<LONG>(screen.x, 0, screen_->width_in_pixels - 1);
    const LONG y = std::clamp<LONG>(screen.y, 0, screen_->height_in_pixels - 1);
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<std::int16_t>(x),
                        static_cast<std::int16_t>(y), 0);
    flush();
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
    flush();
    return injected;
}

void X11Desktop::fakeButton(std::uint8_t button, bool press)
{
    xcb_test_fake_input(c_, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

// Absolute coordinates span, from the desktop's origin, the primary monitor's width and
// height: the extent the callers normalise by.
bool X11Desktop::injectMouse(const MOUSEINPUT& mouse)
{
    const DWORD flags = mouse.dwFlags;
    if (flags & MOUSEEVENTF_MOVE) {
        POINT target;
        if (flags & MOUSEEVENTF_ABSOLUTE) {
            const RECT primary = monitors().front();
            target = POINT{pixelFromAbsolute(mouse.dx, primary.right - primary.left),
                           pixelFromAbsolute(mouse.dy, primary.bottom - primary.top)};
        } else {
            auto pointer = take(xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr));
            if (!pointer)
                return false;
            target = POINT{static_cast<LONG>(std::clamp<std::int64_t>(std::int64_t{pointer->root_x} + mouse.dx, -32768, 32767)),
                           static_cast<LONG>(std::clamp<std::int64_t>(std::int64_t{pointer->root_y} + mouse.dy, -32768, 32767))};
        }
        setCursorPos(target);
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

bool X11Desktop::injectKey(const KEYBDINPUT& key)
{
    std::uint32_t keyId = 0;
    std::uint32_t keysym = 0;
    if (key.dwFlags & KEYEVENTF_UNICODE) {
        keyId = kUnicodeKey | key.wScan;
        keysym = keysymOfCharacter(key.wScan);
    } else {
        const VirtualKeyRow* row = nullptr;
        if (key.dwFlags & KEYEVENTF_SCANCODE)
            row = FindScanCode(key.wScan & 0xFF, (key.dwFlags & KEYEVENTF_EXTENDEDKEY) != 0);
        else if (key.wVk <= 0xFF)
            row = FindVirtualKey(static_cast<std::uint8_t>(key.wVk));
        if (row) {
            keyId = row->vk;
            keysym = row->keysym;
        }
    }
    if (keysym == 0)
        return false;
    return (key.dwFlags & KEYEVENTF_KEYUP) ? releaseKey(keyId) : pressKey(keyId, keysym);
}

// The keycode that gives keysym in the current mapping, and its level: 0 plain, 1 with
// Shift. Keys of the first group only.
bool X11Desktop::findKeycode(std::uint32_t keysym, xcb_keycode_t& keycode, int& level)
{
    if (!keySymbols_)
        return false;
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(keySymbols_, keysym);
    if (!codes)
        return false;
    bool found = false;
    for (int wanted = 0; wanted < 2 && !found; ++wanted) {
        for (xcb_keycode_t* k = codes; *k != XCB_NO_SYMBOL && !found; ++k) {
            if (spareBindings_.count(*k))
                continue;
            if (xcb_key_symbols_get_keysym(keySymbols_, *k, wanted) == keysym) {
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

bool X11Desktop::shiftIsDown()
{
    auto pointer = take(xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr));
    return pointer && (pointer->mask & XCB_KEY_BUT_MASK_SHIFT);
}

// A press of a key already down repeats it. A keysym on the Shift level is typed with Shift
// held around the press alone, unless Shift is down already.
bool X11Desktop::pressKey(std::uint32_t keyId, std::uint32_t keysym)
{
    const auto held = pressed_.find(keyId);
    if (held != pressed_.end()) {
        xcb_test_fake_input(c_, XCB_KEY_PRESS, held->second.keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        return true;
    }
    PressedKey key;
    int level = 0;
    if (!findKeycode(keysym, key.keycode, level)) {
        key.keycode = spareKeycodeFor(keysym);
        key.temporary = true;
        level = 0;
        if (key.keycode == 0)
            return false;
    }
    xcb_keycode_t shift = 0;
    int shiftLevel = 0;
    const bool addShift = level == 1 && findKeycode(kShiftL, shift, shiftLevel) && !shiftIsDown();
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

void X11Desktop::releaseAllKeys()
{
    while (!pressed_.empty())
        releaseKey(pressed_.begin()->first);
    unbindIdleSpares(true);
    flush();
}

} // namespace plat::desk
