// The screens: the primary screen's size, the work area, and which monitor a rectangle is on.
#pragma once

#include "platform/core/Types.h"

namespace plat::desk {

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_XVIRTUALSCREEN = 76;
inline constexpr int SM_YVIRTUALSCREEN = 77;
inline constexpr int SM_CXVIRTUALSCREEN = 78;
inline constexpr int SM_CYVIRTUALSCREEN = 79;
inline constexpr int SM_CMONITORS = 80;

inline constexpr UINT SPI_GETWORKAREA = 0x0030;

struct HMONITOR__;
using HMONITOR = HMONITOR__*;
inline constexpr DWORD MONITOR_DEFAULTTONULL = 0;
inline constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
inline constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;

// SM_CXSCREEN / SM_CYSCREEN: the primary monitor's width and height; the virtual-screen
// values: the rectangle around all monitors. 0 for anything else.
int GetSystemMetrics(int index);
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
