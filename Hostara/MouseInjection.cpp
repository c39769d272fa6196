#include "Hostara/MouseInjection.h"

#include "platform/core/Debug.h"
#include "platform/desktop/SendInput.h"
#include "platform/desktop/DesktopMessages.h"
#include "platform/desktop/WindowQueries.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace hv::hostara {

using namespace plat;

namespace {

// A received coordinate plus a window position, held to the 32-bit range.
LONG addHeld(std::int32_t received, LONG origin)
{
    const std::int64_t sum = std::int64_t{received} + origin;
    return static_cast<LONG>(std::clamp<std::int64_t>(sum, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

// The rectangle a button or wheel point may reach: the whole desktop (every monitor, as the
// desktop's picture and the pointer moves span it) for the desktop window, else the target
// window's outer rectangle within the desktop, so that a point beyond the window (the grey
// strip around the viewer's picture) reaches no neighbouring window. Empty when the window
// lies wholly off the desktop.
RECT reachOf(HWND target, const RECT& windowRect, const RECT& desktop)
{
    if (target == desk::GetDesktopWindow())
        return desktop;
    return RECT{std::max(windowRect.left, desktop.left), std::max(windowRect.top, desktop.top),
                std::min(windowRect.right, desktop.right), std::min(windowRect.bottom, desktop.bottom)};
}

POINT heldTo(LONG x, LONG y, const RECT& reach)
{
    return POINT{std::clamp<LONG>(x, reach.left, reach.right - 1), std::clamp<LONG>(y, reach.top, reach.bottom - 1)};
}

// One button or wheel event: the screen point held to the target's reach, the hit test
// (presses only), the normalisation to 0..65535 across the whole desktop (the virtual-desk
// flag, so that every monitor is reachable, wherever the primary one sits), then one INPUT
// record. Returns whether the record was injected.
bool injectMouseEvent(const MessageHeader& message, DWORD flags, bool hitTest)
{
    const HWND target = handleFromValue(message.hwnd);
    RECT r{};
    RECT desktop{};
    if (!desk::GetWindowRect(target, &r) || !desk::GetWindowRect(desk::GetDesktopWindow(), &desktop))
        return false;
    const RECT reach = reachOf(target, r, desktop);
    const std::int64_t cx = std::int64_t{desktop.right} - desktop.left;
    const std::int64_t cy = std::int64_t{desktop.bottom} - desktop.top;
    if (cx <= 0 || cy <= 0 || reach.right <= reach.left || reach.bottom <= reach.top)
        return false;
    const POINT screen = heldTo(addHeld(message.mouseX, r.left), addHeld(message.mouseY, r.top), reach);

    if (hitTest) {
        const LRESULT hit = desk::SendMessageW(target, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
        if (hit != HTCLIENT)
            return false;
    }

    // The factor is 65535: on 1024 x 768 the point (512, 384) becomes (32767, 32767).
    const auto dx = static_cast<DWORD>((std::int64_t{screen.x} - desktop.left) * 65535 / cx);
    const auto dy = static_cast<DWORD>((std::int64_t{screen.y} - desktop.top) * 65535 / cy);

    const bool wheel = (flags & desk::MOUSEEVENTF_WHEEL) != 0;
    if (wheel)
        DebugPrintf("MOUSE WHEEL dalta=%d\n", message.wheelDelta);

    desk::INPUT input;
    input.type = desk::INPUT_MOUSE;
    input.mi.dx = static_cast<LONG>(dx);
    input.mi.dy = static_cast<LONG>(dy);
    input.mi.mouseData = wheel ? static_cast<DWORD>(message.wheelDelta) : 0;
    input.mi.dwFlags = flags;
    input.mi.time = 0;
    input.mi.dwExtraInfo = 0;
    return desk::SendInput(1, &input, sizeof(desk::INPUT)) == 1;
}

constexpr DWORD kAbsoluteMove = desk::MOUSEEVENTF_ABSOLUTE | desk::MOUSEEVENTF_VIRTUALDESK | desk::MOUSEEVENTF_MOVE;

// The buttons pressed on the viewer's behalf and not released, each by the flag that
// releases it (MOUSEEVENTF_LEFTUP, MOUSEEVENTF_RIGHTUP), in order of press.
std::vector<DWORD>& heldButtons()
{
    static std::vector<DWORD> held;
    return held;
}

// One button-up record without a move: the button goes up where the pointer is.
void injectReleaseHere(DWORD upFlag)
{
    desk::INPUT input;
    input.type = desk::INPUT_MOUSE;
    input.mi.dwFlags = upFlag;
    desk::SendInput(1, &input, sizeof(desk::INPUT));
}

void pressButton(const MessageHeader& message, DWORD downFlag, DWORD upFlag)
{
    std::vector<DWORD>& held = heldButtons();
    if (injectMouseEvent(message, kAbsoluteMove | downFlag, true) && std::find(held.begin(), held.end(), upFlag) == held.end())
        held.push_back(upFlag);
}

// A release the target no longer lets us aim (the window has gone) still lets a held button
// up, where the pointer is.
void releaseButton(const MessageHeader& message, DWORD upFlag)
{
    const bool injected = injectMouseEvent(message, kAbsoluteMove | upFlag, false);
    std::vector<DWORD>& held = heldButtons();
    const auto it = std::find(held.begin(), held.end(), upFlag);
    if (it == held.end())
        return;
    held.erase(it);
    if (!injected)
        injectReleaseHere(upFlag);
}

} // namespace

void remoteMouseMove(const MessageHeader& message)
{
    const HWND target = handleFromValue(message.hwnd);
    if (target == desk::GetDesktopWindow()) {
        desk::SetCursorPos(message.mouseX, message.mouseY);
        return;
    }
    RECT r{};
    if (desk::GetWindowRect(target, &r))
        desk::SetCursorPos(addHeld(message.mouseX, r.left), addHeld(message.mouseY, r.top));
}

void remoteLeftDown(const MessageHeader& message)
{
    pressButton(message, desk::MOUSEEVENTF_LEFTDOWN, desk::MOUSEEVENTF_LEFTUP);
}

void remoteLeftUp(const MessageHeader& message)
{
    releaseButton(message, desk::MOUSEEVENTF_LEFTUP);
}

void remoteRightDown(const MessageHeader& message)
{
    pressButton(message, desk::MOUSEEVENTF_RIGHTDOWN, desk::MOUSEEVENTF_RIGHTUP);
}

void remoteRightUp(const MessageHeader& message)
{
    releaseButton(message, desk::MOUSEEVENTF_RIGHTUP);
}

void remoteMouseWheel(const MessageHeader& message)
{
    injectMouseEvent(message, kAbsoluteMove | desk::MOUSEEVENTF_WHEEL, false);
}

void releaseHeldButtons()
{
    std::vector<DWORD> held;
    held.swap(heldButtons());
    for (DWORD upFlag : held)
        injectReleaseHere(upFlag);
}

} // namespace hv::hostara
