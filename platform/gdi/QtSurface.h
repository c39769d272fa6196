// The Qt side of the drawing room, for the other platform rooms only (the programs' own code
// never sees Qt): the QImage behind a bitmap, for painting it onto a widget, and contexts
// that draw into a QImage of the caller's (for example a widget's paint buffer).
#pragma once

#include "platform/gdi/CImage.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiObject.h"

class QImage;

namespace plat {

// The pixels of a bitmap or surface as a QImage (Format_RGB555, Format_BGR888 or
// Format_RGB32), or nullptr for a bad handle or an empty surface. Valid until the bitmap is
// deleted; draw it with QPainter::drawImage.
const QImage* ImageOfBitmap(HBITMAP bitmap);
const QImage* ImageOf(const CImage& image);

// A context drawing into target (Format_RGB32, Format_ARGB32, Format_ARGB32_Premultiplied,
// Format_RGB555 or Format_BGR888; drawn pixels are opaque). The image must outlive the
// context; delete the context with DeleteDC. nullptr for another format or a null image.
HDC CreateImageDC(QImage* target);

} // namespace plat
