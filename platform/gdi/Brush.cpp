// Solid brushes, rectangle fills and reading single pixels.
#include "platform/gdi/Brush.h"

#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/PixelRows.h"

#include <algorithm>
#include <cstring>

namespace plat {

HBRUSH CreateSolidBrush(COLORREF color)
{
    // The top byte of the COLORREF is dropped; only the 0x00BBGGRR part is kept.
    auto* brush = new Brush(color & 0x00FFFFFFu);
    registerObject(brush);
    return brush;
}

// The rectangle is in context coordinates. It is shifted by the plane's origin and clipped to the
// plane, with right and bottom exclusive. An empty result still returns 1. A bad context, bad
// brush, null rect or missing drawing plane returns 0.
int FillRect(HDC handle, const RECT* rect, HBRUSH brushHandle)
{
    DeviceContext* dc = liveContext(handle);
    Brush* brush = liveBrush(brushHandle);
    if (!dc || !brush || !rect)
        return 0;
    PixelPlane plane;
    int originX = 0;
    int originY = 0;
    if (!clippedDrawingPlane(dc, plane, originX, originY))
        return 0;

    // The long long arithmetic keeps the origin subtraction from overflowing int before clamping.
    const int left = std::max<long long>(static_cast<long long>(rect->left) - originX, 0);
    const int top = std::max<long long>(static_cast<long long>(rect->top) - originY, 0);
    const int right = std::min<long long>(static_cast<long long>(rect->right) - originX, plane.width);
    const int bottom = std::min<long long>(static_cast<long long>(rect->bottom) - originY, plane.height);
    if (right <= left || bottom <= top)
        return 1;

    std::uint8_t pixel[4];
    encodeColor(brush->color, plane.layout, pixel);
    const int size = bytesPerPixel(plane.layout);
    for (int y = top; y < bottom; ++y) {
        std::uint8_t* out = plane.row(y) + static_cast<std::ptrdiff_t>(left) * size;
        // Four-byte layouts are filled as 32-bit words. Other sizes copy the encoded pixel one
        // pixel at a time.
        if (size == 4) {
            std::uint32_t value;
            std::memcpy(&value, pixel, 4);
            auto* words = reinterpret_cast<std::uint32_t*>(out);
            std::fill(words, words + (right - left), value);
            continue;
        }
        for (int x = left; x < right; ++x, out += size)
            std::copy_n(pixel, size, out);
    }
    return 1;
}

COLORREF GetPixel(HDC handle, int x, int y)
{
    DeviceContext* dc = liveContext(handle);
    if (!dc)
        return CLR_INVALID;
    std::uint8_t bgrx[4];
    // Source contexts are read directly as four-byte B, G, R, X pixels. Other contexts go through
    // loadBgrxRow from the surface's layout. Any coordinate outside the pixels gives CLR_INVALID.
    if (dc->kind == DeviceContext::Kind::Source) {
        PixelView view;
        if (!dc->source || !dc->source->pixels(view) || !view.bits || x < 0 || y < 0 || x >= view.width || y >= view.height)
            return CLR_INVALID;
        std::copy_n(view.bits + static_cast<std::ptrdiff_t>(y) * view.stride + static_cast<std::ptrdiff_t>(x) * 4, 4, bgrx);
    } else {
        const QImage* surface = dc->drawingSurface();
        PixelPlane plane;
        if (!surface || !planeOfImage(*surface, plane) || x < 0 || y < 0 || x >= plane.width || y >= plane.height)
            return CLR_INVALID;
        loadBgrxRow(plane.row(y) + static_cast<std::ptrdiff_t>(x) * bytesPerPixel(plane.layout), 1, bgrx, plane.layout);
    }
    // The B, G, R bytes are rebuilt into a COLORREF. The X byte is ignored.
    return RGB(bgrx[2], bgrx[1], bgrx[0]);
}

} // namespace plat
