#include "Hostara/MouseInjection.h"

#include "platform/core/Debug.h"
#include "platform/desktop/SendInput.h"
#include "platform/desktop/SystemMetrics.h"
#include "platform/desktop/DesktopMessages.h"
#include "platform/desktop/WindowQueries.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace hv {

using namespace plat;

namespace {

// A received coordinate plus a window position, held to the 32-bit range.
LONG addHeld(std::int32_t received, LONG origin)
{
    const std::int64_t sum = std::int64_t{received} + origin;
    return static_cast<LONG>(std::clamp<std::int64_t>(sum, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

// The absolute range covers the primary monitor only: a point beyond it is held to its edge
// rather than left to wrap around in the unsigned arithmetic below.
POINT heldToMonitor(LONG x, LONG y, const RECT& monitor)
{
    return POINT{std::clamp<LONG>(x, monitor.left, monitor.right - 1), std::clamp<LONG>(y, monitor.top, monitor.bottom - 1)};
}

// One button or wheel event: the screen point, the hit test (presses only), the
// normalisation to 0..65535 of the primary monitor, then one INPUT record. The primary
// monitor may sit anywhere on the desktop, so the point is normalised from its top-left
// corner; its width and height are SM_CXSCREEN and SM_CYSCREEN.
void injectMouseEvent(const MessageHeader& message, DWORD flags, bool hitTest)
{
    const HWND target = handleFromValue(message.hwnd);
    RECT r{};
    desk::GetWindowRect(target, &r);
    const RECT primary = desk::PrimaryMonitorRect();
    const std::int64_t cx = std::int64_t{primary.right} - primary.left;
    const std::int64_t cy = std::int64_t{primary.bottom} - primary.top;
    if (cx <= 0 || cy <= 0)
        return;
    const POINT screen = heldToMonitor(addHeld(message.mouseX, r.left), addHeld(message.mouseY, r.top), primary);

    if (hitTest) {
        const LRESULT hit = desk::SendMessageW(target, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
        if (hit != HTCLIENT)
            return;
    }

    // The factor is 65535: on 1024 x 768 the point (512, 384) becomes (32767, 32767).
    const auto dx = static_cast<DWORD>((std::int64_t{screen.x} - primary.left) * 65535 / cx);
    const auto dy = static_cast<DWORD>((std::int64_t{screen.y} - primary.top) * 65535 / cy);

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
    desk::SendInput(1, &input, sizeof(desk::INPUT));
}

constexpr DWORD kAbsoluteMove = desk::MOUSEEVENTF_ABSOLUTE | desk::MOUSEEVENTF_MOVE;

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
    injectMouseEvent(message, kAbsoluteMove | desk::MOUSEEVENTF_LEFTDOWN, true);
}

void remoteLeftUp(const MessageHeader& message)
{
    injectMouseEvent(message, kAbsoluteMove | desk::MOUSEEVENTF_LEFTUP, false);
}

void remoteRightDown(const MessageHeader& message)
{
    injectMouseEvent(message, kAbsoluteMove | desk::MOUSEEVENTF_RIGHTDOWN, true);
}

void remoteRightUp(const MessageHeader& message)
{
    injectMouseEvent(message, kAbsoluteMove | desk::MOUSEEVENTF_RIGHTUP, false);
}

void remoteMouseWheel(const MessageHeader& message)
{
    injectMouseEvent(message, kAbsoluteMove | desk::MOUSEEVENTF_WHEEL, false);
}

} // namespace hv
