// Synthesised input: mouse and keyboard records as SendInput takes them, and the pointer
// position. Absolute mouse coordinates run from 0 to 65535 across the primary screen, or,
// with MOUSEEVENTF_VIRTUALDESK, across the whole desktop (every monitor: the desktop
// window's rectangle).
#pragma once

#include "platform/core/Types.h"

namespace plat::desk {

inline constexpr DWORD INPUT_MOUSE = 0;
inline constexpr DWORD INPUT_KEYBOARD = 1;

inline constexpr DWORD MOUSEEVENTF_MOVE = 0x0001;
inline constexpr DWORD MOUSEEVENTF_LEFTDOWN = 0x0002;
inline constexpr DWORD MOUSEEVENTF_LEFTUP = 0x0004;
inline constexpr DWORD MOUSEEVENTF_RIGHTDOWN = 0x0008;
inline constexpr DWORD MOUSEEVENTF_RIGHTUP = 0x0010;
inline constexpr DWORD MOUSEEVENTF_MIDDLEDOWN = 0x0020;
inline constexpr DWORD MOUSEEVENTF_MIDDLEUP = 0x0040;
inline constexpr DWORD MOUSEEVENTF_WHEEL = 0x0800;
inline constexpr DWORD MOUSEEVENTF_HWHEEL = 0x1000;   // mouseData: positive turns to the right
inline constexpr DWORD MOUSEEVENTF_VIRTUALDESK = 0x4000;
inline constexpr DWORD MOUSEEVENTF_ABSOLUTE = 0x8000;

inline constexpr DWORD KEYEVENTF_EXTENDEDKEY = 0x0001;
inline constexpr DWORD KEYEVENTF_KEYUP = 0x0002;
inline constexpr DWORD KEYEVENTF_UNICODE = 0x0004;
inline constexpr DWORD KEYEVENTF_SCANCODE = 0x0008;

// One notch of the wheel.
inline constexpr int WHEEL_DELTA = 120;

struct MOUSEINPUT {
    LONG dx = 0;
    LONG dy = 0;
    DWORD mouseData = 0;      // wheel: the signed delta; positive turns away from the user
    DWORD dwFlags = 0;
    DWORD time = 0;
    std::uintptr_t dwExtraInfo = 0;
};

struct KEYBDINPUT {
    WORD wVk = 0;
    WORD wScan = 0;
    DWORD dwFlags = 0;
    DWORD time = 0;
    std::uintptr_t dwExtraInfo = 0;
};

struct INPUT {
    DWORD type = INPUT_MOUSE;
    union {
        MOUSEINPUT mi;
        KEYBDINPUT ki;
    };
    INPUT() : mi() {}
};

// Injects the records in order; returns how many were injected. size must be
// sizeof(INPUT), else nothing is injected.
UINT SendInput(UINT count, const INPUT* inputs, int size);
// Moves the pointer to the screen point, held to the desktop's bounds.
BOOL SetCursorPos(int x, int y);

} // namespace plat::desk
