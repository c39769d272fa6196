/*
 * Checks handles, pointers and sizes, then hands placement, show, activation and layering requests
 * to the desktop backend, turning its bool answers into TRUE or FALSE. MoveWindow first turns its
 * origin and size into an outer rectangle.
 */
#include "platform/desktop/WindowPlacement.h"

#include "platform/desktop/DesktopBackend.h"

#include <algorithm>
#include <limits>

namespace plat::desk {

namespace {

// Adds in 64 bits, then clamps to LONG's range, so a right or bottom edge past the limit sticks at
// it instead of wrapping.
LONG sumHeldToLong(int origin, int extent)
{
    const std::int64_t sum = static_cast<std::int64_t>(origin) + extent;
    return static_cast<LONG>(std::clamp<std::int64_t>(sum, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

} // namespace

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
    if (!hwnd || width < 0 || height < 0)
        return FALSE;
    // Right and bottom are origin plus extent: x 10 with width 20 gives left 10 and right 30.
    const RECT outer{x, y, sumHeldToLong(x, width), sumHeldToLong(y, height)};
    return desktop().moveWindow(hwnd, outer, repaint != FALSE) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hwnd, int showCmd)
{
    return hwnd && desktop().showWindow(hwnd, showCmd) ? TRUE : FALSE;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement)
{
    if (!hwnd || !placement || placement->length != sizeof(WINDOWPLACEMENT))
        return FALSE;
    // Read into a copy so a failed read leaves *placement untouched.
    WINDOWPLACEMENT read;
    if (!desktop().windowPlacement(hwnd, read))
        return FALSE;
    *placement = read;
    return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement)
{
    if (!hwnd || !placement || placement->length != sizeof(WINDOWPLACEMENT))
        return FALSE;
    return desktop().setWindowPlacement(hwnd, *placement) ? TRUE : FALSE;
}

BOOL SetForegroundWindow(HWND hwnd)
{
    return hwnd && desktop().setForegroundWindow(hwnd) ? TRUE : FALSE;
}

BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* colorKey, BYTE* alpha, DWORD* flags)
{
    // Outputs are written only after the backend answers, each only when its pointer is given.
    COLORREF key = 0;
    BYTE a = 0;
    DWORD f = 0;
    if (!hwnd || !desktop().layeredAttributes(hwnd, key, a, f))
        return FALSE;
    if (colorKey)
        *colorKey = key;
    if (alpha)
        *alpha = a;
    if (flags)
        *flags = f;
    return TRUE;
}

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF colorKey, BYTE alpha, DWORD flags)
{
    return hwnd && desktop().setLayeredAttributes(hwnd, colorKey, alpha, flags) ? TRUE : FALSE;
}

} // namespace plat::desk
