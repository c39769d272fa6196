// The Qt widgets behind a window of ours, for the other platform rooms and for tests (to
// send input events, to grab a picture of a dialog). The programs' own code never sees Qt.
#pragma once

#include "platform/core/Types.h"

class QWidget;

namespace plat {

// The whole window (frame included for a child with an edge), or nullptr.
QWidget* WidgetOfWindow(HWND hwnd);
// The client area, where the window's client coordinates, mouse input and painting are.
QWidget* ClientWidgetOfWindow(HWND hwnd);

} // namespace plat
