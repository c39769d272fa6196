/*
 * Maps a top-level window's styles to Qt window flags and measures the frame the window manager
 * draws around the client area. It also turns the minimum tracking size the window reports through
 * WM_GETMINMAXINFO into a Qt minimum client size. ApplyMinMaxInfo uses FrameMarginsOf to turn the
 * frame-inclusive size into a client size.
 */
#include "platform/ui/TopLevelFrame.h"

#include "platform/ui/WindowRecord.h"

#include <QWidget>

#include <algorithm>

namespace plat {

Qt::WindowFlags WindowFlagsFor(DWORD style, DWORD exStyle, bool hasOwner)
{
    // An owned window without WS_EX_APPWINDOW becomes a Qt::Dialog; everything else is a
    // Qt::Window.
    const bool appWindow = (exStyle & WS_EX_APPWINDOW) || !hasOwner;
    Qt::WindowFlags flags = appWindow ? Qt::Window : Qt::Dialog;
    // CustomizeWindowHint makes Qt show only the title and buttons added below.
    flags |= Qt::CustomizeWindowHint;
    // Every bit of WS_CAPTION must be set; a partial caption gives a frameless window.
    if ((style & WS_CAPTION) == static_cast<DWORD>(WS_CAPTION))
        flags |= Qt::WindowTitleHint;
    else
        flags |= Qt::FramelessWindowHint;
    if (style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & WS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    if (style & WS_MAXIMIZEBOX)
        flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

QMargins FrameMarginsOf(const QWidget* topLevel)
{
    if (!topLevel || !topLevel->isWindow())
        return {};
    const QRect frame = topLevel->frameGeometry();
    const QRect client = topLevel->geometry();
    // Example: frame at left 100, top 70 and client at left 104, top 100 give left 4 and top 30.
    // The max(0) keeps an unshown window at 0.
    return QMargins(std::max(0, client.left() - frame.left()), std::max(0, client.top() - frame.top()),
                    std::max(0, frame.right() - client.right()), std::max(0, frame.bottom() - client.bottom()));
}

void ApplyMinMaxInfo(WindowRecord& record)
{
    QWidget* outer = record.outer;
    // Only resizable top-level windows get a minimum.
    if (!outer || record.parent || !(record.style & WS_THICKFRAME))
        return;
    MINMAXINFO info{};
    // The maximum fields start large and the minimum at 0, so a handler that leaves the minimum
    // alone yields a minimum size of 0.
    info.ptMaxTrackSize = POINT{32767, 32767};
    info.ptMaxSize = info.ptMaxTrackSize;
    SendMessage(record.GetSafeHwnd(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    // The handler may have destroyed the window.
    if (!IsWindow(record.GetSafeHwnd()) || !outer)
        return;
    // The tracking size is the window's with its frame; Qt bounds the client area.
    const QMargins frame = FrameMarginsOf(outer);
    // Example: a 300x200 tracking size with margins 4, 30, 4, 4 gives a 292x166 client minimum.
    const int width = std::max(0, info.ptMinTrackSize.x - frame.left() - frame.right());
    const int height = std::max(0, info.ptMinTrackSize.y - frame.top() - frame.bottom());
    if (outer->minimumSize() != QSize(width, height))
        outer->setMinimumSize(width, height);
}

} // namespace plat
