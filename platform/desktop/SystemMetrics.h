// The screens: the primary monitor, the work area, and which monitor a rectangle is on.
#pragma once

#include "platform/core/Types.h"

namespace plat::desk {

inline constexpr UINT SPI_GETWORKAREA = 0x0030;

struct HMONITOR__;
using HMONITOR = HMONITOR__*;
inline constexpr DWORD MONITOR_DEFAULTTONULL = 0;
inline constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
inline constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;

// The primary monitor's rectangle in screen coordinates. The primary monitor need not sit at
// the origin: the screen coordinates are the desktop's, with its top-left corner at (0, 0).
RECT PrimaryMonitorRect();
// SPI_GETWORKAREA: the primary monitor without the panels the window manager reserves,
// into *(RECT*)param. FALSE for any other action.
BOOL SystemParametersInfoW(UINT action, UINT uiParam, void* param, UINT winIni);
// The monitor the rectangle overlaps most; with no overlap, by flags: nullptr, the primary
// monitor, or the nearest one.
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);

} // namespace plat::desk
