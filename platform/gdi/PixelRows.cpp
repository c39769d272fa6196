/*
 * Reads QImages as pixel planes and converts rows between the three stored layouts and a common
 * 32-bit B, G, R, X form. Copies and fills encode pixels through these row functions. Every
 * conversion into the common form sets X to 0xFF. Only the 16-bit load has an SSE2 path; the other
 * layouts use plain byte loops.
 */
#include "platform/gdi/PixelRows.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plat {

namespace {

bool layoutOfFormat(QImage::Format format, PixelLayout& layout)
{
    // The two alpha formats count as Bgrx32, and their fourth byte is read and written as X like
    // any other.
    switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        layout = PixelLayout::Bgrx32;
        return true;
    case QImage::Format_BGR888:
        layout = PixelLayout::Bgr24;
        return true;
    case QImage::Format_RGB555:
        layout = PixelLayout::Xrgb1555;
        return true;
    default:
        return false;
    }
}

// memcpy reads four bytes at any alignment without breaking aliasing rules. The value is in native
// byte order, so on little-endian machines B lands in the low byte and X in the high one.
inline std::uint32_t load32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Example: 0x1F becomes 0xF8 | 0x07, which is 0xFF, and 0x10 becomes 0x80 | 0x04, which is 0x84.
// The full 5-bit range therefore maps onto the full 0 to 255 range.
inline std::uint8_t widen5(unsigned v5) { return static_cast<std::uint8_t>((v5 << 3) | (v5 >> 2)); }

} // namespace

bool planeOfImage(QImage& image, PixelPlane& plane)
{
    if (image.isNull() || !layoutOfFormat(image.format(), plane.layout))
        return false;
    plane.bits = image.bits();
    plane.width = image.width();
    plane.height = image.height();
    plane.stride = static_cast<int>(image.bytesPerLine());
    return true;
}

bool planeOfImage(const QImage& image, PixelPlane& plane)
{
    if (image.isNull() || !layoutOfFormat(image.format(), plane.layout))
        return false;
    // The const overload uses constBits, which does not detach Qt's shared image data. The
    // const_cast is there only to fit PixelPlane, so callers must not write through this plane.
    plane.bits = const_cast<std::uint8_t*>(image.constBits());
    plane.width = image.width();
    plane.height = image.height();
    plane.stride = static_cast<int>(image.bytesPerLine());
    return true;
}

int bytesPerPixel(PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::Bgrx32: return 4;
    case PixelLayout::Bgr24: return 3;
    case PixelLayout::Xrgb1555: return 2;
    }
    // This is reached only for a value outside the enum.
    return 4;
}

void storeBgrxRow(const std::uint8_t* bgrx, int count, std::uint8_t* out, PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::Bgrx32:
        for (int i = 0; i < count; ++i) {
            const std::uint32_t v = load32(bgrx + 4 * i) | 0xFF000000u;
            std::memcpy(out + 4 * i, &v, 4);
        }
        break;
    case PixelLayout::Bgr24:
        for (int i = 0; i < count; ++i) {
            out[3 * i] = bgrx[4 * i];
            out[3 * i + 1] = bgrx[4 * i + 1];
            out[3 * i + 2] = bgrx[4 * i + 2];
        }
        break;
    case PixelLayout::Xrgb1555:
        for (int i = 0; i < count; ++i) {
            const std::uint32_t v = load32(bgrx + 4 * i);
            // In v, B sits in bits 0-7, G in 8-15 and R in 16-23. The top five bits of each are
            // moved to bits 0-4, 5-9 and 10-14. Example: pure red, v = 0x00FF0000, gives 0x7C00.
            const auto word = static_cast<std::uint16_t>(((v >> 9) & 0x7C00u) | ((v >> 6) & 0x03E0u) | ((v >> 3) & 0x001Fu));
            std::memcpy(out + 2 * i, &word, 2);
        }
        break;
    }
}

void loadBgrxRow(const std::uint8_t* in, int count, std::uint8_t* bgrx, PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::Bgrx32:
        for (int i = 0; i < count; ++i) {
            const std::uint32_t v = load32(in + 4 * i) | 0xFF000000u;
            std::memcpy(bgrx + 4 * i, &v, 4);
        }
        break;
    case PixelLayout::Bgr24:
        for (int i = 0; i < count; ++i) {
            bgrx[4 * i] = in[3 * i];
            bgrx[4 * i + 1] = in[3 * i + 1];
            bgrx[4 * i + 2] = in[3 * i + 2];
            bgrx[4 * i + 3] = 0xFF;
        }
        break;
    case PixelLayout::Xrgb1555: {
        int i = 0;
#if defined(__SSE2__)
        // Eight pixels at a time: each 5-bit channel widened as below, then B and G, and R and
        // the X byte, paired into 16-bit lanes and interleaved into B, G, R, X.
        const __m128i five = _mm_set1_epi16(0x1F);
        const __m128i opaque = _mm_set1_epi16(static_cast<short>(0xFF00));
        const auto widen = [](__m128i v5) { return _mm_or_si128(_mm_slli_epi16(v5, 3), _mm_srli_epi16(v5, 2)); };
        // The loads and stores are unaligned, so rows need no alignment. The scalar loop after
        // this block converts the last count % 8 pixels, or all of them when SSE2 is absent.
        for (; i + 8 <= count; i += 8) {
            const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
            const __m128i b = widen(_mm_and_si128(words, five));
            const __m128i g = widen(_mm_and_si128(_mm_srli_epi16(words, 5), five));
            const __m128i r = widen(_mm_and_si128(_mm_srli_epi16(words, 10), five));
            // Each 16-bit lane now holds B in its low byte and G in its high byte. rx holds R and
            // 0xFF the same way, so interleaving the lanes gives B, G, R, 0xFF per pixel.
            const __m128i bg = _mm_or_si128(b, _mm_slli_epi16(g, 8));
            const __m128i rx = _mm_or_si128(r, opaque);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bgrx + 4 * i), _mm_unpacklo_epi16(bg, rx));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bgrx + 4 * i + 16), _mm_unpackhi_epi16(bg, rx));
        }
#endif
        for (; i < count; ++i) {
            std::uint16_t word;
            std::memcpy(&word, in + 2 * i, 2);
            bgrx[4 * i] = widen5(word & 0x1Fu);
            bgrx[4 * i + 1] = widen5((word >> 5) & 0x1Fu);
            bgrx[4 * i + 2] = widen5((word >> 10) & 0x1Fu);
            bgrx[4 * i + 3] = 0xFF;
        }
        break;
    }
    }
}

void encodeColor(std::uint32_t colorref, PixelLayout layout, std::uint8_t out[4])
{
    // This reorders 0x00BBGGRR into B, G, R, X bytes. Example: RGB(255, 0, 0) = 0xFF gives {0, 0,
    // 0xFF, 0xFF}, which is stored as 0x7C00 in the 16-bit layout. out receives
    // bytesPerPixel(layout) bytes.
    const std::uint8_t bgrx[4] = {static_cast<std::uint8_t>((colorref >> 16) & 0xFF),
                                  static_cast<std::uint8_t>((colorref >> 8) & 0xFF),
                                  static_cast<std::uint8_t>(colorref & 0xFF), 0xFF};
    storeBgrxRow(bgrx, 1, out, layout);
}

} // namespace plat
