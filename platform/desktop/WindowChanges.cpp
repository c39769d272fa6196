/*
 * Forwards change-tracking questions and the listener to the desktop backend, giving the cautious
 * answer for a null handle.
 */
#include "platform/desktop/WindowChanges.h"

#include "platform/desktop/DesktopBackend.h"

namespace plat::desk {

ChangeStamp GetDesktopChangeStamp()
{
    return desktop().changeStamp();
}

BOOL WindowChangedSince(HWND hwnd, ChangeStamp stamp)
{
    // A null handle counts as changed, so the caller captures again.
    return !hwnd || desktop().changedSince(hwnd, stamp) ? TRUE : FALSE;
}

BOOL WindowChangedAreasSince(HWND hwnd, ChangeStamp stamp, std::vector<RECT>& areas)
{
    // Cleared first so a FALSE answer never leaves stale areas behind.
    areas.clear();
    return hwnd && desktop().changedAreasSince(hwnd, stamp, areas) ? TRUE : FALSE;
}

void SetWindowChangeListener(std::function<void(HWND hwnd)> listener)
{
    desktop().setChangeListener(std::move(listener));
}

} // namespace plat::desk
