// The whole-window drawing context of a desktop window: a source context whose pixels are
// the window's outer rectangle (frame included), or the whole display for the desktop
// window, captured when they are first read. Give it back with ReleaseDC(hwnd, hdc).
#pragma once

#include "platform/core/Types.h"
#include "platform/gdi/DeviceContext.h"

namespace plat::desk {

// nullptr when hwnd names no desktop window.
HDC GetWindowDC(HWND hwnd);

// A source context of part of the window's whole-window context, read at once: part is in
// that context's coordinates ((0, 0) its first pixel); on return part is what was read (the
// part clipped to the window's pixels), at (0, 0) of the returned context, and wholeWidth
// and wholeHeight the size of the whole context at that moment. nullptr when the part cannot
// be read on its own (no such window, nothing of the part inside it, or a window whose
// pixels the display gives only whole): then GetWindowDC gives the whole window. Give it
// back with ReleaseDC(hwnd, hdc).
HDC GetWindowPartDC(HWND hwnd, RECT& part, int& wholeWidth, int& wholeHeight);

} // namespace plat::desk
