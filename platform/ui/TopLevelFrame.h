// Top-level windows of ours: the window manager's frame for a dialog's styles, the frame's
// margins, and the minimum tracking size the window asks for with WM_GETMINMAXINFO.
// Internal to the user-interface room.
#pragma once

#include "platform/core/Types.h"

#include <QMargins>
#include <Qt>

class QWidget;

namespace plat {

struct WindowRecord;

// Title bar, buttons and frame for the styles: a caption with the system menu's close
// button, a minimise box, a sizing border; a task-bar button for WS_EX_APPWINDOW or a window
// without owner.
Qt::WindowFlags WindowFlagsFor(DWORD style, DWORD exStyle, bool hasOwner);

// What the window manager's frame adds around the client area (0 before it is shown, and
// without a window manager).
QMargins FrameMarginsOf(const QWidget* topLevel);

// Asks the window for its minimum tracking size (WM_GETMINMAXINFO) and makes it the
// smallest size the user can give a resizable window.
void ApplyMinMaxInfo(WindowRecord& record);

} // namespace plat
