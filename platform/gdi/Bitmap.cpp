// Bitmaps: making them in our formats, the display's depth, and the pixel array in and out.
#include "platform/gdi/Bitmap.h"

#include "platform/gdi/GdiObjects.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstring>

namespace plat {

namespace {

// Depths other than 16, 24 and 32 map to Format_Invalid, which makeBitmap rejects.
QImage::Format formatForDepth(int bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 16: return QImage::Format_RGB555;
    case 24: return QImage::Format_BGR888;
    case 32: return QImage::Format_RGB32;
    default: return QImage::Format_Invalid;
    }
}

// Black in the bitmap's format: all zero, except the X byte of 32-bit pixels, which Qt reads
// as opacity.
void fillBlack(QImage& image, int bitsPerPixel)
{
    // For 32-bit images the fill sets the X byte to 0xFF, so Qt sees the pixels as opaque. Other
    // depths are simply zeroed.
    if (bitsPerPixel == 32)
        image.fill(0xFF000000u);
    else
        std::memset(image.bits(), 0, static_cast<std::size_t>(image.sizeInBytes()));
}

int displayBitsPerPixel()
{
    // With no QGuiApplication, for example under a bare QCoreApplication or no application at all,
    // or with no primary screen, the depth is 32. Screen depths of 1 to 16 give 16, and anything
    // higher, including 24, gives 32.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 32;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 32;
    const int depth = screen->depth();
    return depth > 0 && depth <= 16 ? 16 : 32;
}

// Copies n bytes of 32-bit pixels, reading X out as 0.
void copyClearingX(std::uint8_t* out, const std::uint8_t* in, std::size_t n)
{
    std::size_t i = 0;
    // Whole pixels are masked as 32-bit words. The loop after this one copies only the bytes of a
    // trailing partial pixel.
    for (; i + 4 <= n; i += 4) {
        std::uint32_t v;
        std::memcpy(&v, in + i, 4);
        v &= 0x00FFFFFFu;
        std::memcpy(out + i, &v, 4);
    }
    for (; i < n; ++i)
        out[i] = (i % 4 == 3) ? 0 : in[i];
}

// Copies n bytes of 32-bit pixels in, keeping X at 0xFF.
void copySettingX(std::uint8_t* out, const std::uint8_t* in, std::size_t n)
{
    std::size_t i = 0;
    // Setting the top byte forces X to 0xFF whatever the caller's buffer held there. A trailing
    // partial pixel is copied byte by byte.
    for (; i + 4 <= n; i += 4) {
        std::uint32_t v;
        std::memcpy(&v, in + i, 4);
        v |= 0xFF000000u;
        std::memcpy(out + i, &v, 4);
    }
    for (; i < n; ++i)
        if (i % 4 != 3)
            out[i] = in[i];
}

} // namespace

int PixelArrayRowBytes(int width, int bitsPerPixel)
{
    // The arithmetic is done in long long so width*bitsPerPixel cannot overflow. Example: width 3
    // at 24 bits is 9 bytes, padded to 10. At 16 bits it is 6, already even.
    const long long bytes = (static_cast<long long>(width) * bitsPerPixel + 7) / 8;
    return static_cast<int>((bytes + 1) & ~1LL);
}

Bitmap* makeBitmap(int width, int height, int bitsPerPixel)
{
    const QImage::Format format = formatForDepth(bitsPerPixel);
    if (format == QImage::Format_Invalid || width < 1 || height < 1 || width > kMaxBitmapSide ||
        height > kMaxBitmapSide)
        return nullptr;
    // The byte limit is checked against the padded row size times height, before any image is
    // allocated.
    if (static_cast<long long>(PixelArrayRowBytes(width, bitsPerPixel)) * height > kMaxBitmapBytes)
        return nullptr;
    QImage image(width, height, format);
    if (image.isNull())
        return nullptr;
    // Pixels start black in the bitmap's own format.
    fillBlack(image, bitsPerPixel);
    auto* bitmap = new Bitmap(std::move(image), bitsPerPixel);
    registerObject(bitmap);
    return bitmap;
}

HBITMAP CreateCompatibleBitmap(HDC handle, int width, int height)
{
    int bitsPerPixel = displayBitsPerPixel();
    // Only a memory context holding a non-stock bitmap lends its depth. Every other case,
    // including a bad handle, uses the display depth.
    if (DeviceContext* dc = liveContext(handle)) {
        if (dc->kind == DeviceContext::Kind::Memory && dc->bitmap && !dc->bitmap->stock)
            bitsPerPixel = dc->bitmap->bitsPerPixel;
    }
    return makeBitmap(width, height, bitsPerPixel);
}

LONG GetBitmapBits(HBITMAP handle, LONG count, void* buffer)
{
    Bitmap* bitmap = liveBitmap(handle);
    if (!bitmap || !buffer || count < 1)
        return 0;
    const QImage& image = bitmap->image;
    const int rowBytes = PixelArrayRowBytes(image.width(), bitmap->bitsPerPixel);
    const int pixelBytes = image.width() * bitmap->bitsPerPixel / 8;
    // total is the whole padded array, so wanted never exceeds the rows the image has.
    const long long total = static_cast<long long>(rowBytes) * image.height();
    const long long wanted = std::min<long long>(count, total);
    auto* out = static_cast<std::uint8_t*>(buffer);

    long long done = 0;
    // Row by row, each row gives up to pixelBytes of pixels and then zero padding up to rowBytes.
    // Example: width 3 at 24 bits with count 15 gives row 0 as 9 pixel bytes plus 1 zero, then the
    // first 5 bytes of row 1, and returns 15.
    for (int row = 0; done < wanted; ++row) {
        const long long take = std::min<long long>(rowBytes, wanted - done);
        const auto pixelsTaken = static_cast<std::size_t>(std::min<long long>(take, pixelBytes));
        const std::uint8_t* in = image.constScanLine(row);
        if (bitmap->bitsPerPixel == 32)
            copyClearingX(out + done, in, pixelsTaken);
        else
            std::memcpy(out + done, in, pixelsTaken);
        if (take > pixelBytes)
            std::memset(out + done + pixelBytes, 0, static_cast<std::size_t>(take - pixelBytes));
        done += take;
    }
    return static_cast<LONG>(done);
}

LONG SetBitmapBits(HBITMAP handle, DWORD count, const void* buffer)
{
    Bitmap* bitmap = liveBitmap(handle);
    if (!bitmap || !buffer || count < 1)
        return 0;
    QImage& image = bitmap->image;
    const int rowBytes = PixelArrayRowBytes(image.width(), bitmap->bitsPerPixel);
    const int pixelBytes = image.width() * bitmap->bitsPerPixel / 8;
    const long long total = static_cast<long long>(rowBytes) * image.height();
    // The DWORD count is widened before the min, so large counts stay positive.
    const long long wanted = std::min<long long>(count, total);
    const auto* in = static_cast<const std::uint8_t*>(buffer);

    long long done = 0;
    // The buffer is read in padded rows; its padding bytes advance done but are never written. A
    // short count fills only the start of the last row it reaches.
    for (int row = 0; done < wanted; ++row) {
        const long long take = std::min<long long>(rowBytes, wanted - done);
        const auto pixelsGiven = static_cast<std::size_t>(std::min<long long>(take, pixelBytes));
        std::uint8_t* line = image.scanLine(row);
        // At 32 bits the X byte is set to 0xFF, keeping the image opaque for Qt.
        if (bitmap->bitsPerPixel == 32)
            copySettingX(line, in + done, pixelsGiven);
        else
            std::memcpy(line, in + done, pixelsGiven);
        done += take;
    }
    return static_cast<LONG>(done);
}

} // namespace plat
