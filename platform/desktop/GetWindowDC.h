// The whole-window drawing context of a desktop window: a source context whose pixels are
// the window's outer rectangle (frame included), or the whole display for the desktop
// window, captured when they are first read. Give it back with ReleaseDC(hwnd, hdc).
#pragma once

#include "platform/core/Types.h"
#include "platform/gdi/DeviceContext.h"

namespace plat::desk {

// nullptr when hwnd names no desktop window.
HDC GetWindowDC(HWND hwnd);

} // namespace plat::desk
