// Window constants that both our own windows (the ui room) and the shared desktop's windows
// (the desktop room) use: messages, system commands, hit-test codes, show commands, style
// bits, and the packing of a point into lParam.
#pragma once

#include "platform/core/Types.h"

#include <cstdint>

namespace plat {

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_SETREDRAW = 0x000B;
inline constexpr UINT WM_NCHITTEST = 0x0084;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;

// WM_SYSCOMMAND commands.
inline constexpr WPARAM SC_MINIMIZE = 0xF020;
inline constexpr WPARAM SC_MAXIMIZE = 0xF030;
inline constexpr WPARAM SC_RESTORE = 0xF120;

// WM_NCHITTEST results.
inline constexpr LRESULT HTNOWHERE = 0;
inline constexpr LRESULT HTCLIENT = 1;
inline constexpr LRESULT HTCAPTION = 2;
inline constexpr LRESULT HTLEFT = 10;
inline constexpr LRESULT HTRIGHT = 11;
inline constexpr LRESULT HTTOP = 12;
inline constexpr LRESULT HTTOPLEFT = 13;
inline constexpr LRESULT HTTOPRIGHT = 14;
inline constexpr LRESULT HTBOTTOM = 15;
inline constexpr LRESULT HTBOTTOMLEFT = 16;
inline constexpr LRESULT HTBOTTOMRIGHT = 17;

// A point in lParam: x in the low 16 bits, y in the high 16 bits, each signed.
inline LPARAM MAKELPARAM(int low, int high)
{
    return static_cast<LPARAM>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(low)) |
                               (static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16));
}
inline int GET_X_LPARAM(LPARAM lParam) { return static_cast<std::int16_t>(static_cast<std::uint32_t>(lParam) & 0xFFFF); }
inline int GET_Y_LPARAM(LPARAM lParam) { return static_cast<std::int16_t>((static_cast<std::uint32_t>(lParam) >> 16) & 0xFFFF); }

// Show commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_RESTORE = 9;

// Style bits (GWL_STYLE) tested on windows of either kind.
inline constexpr LONG WS_MAXIMIZE = 0x01000000;
inline constexpr LONG WS_CAPTION = 0x00C00000;
inline constexpr LONG WS_SYSMENU = 0x00080000;
inline constexpr LONG WS_DISABLED = 0x08000000;
inline constexpr LONG WS_VISIBLE = 0x10000000;
inline constexpr LONG WS_MINIMIZE = 0x20000000;
// Extended style bits (GWL_EXSTYLE).
inline constexpr LONG WS_EX_TOPMOST = 0x00000008;
inline constexpr LONG WS_EX_LAYERED = 0x00080000;

inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;

} // namespace plat
