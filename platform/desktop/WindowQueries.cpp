#include "platform/desktop/WindowQueries.h"

#include "platform/desktop/DesktopBackend.h"

#include <algorithm>

namespace plat::desk {

HWND GetDesktopWindow()
{
    return desktop().desktopWindow();
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam)
{
    if (!callback)
        return FALSE;
    // The list is taken first, so a callback that changes windows does not disturb the walk.
    for (HWND hwnd : desktop().topLevelWindows())
        if (!callback(hwnd, lParam))
            return FALSE;
    return TRUE;
}

BOOL IsWindow(HWND hwnd)
{
    return hwnd && desktop().isWindow(hwnd) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd)
{
    return hwnd && desktop().isWindowVisible(hwnd) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hwnd, char16_t* buffer, int maxCount)
{
    if (!buffer || maxCount <= 0)
        return 0;
    const std::u16string text = hwnd ? desktop().windowText(hwnd) : std::u16string();
    std::size_t units = std::min(text.size(), static_cast<std::size_t>(maxCount - 1));
    // Cutting between the two halves of a surrogate pair would leave half a character.
    if (units > 0 && units < text.size() && text[units - 1] >= 0xD800 && text[units - 1] <= 0xDBFF)
        --units;
    std::copy_n(text.data(), units, buffer);
    buffer[units] = u'\0';
    return static_cast<int>(units);
}

LONG GetWindowLongW(HWND hwnd, int index)
{
    if (!hwnd)
        return 0;
    if (index == GWL_STYLE)
        return desktop().windowStyle(hwnd);
    if (index == GWL_EXSTYLE)
        return desktop().windowExStyle(hwnd);
    return 0;
}

LONG SetWindowLongW(HWND hwnd, int index, LONG newLong)
{
    if (!hwnd || index != GWL_EXSTYLE)
        return 0;
    return desktop().setWindowExStyle(hwnd, newLong);
}

BOOL GetWindowRect(HWND hwnd, RECT* rect)
{
    if (!hwnd || !rect)
        return FALSE;
    RECT outer;
    if (!desktop().windowRect(hwnd, outer))
        return FALSE;
    *rect = outer;
    return TRUE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId)
{
    const DWORD pid = hwnd ? desktop().windowProcessId(hwnd) : 0;
    if (processId)
        *processId = pid;
    // Threads are not told apart: the owner's process id stands for its thread.
    return pid;
}

HWND GetForegroundWindow()
{
    return desktop().foregroundWindow();
}

} // namespace plat::desk
