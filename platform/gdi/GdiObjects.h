// The objects behind the drawing handles: bitmaps, brushes and drawing contexts, and the
// registry that tells a live handle from a stale one. Internal to the drawing room.
#pragma once

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiObject.h"

#include "platform/gdi/PixelRows.h"

#include <QImage>
#include <QRect>

#include <memory>

namespace plat {

// A bitmap's pixels live in a QImage whose format matches the bitmap's depth:
// 16 bits Format_RGB555 (x1r5g5b5), 24 bits Format_BGR888, 32 bits Format_RGB32 (B, G, R, X
// in memory, X kept at 0xFF so that Qt may draw it as it is).
class Bitmap final : public BitmapObject {
public:
    Bitmap(QImage image, int bitsPerPixel) : image(std::move(image)), bitsPerPixel(bitsPerPixel) {}
    QImage image;
    int bitsPerPixel;
    bool stock = false;                // the default bitmap of memory contexts; never deleted
    DeviceContext* selectedInto = nullptr;
};

class Brush final : public BrushObject {
public:
    explicit Brush(COLORREF color) : color(color) {}
    COLORREF color;
};

class DeviceContext {
public:
    enum class Kind {
        Memory,    // draws into the bitmap selected into it
        Source,    // reads the pixels of a window or of the desktop
        Display,   // the screen's format, no pixels of its own
        Image,     // draws into a QImage that its creator owns
    };
    explicit DeviceContext(Kind kind) : kind(kind) {}
    Kind kind;
    Bitmap* bitmap = nullptr;                 // Memory: the selected bitmap (the stock one when none)
    std::unique_ptr<PixelSource> source;      // Source
    QImage* target = nullptr;                 // Image
    int stretchMode = 1;                      // BLACKONWHITE until set
    bool clipped = false;                     // a clip rectangle is set:
    QRect clip;                               // drawing stays inside it

    // The pixels that drawing into this context changes and a copy from it reads, or nullptr.
    QImage* drawingSurface();
};

// The part of the context's drawing surface that drawing may change (its clip rectangle, or
// all of it) as a plane of its own, and where that part starts on the surface: a point (x, y)
// of the context is (x - originX, y - originY) of the plane. false when the context has no
// pixels to draw into; an empty plane when the clip leaves nothing.
bool clippedDrawingPlane(DeviceContext* dc, PixelPlane& plane, int& originX, int& originY);

// Registry of live handles: every object is added when made and removed when deleted, so
// a stale or foreign handle is refused instead of being followed.
void registerObject(GdiObject* object);
void unregisterObject(GdiObject* object);
void registerContext(DeviceContext* dc);
void unregisterContext(DeviceContext* dc);
Bitmap* liveBitmap(HGDIOBJ handle);
Brush* liveBrush(HGDIOBJ handle);
GdiObject* liveObject(HGDIOBJ handle);
DeviceContext* liveContext(HDC dc);

// The bitmap that a memory context holds while nothing else is selected into it.
Bitmap* stockBitmap();

// A new bitmap of our own formats, or nullptr when the size or depth cannot be had.
Bitmap* makeBitmap(int width, int height, int bitsPerPixel);

} // namespace plat
