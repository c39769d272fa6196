// Timers of the user-interface thread. With no window, the callback is called on every
// expiry; with a window of ours, the window receives WM_TIMER with the timer id in wParam
// (or the callback is called, when one is given).
#pragma once

#include "platform/core/Types.h"

#include <functional>

namespace plat {

using TIMERPROC = void (*)(HWND hwnd, UINT message, UINT_PTR idEvent, DWORD time);

// Starts or restarts a timer. Without a window, idEvent is ignored and a new identifier is
// returned; with a window, idEvent names the timer and is returned. 0 on failure.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR idEvent, UINT elapseMs, TIMERPROC proc);
// The same with a callback that carries its own context (a function bound to the object that
// started the timer, which kills it before it goes). 0 when the callback is empty.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR idEvent, UINT elapseMs, std::function<void()> callback);
BOOL KillTimer(HWND hwnd, UINT_PTR idEvent);

// Stops every timer of the window (its destruction does this).
void KillWindowTimers(HWND hwnd);

} // namespace plat
