// A control's background as its parent chooses it with WM_CTLCOLOR: the brush is laid
// under the control before Qt draws it, and the control's text takes the window text colour.
// Internal to the user-interface room.
#pragma once

#include "platform/gdi/GdiObject.h"

#include <QRect>

namespace plat {

struct WindowRecord;

// The colour a brush fills with; FALSE for a bad brush.
bool BrushColour(HBRUSH brush, COLORREF* colour);

// Asks the parent for the control's brush and background mode and paints its background; textArea (if not
// empty) gets the background colour as well when the parent leaves the mode OPAQUE.
void PaintControlBackground(WindowRecord& record, const QRect& textArea = {});

} // namespace plat
