// Change tracking: whether a window's pixels (or the whole desktop's) may have changed since
// a given moment, so that a window that did not change need not be captured again.
#pragma once

#include "platform/core/Types.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace plat::desk {

// A moment of the desktop's change clock.
using ChangeStamp = std::uint64_t;

// Now. Everything the display did before this call counts as before the stamp.
ChangeStamp GetDesktopChangeStamp();
// TRUE when the window's pixels may have changed after stamp. The first question about a
// window starts watching it and answers TRUE; so does anything that cannot be watched.
BOOL WindowChangedSince(HWND hwnd, ChangeStamp stamp);
// The areas of the window's pixels that may have changed after stamp, as rectangles in the
// coordinates of its whole-window context (GetWindowDC; the whole display's for the desktop
// window), unclipped and possibly overlapping, into areas; none when nothing changed. FALSE
// when they are not known, and then any of its pixels may have changed: the window is not
// watched since stamp (the first question starts watching), all of it changed (it was
// resized, shown, restacked ...), or its capture does not come from pixels of its own.
BOOL WindowChangedAreasSince(HWND hwnd, ChangeStamp stamp, std::vector<RECT>& areas);
// Called on the user-interface thread when a watched window changes (hwnd as it was asked
// about; the desktop window for the desktop). An empty function stops the calls.
void SetWindowChangeListener(std::function<void(HWND hwnd)> listener);

} // namespace plat::desk
