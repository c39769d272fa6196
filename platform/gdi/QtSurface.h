// The Qt side of the drawing room, for the other platform rooms only (the programs' own code
// never sees Qt): contexts that draw into a QImage of the caller's (for example a widget's
// paint buffer).
#pragma once

#include "platform/gdi/DeviceContext.h"

class QImage;

namespace plat {

// A context drawing into target (Format_RGB32, Format_ARGB32, Format_ARGB32_Premultiplied,
// Format_RGB555 or Format_BGR888; drawn pixels are opaque). The image must outlive the
// context; delete the context with DeleteDC. nullptr for another format or a null image.
HDC CreateImageDC(QImage* target);

} // namespace plat
