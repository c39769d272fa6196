// Changing the windows of the shared desktop: position and size, show state, placement,
// activation and transparency. On a display with a window manager these are requests to it;
// each call waits (briefly, with a deadline) until the change can be seen.
#pragma once

#include "platform/core/Types.h"
#include "platform/core/WindowConstants.h"   // SW_*

namespace plat::desk {

struct WINDOWPLACEMENT {
    UINT length = sizeof(WINDOWPLACEMENT);
    UINT flags = 0;
    UINT showCmd = 0;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;   // the rectangle the window has when neither minimised nor maximised
};

// Layered-window attribute flags.
inline constexpr DWORD LWA_COLORKEY = 0x1;
inline constexpr DWORD LWA_ALPHA = 0x2;

// Moves and sizes the outer rectangle (frame included) to x, y, width, height.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
// Returns TRUE when the window was visible before the call.
BOOL ShowWindow(HWND hwnd, int showCmd);
// placement->length must be sizeof(WINDOWPLACEMENT).
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);
BOOL SetForegroundWindow(HWND hwnd);
// Only for windows with the WS_EX_LAYERED extended style. Any output pointer may be null.
BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* colorKey, BYTE* alpha, DWORD* flags);
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF colorKey, BYTE alpha, DWORD flags);

} // namespace plat::desk
