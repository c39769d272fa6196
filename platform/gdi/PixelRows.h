// Rows of pixels in the drawing room's three layouts, and the conversions between them and
// 32-bit B, G, R, X rows, which every copy passes through. Internal to the drawing room.
#pragma once

#include <QImage>

#include <cstdint>

namespace plat {

enum class PixelLayout { Bgrx32, Bgr24, Xrgb1555 };

// A block of pixels in one layout: rows top first, stride bytes apart.
struct PixelPlane {
    std::uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    PixelLayout layout = PixelLayout::Bgrx32;
    std::uint8_t* row(int y) const { return bits + static_cast<std::ptrdiff_t>(y) * stride; }
};

// The plane of a QImage in one of our formats (32-bit formats count as Bgrx32); false for
// any other format.
bool planeOfImage(QImage& image, PixelPlane& plane);
bool planeOfImage(const QImage& image, PixelPlane& plane);

int bytesPerPixel(PixelLayout layout);

// Writes count pixels given as B, G, R, X bytes in the destination layout. 32 bits: X set to
// 0xFF; 16 bits: the top 5 bits of each channel, bit 15 clear.
void storeBgrxRow(const std::uint8_t* bgrx, int count, std::uint8_t* out, PixelLayout layout);
// Reads count pixels of the given layout as B, G, R, X bytes (X 0xFF); 5-bit channels are
// widened by repeating their top bits (0x1F becomes 0xFF).
void loadBgrxRow(const std::uint8_t* in, int count, std::uint8_t* bgrx, PixelLayout layout);

// One pixel of the layout for a colour given as 0x00BBGGRR, in its bytes (up to 4).
void encodeColor(std::uint32_t colorref, PixelLayout layout, std::uint8_t out[4]);

} // namespace plat
