// The pixel array that GetBitmapBits / SetBitmapBits exchange, and the bitmap descriptor.
#include "platform/gdi/Bitmap.h"
#include "platform/gdi/Brush.h"
#include "platform/gdi/CImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace plat;

namespace {

// Reads a bitmap's descriptor through GetObjectW, which must report the descriptor's size of 24
// bytes.
BITMAP descriptorOf(HBITMAP bitmap)
{
    BITMAP bm;
    // Filling with 0xAB first makes any field that GetObjectW leaves unwritten show up, so the
    // zero checks on bmType and bmBits also prove those fields were set.
    std::memset(&bm, 0xAB, sizeof bm);
    EXPECT_EQ(GetObjectW(bitmap, sizeof(BITMAP), &bm), 24);
    return bm;
}

// Paints one pixel with a 1x1 rectangle on the surface's own context. The context is taken before
// the fill and released after it, so a later pixel-array read sees the colour.
void fillPixel(CImage& image, int x, int y, COLORREF color)
{
    HDC dc = image.GetDC();
    HBRUSH brush = CreateSolidBrush(color);
    RECT r{x, y, x + 1, y + 1};
    EXPECT_NE(FillRect(dc, &r, brush), 0);
    DeleteObject(brush);
    image.ReleaseDC();
}

std::vector<std::uint8_t> pixelArray(const CImage& image)
{
    const BITMAP bm = descriptorOf(image);
    // The size is bmWidthBytes * bmHeight, padding included. The 0xEE prefill makes any byte that
    // GetBitmapBits skips stand out.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(bm.bmWidthBytes) * bm.bmHeight, 0xEE);
    EXPECT_EQ(GetBitmapBits(image, static_cast<LONG>(bytes.size()), bytes.data()), static_cast<LONG>(bytes.size()));
    return bytes;
}

std::uint16_t wordAt(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    // Reads a little-endian word, low byte first. For example, bytes 0x00, 0x7C give 0x7C00.
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

} // namespace

TEST(GdiDescriptor, ReportsRowLengthPaddedToEvenBytes)
{
    struct Case {
        int width, height, bpp, widthBytes;
    };
    // widthBytes is width * bpp / 8 rounded up to an even number. Three pixels at 24 bits take 9
    // bytes and pad to 10; five take 15 and pad to 16. At 16 and 32 bits the row is already even.
    const Case cases[] = {
        {3, 2, 16, 6}, {1, 1, 16, 2}, {3, 2, 24, 10}, {2, 5, 24, 6}, {5, 1, 24, 16}, {3, 2, 32, 12}, {1920, 1080, 16, 3840},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bpp);
        CImage image;
        ASSERT_TRUE(image.Create(c.width, c.height, c.bpp));
        EXPECT_EQ(image.GetWidth(), c.width);
        EXPECT_EQ(image.GetHeight(), c.height);
        EXPECT_EQ(image.GetBPP(), c.bpp);
        const BITMAP bm = descriptorOf(image);
        EXPECT_EQ(bm.bmType, 0);
        EXPECT_EQ(bm.bmWidth, c.width);
        EXPECT_EQ(bm.bmHeight, c.height);
        EXPECT_EQ(bm.bmWidthBytes, c.widthBytes);
        EXPECT_EQ(bm.bmPlanes, 1);
        EXPECT_EQ(bm.bmBitsPixel, c.bpp);
        EXPECT_EQ(bm.bmBits, 0u);   // the pixels' address is never given out
    }
}

TEST(GdiDescriptor, SizeRulesAndBadHandles)
{
    CImage image;
    ASSERT_TRUE(image.Create(4, 4, 16));
    BITMAP bm;
    // A buffer one byte short of the descriptor is refused. A null buffer with size 0 reports the
    // size needed.
    EXPECT_EQ(GetObjectW(image, 23, &bm), 0);
    EXPECT_EQ(GetObjectW(image, 0, nullptr), 24);
    EXPECT_EQ(GetObjectW(nullptr, 24, &bm), 0);
    HBRUSH brush = CreateSolidBrush(RGB(100, 110, 120));
    LOGBRUSH description;
    // A brush describes itself as a LOGBRUSH, with the same rule that a short buffer is refused.
    // Once the brush is deleted, its handle yields nothing.
    EXPECT_EQ(GetObjectW(brush, sizeof description, &description), static_cast<int>(sizeof description));
    EXPECT_EQ(description.lbStyle, BS_SOLID);
    EXPECT_EQ(description.lbColor, RGB(100, 110, 120));
    EXPECT_EQ(GetObjectW(brush, sizeof description - 1, &description), 0);
    DeleteObject(brush);
    EXPECT_EQ(GetObjectW(brush, sizeof description, &description), 0);
}

TEST(GdiPixelArray, TwentyFourBitRowsAreBgrTopFirstWithZeroPadding)
{
    CImage image;
    ASSERT_TRUE(image.Create(3, 2, 24));
    fillPixel(image, 1, 0, RGB(0x10, 0x20, 0x30));
    fillPixel(image, 2, 1, RGB(0xA1, 0xB2, 0xC3));
    const auto bytes = pixelArray(image);
    ASSERT_EQ(bytes.size(), 20u);
    // Each row is 3 * 3 = 9 bytes plus one padding byte. Pixel 1 of row 0 is at bytes 3..5, stored
    // as blue 0x30, green 0x20, red 0x10. Pixel 2 of row 1 starts at byte 10 + 6 = 16.
    const std::vector<std::uint8_t> expected = {
        0, 0, 0, 0x30, 0x20, 0x10, 0, 0, 0, 0,            // row 0 and its padding byte
        0, 0, 0, 0, 0, 0, 0xC3, 0xB2, 0xA1, 0,            // row 1
    };
    EXPECT_EQ(bytes, expected);
}

TEST(GdiPixelArray, SixteenBitWordsAreX1R5G5B5)
{
    CImage image;
    ASSERT_TRUE(image.Create(3, 2, 16));
    fillPixel(image, 0, 0, RGB(255, 0, 0));
    fillPixel(image, 1, 0, RGB(0, 255, 0));
    fillPixel(image, 2, 0, RGB(0, 0, 255));
    fillPixel(image, 0, 1, RGB(0x0F, 0x08, 0x17));   // top five bits: 1, 1, 2
    fillPixel(image, 2, 1, RGB(255, 255, 255));
    const auto bytes = pixelArray(image);
    ASSERT_EQ(bytes.size(), 12u);
    EXPECT_EQ(wordAt(bytes, 0), 0x7C00);
    EXPECT_EQ(wordAt(bytes, 2), 0x03E0);
    EXPECT_EQ(wordAt(bytes, 4), 0x001F);
    // Each word is (r5 << 10) | (g5 << 5) | b5, so full red is 31 << 10 = 0x7C00 and full blue is
    // 31 = 0x001F.
    EXPECT_EQ(wordAt(bytes, 6), (1 << 10) | (1 << 5) | 2);
    // Pixel (1, 1) was never painted and keeps the black of a new surface.
    EXPECT_EQ(wordAt(bytes, 8), 0);
    EXPECT_EQ(wordAt(bytes, 10), 0x7FFF);   // bit 15 stays clear
}

TEST(GdiPixelArray, RoundTripsAtEveryDepthAndOddWidth)
{
    for (int bpp : {16, 24, 32}) {
        SCOPED_TRACE(bpp);
        CImage image;
        ASSERT_TRUE(image.Create(5, 3, bpp));
        const BITMAP bm = descriptorOf(image);
        const std::size_t total = static_cast<std::size_t>(bm.bmWidthBytes) * bm.bmHeight;
        std::vector<std::uint8_t> in(total);
        // The pattern i * 37 + 11, taken mod 256, puts varied non-zero bytes everywhere, including
        // padding and X bytes. That way the masking below has something to clear.
        for (std::size_t i = 0; i < total; ++i)
            in[i] = static_cast<std::uint8_t>(i * 37 + 11);
        // What can come back: padding reads as 0, 16-bit words as written, the X byte of
        // 32-bit pixels as 0.
        std::vector<std::uint8_t> expected = in;
        // pixelBytes counts the bytes that belong to real pixels. At 24 bits it is 5 * 24 / 8 =
        // 15; the row is 16 bytes, so byte 15 is padding and reads back as 0.
        const int pixelBytes = 5 * bpp / 8;
        for (int row = 0; row < 3; ++row)
            for (int i = 0; i < bm.bmWidthBytes; ++i) {
                const std::size_t at = static_cast<std::size_t>(row) * bm.bmWidthBytes + i;
                // At 32 bits, byte 3 of each four-byte pixel is X and always reads back as 0,
                // whatever was written.
                if (i >= pixelBytes || (bpp == 32 && i % 4 == 3))
                    expected[at] = 0;
            }
        EXPECT_EQ(SetBitmapBits(image, static_cast<DWORD>(total), in.data()), static_cast<LONG>(total));
        std::vector<std::uint8_t> out(total, 0xEE);
        EXPECT_EQ(GetBitmapBits(image, static_cast<LONG>(total), out.data()), static_cast<LONG>(total));
        EXPECT_EQ(out, expected);
    }
}

TEST(GdiPixelArray, CountsAreBoundedOnBothSides)
{
    CImage image;
    ASSERT_TRUE(image.Create(3, 3, 24));   // 9 pixel bytes and 1 padding byte a row, 30 in all
    std::vector<std::uint8_t> in(100, 0x5A);
    EXPECT_EQ(SetBitmapBits(image, 100, in.data()), 30);   // never past the bitmap

    std::vector<std::uint8_t> out(40, 0xEE);
    EXPECT_EQ(GetBitmapBits(image, 13, out.data()), 13);   // a part of the second row
    // Index 9 is the first row's padding byte. It reads 0 although 0x5A was written there.
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(out[i], i == 9 ? 0 : 0x5A) << i;
    for (int i = 13; i < 40; ++i)
        EXPECT_EQ(out[i], 0xEE) << "written past the count at " << i;

    // Zero or negative counts, a null buffer and a null handle each return 0 and copy nothing.
    EXPECT_EQ(GetBitmapBits(image, 0, out.data()), 0);
    EXPECT_EQ(GetBitmapBits(image, -5, out.data()), 0);
    EXPECT_EQ(GetBitmapBits(image, 30, nullptr), 0);
    EXPECT_EQ(GetBitmapBits(nullptr, 30, out.data()), 0);
    EXPECT_EQ(SetBitmapBits(nullptr, 30, in.data()), 0);
}

TEST(GdiSurface, CreateRefusesUnusableSizesAndDepths)
{
    struct Case {
        int width, height, bpp;
    };
    // Refused: non-positive sides, depths other than 16, 24 and 32, a side over kMaxBitmapSide,
    // and 16384 x 16384 at 32 bits, whose pixels would take 16384 * 16384 * 4 = 1073741824 bytes.
    const Case refused[] = {
        {0, 10, 16}, {10, 0, 16}, {-4, 10, 32}, {10, -4, 32}, {10, 10, 8}, {10, 10, 15}, {10, 10, 0},
        {kMaxBitmapSide + 1, 1, 16}, {1, kMaxBitmapSide + 1, 16}, {16384, 16384, 32},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bpp);
        CImage image;
        EXPECT_FALSE(image.Create(c.width, c.height, c.bpp));
        EXPECT_TRUE(image.IsNull());
        EXPECT_EQ(image.GetWidth(), 0);
        EXPECT_EQ(image.GetDC(), nullptr);
        image.ReleaseDC();   // balanced with the refused GetDC: harmless
    }
    CImage image;
    ASSERT_TRUE(image.Create(8, 8, 32));
    // A failed Create on a live surface drops the old bitmap rather than keeping it.
    EXPECT_FALSE(image.Create(8, 8, 12));   // a failed Create leaves the surface empty
    EXPECT_TRUE(image.IsNull());
}

TEST(GdiSurface, NewPixelsAreBlack)
{
    for (int bpp : {16, 24, 32}) {
        CImage image;
        ASSERT_TRUE(image.Create(7, 3, bpp));
        // At each depth a new bitmap reads back as all zero bytes, padding included.
        const auto bytes = pixelArray(image);
        EXPECT_EQ(bytes, std::vector<std::uint8_t>(bytes.size(), 0)) << bpp;
    }
}

TEST(GdiCompatibleBitmap, TakesTheDisplayDepthAndShowsNoBits)
{
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 401, 300);
    ASSERT_NE(bitmap, nullptr);
    BITMAP bm = descriptorOf(bitmap);
    EXPECT_EQ(bm.bmWidth, 401);
    EXPECT_EQ(bm.bmHeight, 300);
    EXPECT_EQ(bm.bmBitsPixel, 32);   // the test display is a 24/32-bit one
    // 401 * 4 = 1604 is already even, so no padding is added.
    EXPECT_EQ(bm.bmWidthBytes, 401 * 4);
    EXPECT_EQ(bm.bmBits, 0u);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_FALSE(DeleteObject(bitmap));   // a stale handle is refused, not followed
    EXPECT_EQ(CreateCompatibleBitmap(screen, 0, 10), nullptr);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);

    // A memory context with a 16-bit bitmap in it makes 16-bit bitmaps.
    CImage image;
    ASSERT_TRUE(image.Create(4, 4, 16));
    // The context from GetDC is released right after the call. The bitmap it produced stays usable
    // afterwards.
    HBITMAP twin = CreateCompatibleBitmap(image.GetDC(), 3, 3);
    image.ReleaseDC();
    EXPECT_EQ(descriptorOf(twin).bmBitsPixel, 16);
    DeleteObject(twin);
}
