// The default handling every window of ours shares, after its class's own procedure:
// texts, redraw switch, icons, system commands, the context menu passed up to the parent,
// and the system colours for WM_CTLCOLOR. Internal to the user-interface room.
#pragma once

#include "platform/gdi/GdiObject.h"
#include "platform/ui/WindowMessages.h"

namespace plat {

struct WindowRecord;

LRESULT DefaultWindowProc(WindowRecord& record, UINT message, WPARAM wParam, LPARAM lParam);

// The brush the system gives a control of that WM_CTLCOLOR kind when nobody chooses one
// (the dialog face colour, white for edit fields). Never deleted.
HBRUSH SystemColourBrush(UINT ctlColorMessage);
// The dialog face colour and the window text colour of this desktop.
COLORREF SystemFaceColour();
COLORREF SystemTextColour();

} // namespace plat
