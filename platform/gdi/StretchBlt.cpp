// StretchBlt: checks the two contexts, gets the source's pixels as 32-bit rows, clips the
// destination and hands the work to the half-tone or the nearest-pixel scaler.
#include "platform/gdi/StretchBlt.h"

#include "platform/gdi/AreaAverageScaler.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/PixelRows.h"

#include <algorithm>
#include <vector>

namespace plat {

namespace {

bool supportedRasterOperation(DWORD rop)
{
    return rop == SRCCOPY || rop == (SRCCOPY | CAPTUREBLT);
}

bool validView(const PixelView& view)
{
    if (view.width < 0 || view.height < 0)
        return false;
    if (view.width == 0 || view.height == 0)
        return true;
    return view.bits && view.stride >= view.width * 4;
}

// The source's pixels as 32-bit rows. Other layouts, and a source that is also the
// destination, are first copied (the rows that the copy reads) into scratch.
bool sourcePixels(DeviceContext* src, const QImage* destination, std::vector<std::uint8_t>& scratch, BgrxPixels& out)
{
    if (src->kind == DeviceContext::Kind::Source) {
        PixelView view;
        if (!src->source || !src->source->pixels(view) || !validView(view))
            return false;
        out = {view.bits, view.width, view.height, view.stride};
        return true;
    }
    const QImage* image = src->drawingSurface();
    PixelPlane plane;
    if (!image || !planeOfImage(*image, plane))
        return false;
    if (plane.layout == PixelLayout::Bgrx32 && image != destination) {
        out = {plane.bits, plane.width, plane.height, plane.stride};
        return true;
    }
    const int stride = plane.width * 4;
    scratch.resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(plane.height));
    for (int y = 0; y < plane.height; ++y)
        loadBgrxRow(plane.row(y), plane.width, scratch.data() + static_cast<std::ptrdiff_t>(y) * stride, plane.layout);
    out = {scratch.data(), plane.width, plane.height, stride};
    return true;
}

// Source index of the pixel nearest to the centre of output j, or -1 outside the source.
long long nearestIndex(long long j, long long srcStart, long long srcLength, long long dstLength, int available)
{
    const long long i = srcStart + (2 * j + 1) * srcLength / (2 * dstLength);
    return i >= 0 && i < available ? i : -1;
}

void scaleNearest(const BgrxPixels& src, const Span2D& srcRect, PixelPlane& dst, const Span2D& dstRect)
{
    const long long left = std::max(0LL, -dstRect.x);
    const long long right = std::min(dstRect.w, static_cast<long long>(dst.width) - dstRect.x);
    const long long top = std::max(0LL, -dstRect.y);
    const long long bottom = std::min(dstRect.h, static_cast<long long>(dst.height) - dstRect.y);
    if (right <= left || bottom <= top)
        return;
    const int outputs = static_cast<int>(right - left);
    std::vector<long long> columns(static_cast<std::size_t>(outputs));
    for (int x = 0; x < outputs; ++x)
        columns[static_cast<std::size_t>(x)] = nearestIndex(left + x, srcRect.x, srcRect.w, dstRect.w, src.width);
    std::vector<std::uint8_t> outRow(static_cast<std::size_t>(outputs) * 4);
    for (long long j = top; j < bottom; ++j) {
        const long long row = nearestIndex(j, srcRect.y, srcRect.h, dstRect.h, src.height);
        for (int x = 0; x < outputs; ++x) {
            const long long column = columns[static_cast<std::size_t>(x)];
            std::uint8_t* pixel = outRow.data() + 4 * x;
            if (row < 0 || column < 0)
                std::fill(pixel, pixel + 4, std::uint8_t{0});
            else
                std::copy_n(src.bits + row * src.stride + column * 4, 4, pixel);
        }
        storeBgrxRow(outRow.data(), outputs,
                     dst.row(static_cast<int>(dstRect.y + j)) + (dstRect.x + left) * bytesPerPixel(dst.layout), dst.layout);
    }
}

// Same size, the whole source rectangle inside a surface of ours (not the destination itself):
// each visible destination pixel is its source pixel converted, row by row, with no copy of
// the source first. false when the copy is not of that kind.
bool copyUnscaledSurface(DeviceContext* src, const QImage* destination, const Span2D& srcRect, PixelPlane& dst,
                         const Span2D& dstRect)
{
    if (src->kind == DeviceContext::Kind::Source || srcRect.w != dstRect.w || srcRect.h != dstRect.h)
        return false;
    const QImage* image = src->drawingSurface();
    PixelPlane plane;
    if (!image || image == destination || !planeOfImage(*image, plane))
        return false;
    if (srcRect.x < 0 || srcRect.y < 0 || srcRect.x + srcRect.w > plane.width || srcRect.y + srcRect.h > plane.height)
        return false;
    const long long left = std::max(0LL, -dstRect.x);
    const long long right = std::min(dstRect.w, static_cast<long long>(dst.width) - dstRect.x);
    const long long top = std::max(0LL, -dstRect.y);
    const long long bottom = std::min(dstRect.h, static_cast<long long>(dst.height) - dstRect.y);
    if (right <= left || bottom <= top)
        return true;
    const int count = static_cast<int>(right - left);
    const int inBytes = bytesPerPixel(plane.layout);
    const int outBytes = bytesPerPixel(dst.layout);
    std::vector<std::uint8_t> row;
    if (dst.layout != PixelLayout::Bgrx32)
        row.resize(static_cast<std::size_t>(count) * 4);
    for (long long j = top; j < bottom; ++j) {
        const std::uint8_t* in = plane.row(static_cast<int>(srcRect.y + j)) + (srcRect.x + left) * inBytes;
        std::uint8_t* out = dst.row(static_cast<int>(dstRect.y + j)) + (dstRect.x + left) * outBytes;
        if (dst.layout == PixelLayout::Bgrx32) {
            loadBgrxRow(in, count, out, plane.layout);   // 32-bit destinations take the X byte as 0xFF too
        } else {
            loadBgrxRow(in, count, row.data(), plane.layout);
            storeBgrxRow(row.data(), count, out, dst.layout);
        }
    }
    return true;
}

} // namespace

int SetStretchBltMode(HDC handle, int mode)
{
    DeviceContext* dc = liveContext(handle);
    if (!dc || mode < BLACKONWHITE || mode > HALFTONE)
        return 0;
    const int previous = dc->stretchMode;
    dc->stretchMode = mode;
    return previous;
}

BOOL StretchBlt(HDC dstHandle, int x, int y, int w, int h, HDC srcHandle, int sx, int sy, int sw, int sh, DWORD rop)
{
    DeviceContext* dst = liveContext(dstHandle);
    DeviceContext* src = liveContext(srcHandle);
    if (!dst || !src || !supportedRasterOperation(rop) || w < 1 || h < 1 || sw < 1 || sh < 1)
        return FALSE;
    QImage* destination = dst->drawingSurface();
    PixelPlane plane;
    int originX = 0;
    int originY = 0;
    if (!clippedDrawingPlane(dst, plane, originX, originY))
        return FALSE;

    // Coordinates from here on are those of the clipped plane.
    const Span2D srcRect{sx, sy, sw, sh};
    const Span2D dstRect{static_cast<long long>(x) - originX, static_cast<long long>(y) - originY, w, h};
    if (copyUnscaledSurface(src, destination, srcRect, plane, dstRect))
        return TRUE;

    std::vector<std::uint8_t> scratch;
    BgrxPixels pixels;
    if (!sourcePixels(src, destination, scratch, pixels))
        return FALSE;

    if (dst->stretchMode == HALFTONE)
        scaleAreaAverage(pixels, srcRect, plane, dstRect);
    else
        scaleNearest(pixels, srcRect, plane, dstRect);
    return TRUE;
}

} // namespace plat
