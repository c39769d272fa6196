// Questions about the windows of the shared desktop: which top-level windows there are, in
// stacking order, and each one's text, style, rectangle and owning process. Window handles
// are 32-bit values; the desktop window is the root of the display.
#pragma once

#include "platform/core/Types.h"
#include "platform/core/WindowConstants.h"   // WS_*, GWL_*

#include <string>

namespace plat::desk {

// Called once per top-level window, topmost first; FALSE ends the enumeration.
using WNDENUMPROC = BOOL (*)(HWND hwnd, LPARAM lParam);

// The desktop window: the whole display, all monitors.
HWND GetDesktopWindow();
// Top-level windows of the desktop, topmost first. TRUE when every window was reported.
BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam);
// TRUE while hwnd names a window of the shared desktop (the desktop window included).
// Our own program windows are answered by IsWindow of the window registry.
BOOL IsWindow(HWND hwnd);
// Shown on the screen: mapped and viewable (a minimised window is not).
BOOL IsWindowVisible(HWND hwnd);
// Copies at most maxCount - 1 UTF-16 units of the window's title and a NUL into buffer;
// returns the units copied (0 for no title or no window). A surrogate pair is never split.
int GetWindowTextW(HWND hwnd, char16_t* buffer, int maxCount);
// The window's style (GWL_STYLE) or extended style (GWL_EXSTYLE); 0 for anything else.
LONG GetWindowLongW(HWND hwnd, int index);
// Sets the extended style (only WS_EX_LAYERED has an effect); returns the previous value.
LONG SetWindowLongW(HWND hwnd, int index, LONG newLong);
// The outer rectangle (frame included) in screen coordinates.
BOOL GetWindowRect(HWND hwnd, RECT* rect);
// The id of the process that owns the window into *processId (0 when it is not known);
// returns a non-zero thread id when the owner is known, else 0.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);
// The window that has the user's attention (keyboard focus), or nullptr.
HWND GetForegroundWindow();

} // namespace plat::desk
