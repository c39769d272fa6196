// The bridge from Qt's events on our widgets to window messages: mouse, wheel, keys, focus,
// size, paint, close and the context menu become the messages a window receives, with the
// parameters the window system gives them. A Qt event goes on to the widget's own handling
// (a button clicking, an edit taking the key) only when the message reached the window's
// default handling. Internal to the user-interface room.
#pragma once

#include "platform/core/Types.h"

class QWidget;
class QRect;

namespace plat {

void InstallMessageBridge(QWidget* widget);

// Called by the default window procedure: if message is the one the bridge is delivering to
// hwnd, the Qt event behind it goes on to the widget.
void NoteDefaultHandling(HWND hwnd, UINT message);

// The paint under way for hwnd's client widget, if any: the area to paint. FALSE when the
// window is not being painted now.
BOOL CurrentPaintArea(HWND hwnd, QRect* area);

} // namespace plat
