// The few messages the host sends to windows of the shared desktop: the hit test, the redraw
// switch, the minimise command and the null message that waits for the window's owner.
#pragma once

#include "platform/core/Types.h"
#include "platform/core/WindowConstants.h"   // WM_*, SC_*, HT*, MAKELPARAM

namespace plat::desk {

// Sends one of the messages above to a window of the shared desktop and returns its result:
// WM_NCHITTEST the hit-test code of the point in lParam; WM_SETREDRAW and WM_SYSCOMMAND
// (SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE) 0; WM_NULL 0 once the display has handled every
// earlier request. Anything else, or a handle that names no desktop window: 0.
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace plat::desk
