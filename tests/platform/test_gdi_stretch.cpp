// StretchBlt: half-tone scaling against an exact area average, the conversions to each
// destination depth, source contexts, clipping and refusals.
#include "platform/gdi/Bitmap.h"
#include "platform/gdi/Brush.h"
#include "platform/gdi/CImage.h"
#include "platform/gdi/StretchBlt.h"
#include "tests/platform/GdiTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace plat;
using gditest::BgrxPicture;

namespace {

// A 32-bit surface's pixels as a picture.
BgrxPicture pictureOf(const CImage& image)
{
    BgrxPicture out(image.GetWidth(), image.GetHeight());
    EXPECT_EQ(image.GetBPP(), 32);
    GetBitmapBits(image, static_cast<LONG>(out.bytes.size()), out.bytes.data());
    return out;
}

// Half-tone copy of the whole picture onto a new surface of w x h at bpp.
void halftoneInto(const BgrxPicture& source, CImage& image, int w, int h, int bpp, DWORD rop = SRCCOPY)
{
    ASSERT_TRUE(image.Create(w, h, bpp));
    HDC src = gditest::sourceContextOf(source);
    HDC dst = image.GetDC();
    EXPECT_EQ(SetStretchBltMode(dst, HALFTONE), BLACKONWHITE);
    EXPECT_TRUE(StretchBlt(dst, 0, 0, w, h, src, 0, 0, source.width, source.height, rop));
    image.ReleaseDC();
    EXPECT_EQ(ReleaseDC(nullptr, src), 1);
}

std::vector<std::uint8_t> bitsOf(const CImage& image)
{
    BITMAP bm;
    GetObjectW(image, sizeof bm, &bm);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(bm.bmWidthBytes) * bm.bmHeight);
    GetBitmapBits(image, static_cast<LONG>(bytes.size()), bytes.data());
    return bytes;
}

} // namespace

TEST(GdiHalftone, MatchesAnExactAreaAverage)
{
    struct Case {
        int sw, sh, dw, dh;
    };
    const Case cases[] = {
        {192, 108, 128, 72},   // the host's usual 1.5 reduction
        {97, 61, 13, 7},       // large odd factors
        {50, 40, 33, 29},      // slight reduction, uneven
        {31, 17, 31, 17},      // same size
        {20, 10, 40, 20},      // the viewer's enlargement
        {13, 9, 47, 31},       // uneven enlargement
        {64, 48, 21, 96},      // shrink one way, grow the other
    };
    const BgrxPicture source = gditest::texturedPicture(192, 108);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
        BgrxPicture cut(c.sw, c.sh);
        for (int y = 0; y < c.sh; ++y)
            std::memcpy(cut.at(0, y), source.at(0, y), static_cast<std::size_t>(c.sw) * 4);
        CImage image;
        halftoneInto(cut, image, c.dw, c.dh, 32);
        const auto result = gditest::compare(pictureOf(image), gditest::areaAverageReference(cut, c.dw, c.dh));
        EXPECT_GE(result.psnr, 50.0);
        EXPECT_LE(result.maxError, 1);
    }
}

TEST(GdiHalftone, AveragesWhereThePlainModeSamples)
{
    // A checkerboard halved: the half-tone mode gives its mean, the plain mode one colour.
    BgrxPicture board(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const std::uint8_t v = ((x + y) % 2) ? 200 : 0;
            board.set(x, y, v, v, v);
        }
    HDC src = gditest::sourceContextOf(board);
    for (bool halftone : {true, false}) {
        CImage image;
        ASSERT_TRUE(image.Create(4, 4, 32));
        HDC dst = image.GetDC();
        if (halftone)
            SetStretchBltMode(dst, HALFTONE);
        EXPECT_TRUE(StretchBlt(dst, 0, 0, 4, 4, src, 0, 0, 8, 8, SRCCOPY));
        const COLORREF pixel = GetPixel(dst, 1, 2);
        image.ReleaseDC();
        if (halftone)
            EXPECT_EQ(pixel, RGB(100, 100, 100));
        else
            EXPECT_TRUE(pixel == RGB(200, 200, 200) || pixel == RGB(0, 0, 0)) << std::hex << pixel;
    }
    ReleaseDC(nullptr, src);
}

TEST(GdiConversion, ThirtyTwoToSixteenTakesTheTopFiveBits)
{
    struct Case {
        std::uint8_t r, g, b;
        std::uint16_t word;
    };
    const Case cases[] = {
        {0, 0, 0, 0x0000},       {255, 255, 255, 0x7FFF}, {255, 0, 0, 0x7C00}, {0, 255, 0, 0x03E0},
        {0, 0, 255, 0x001F},     {7, 7, 7, 0x0000},       {8, 8, 8, 0x0421},   {0x80, 0x40, 0x20, (16 << 10) | (8 << 5) | 4},
        {0xF8, 0x07, 0x0F, (31 << 10) | (0 << 5) | 1},
    };
    BgrxPicture row(static_cast<int>(std::size(cases)), 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        row.set(static_cast<int>(i), 0, cases[i].r, cases[i].g, cases[i].b);
        row.at(static_cast<int>(i), 0)[3] = 0xA5;   // the X byte never leaks into bit 15
    }
    CImage image;
    halftoneInto(row, image, row.width, 1, 16, SRCCOPY | CAPTUREBLT);
    const auto bytes = bitsOf(image);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(bytes[2 * i] | (bytes[2 * i + 1] << 8), cases[i].word) << i;
}

TEST(GdiConversion, ScaledSixteenBitPictureMatchesTheReferenceReducedToFiveBits)
{
    const BgrxPicture source = gditest::texturedPicture(120, 90, 3);
    CImage image;
    halftoneInto(source, image, 80, 60, 16);
    const BgrxPicture reference = gditest::areaAverageReference(source, 80, 60);
    const auto bytes = bitsOf(image);
    int off = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) {
            const std::uint8_t* p = reference.at(x, y);
            const int word = bytes[(y * 80 + x) * 2] | (bytes[(y * 80 + x) * 2 + 1] << 8);
            const int expected = ((p[2] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[0] >> 3);
            // A channel one step from a 5-bit boundary may round to either side.
            if (word != expected)
                ++off;
        }
    EXPECT_LE(off, 80 * 60 / 100);
}

TEST(GdiConversion, TwentyFourBitAndSixteenBitSourcesWidenExactly)
{
    CImage small;
    ASSERT_TRUE(small.Create(2, 1, 16));
    const std::uint16_t words[2] = {0x7FFF, (1 << 10) | (2 << 5) | 3};
    SetBitmapBits(small, 4, words);
    CImage wide;
    ASSERT_TRUE(wide.Create(2, 1, 24));
    HDC from = small.GetDC();
    HDC to = wide.GetDC();
    SetStretchBltMode(to, HALFTONE);
    EXPECT_TRUE(StretchBlt(to, 0, 0, 2, 1, from, 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(GetPixel(to, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(to, 1, 0), RGB(0x08, 0x10, 0x18));
    small.ReleaseDC();
    wide.ReleaseDC();
}

TEST(GdiSourceContext, UnavailablePixelsFailTheCopyAndLeaveTheDestination)
{
    const BgrxPicture source = gditest::texturedPicture(16, 16);
    int calls = 0;
    HDC src = gditest::sourceContextOf(source, false, &calls);
    CImage image;
    ASSERT_TRUE(image.Create(8, 8, 16));
    HDC dst = image.GetDC();
    HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
    RECT all{0, 0, 8, 8};
    FillRect(dst, &all, brush);
    SetStretchBltMode(dst, HALFTONE);
    EXPECT_FALSE(StretchBlt(dst, 0, 0, 8, 8, src, 0, 0, 16, 16, SRCCOPY));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(GetPixel(dst, 4, 4), RGB(0, 255, 0));
    image.ReleaseDC();
    DeleteSourceDC(src);
    DeleteObject(brush);
}

TEST(GdiSourceContext, SourceBeyondItsPixelsCountsAsBlack)
{
    BgrxPicture white(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            white.set(x, y, 255, 255, 255);
    HDC src = gditest::sourceContextOf(white);
    CImage image;
    ASSERT_TRUE(image.Create(4, 4, 32));
    HDC dst = image.GetDC();
    SetStretchBltMode(dst, HALFTONE);
    // The source rectangle is twice the picture's size: the picture fills the top-left quarter.
    EXPECT_TRUE(StretchBlt(dst, 0, 0, 4, 4, src, 0, 0, 8, 8, SRCCOPY));
    EXPECT_EQ(GetPixel(dst, 1, 1), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dst, 3, 1), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dst, 1, 3), RGB(0, 0, 0));
    // Half in: the average with black.
    EXPECT_TRUE(StretchBlt(dst, 0, 0, 1, 1, src, 3, 3, 2, 2, SRCCOPY));
    EXPECT_EQ(GetPixel(dst, 0, 0), RGB(64, 64, 64));
    // Far outside: black, and no reading beyond the picture.
    EXPECT_TRUE(StretchBlt(dst, 0, 0, 4, 4, src, -1000000, 5000000, 2000000000, 3, SRCCOPY));
    EXPECT_EQ(GetPixel(dst, 2, 2), RGB(0, 0, 0));
    image.ReleaseDC();
    ReleaseDC(nullptr, src);

    // Thousands of source pixels under each destination pixel, part of them missing.
    BgrxPicture wide(4000, 1);
    for (int x = 0; x < 4000; ++x)
        wide.set(x, 0, 255, 255, 255);
    HDC wideSrc = gditest::sourceContextOf(wide);
    CImage row;
    ASSERT_TRUE(row.Create(3, 1, 32));
    dst = row.GetDC();
    SetStretchBltMode(dst, HALFTONE);
    EXPECT_TRUE(StretchBlt(dst, 0, 0, 3, 1, wideSrc, -1000, 0, 6000, 1, SRCCOPY));
    for (int x : {0, 2}) {
        const int red = GetRValue(GetPixel(dst, x, 0));
        EXPECT_TRUE(red == 127 || red == 128) << x << ": " << red;   // half of it there
    }
    EXPECT_EQ(GetPixel(dst, 1, 0), RGB(255, 255, 255));
    row.ReleaseDC();
    ReleaseDC(nullptr, wideSrc);
}

TEST(GdiStretch, DestinationIsClippedToItsPixels)
{
    const BgrxPicture source = gditest::texturedPicture(30, 20);
    CImage whole;
    halftoneInto(source, whole, 60, 40, 32);
    // The same copy with its rectangle moved up and left by (10, 7), onto a smaller surface.
    CImage part;
    ASSERT_TRUE(part.Create(25, 20, 32));
    HDC src = gditest::sourceContextOf(source);
    HDC dst = part.GetDC();
    SetStretchBltMode(dst, HALFTONE);
    EXPECT_TRUE(StretchBlt(dst, -10, -7, 60, 40, src, 0, 0, 30, 20, SRCCOPY));
    part.ReleaseDC();
    const BgrxPicture a = pictureOf(whole);
    const BgrxPicture b = pictureOf(part);
    for (int y = 0; y < 20; ++y)
        ASSERT_EQ(std::memcmp(b.at(0, y), a.at(10, y + 7), 25 * 4), 0) << y;
    // Entirely outside: nothing to do, and nothing goes wrong.
    dst = part.GetDC();
    EXPECT_TRUE(StretchBlt(dst, 1000, 1000, 60, 40, src, 0, 0, 30, 20, SRCCOPY));
    EXPECT_TRUE(StretchBlt(dst, -2000000000, 0, 2000000000, 40, src, 0, 0, 30, 20, SRCCOPY));
    part.ReleaseDC();
    ReleaseDC(nullptr, src);
}

TEST(GdiStretch, CopyWithinOneSurfaceReadsTheOriginalPixels)
{
    const BgrxPicture source = gditest::texturedPicture(16, 16);
    CImage image;
    halftoneInto(source, image, 16, 16, 24);
    HDC dc = image.GetDC();
    SetStretchBltMode(dc, HALFTONE);
    // Shift right by 3 over itself: each pixel must come from the picture as it was.
    EXPECT_TRUE(StretchBlt(dc, 3, 0, 13, 16, dc, 0, 0, 13, 16, SRCCOPY));
    for (int y = 0; y < 16; ++y)
        for (int x = 3; x < 16; ++x) {
            const std::uint8_t* p = source.at(x - 3, y);
            ASSERT_EQ(GetPixel(dc, x, y), RGB(p[2], p[1], p[0])) << x << "," << y;
        }
    image.ReleaseDC();
}

TEST(GdiStretch, RefusesWhatItCannotDo)
{
    const BgrxPicture source = gditest::texturedPicture(8, 8);
    HDC src = gditest::sourceContextOf(source);
    CImage image;
    ASSERT_TRUE(image.Create(8, 8, 32));
    HDC dst = image.GetDC();
    HDC screen = GetDC(nullptr);
    EXPECT_FALSE(StretchBlt(dst, 0, 0, 8, 8, src, 0, 0, 8, 8, 0x00EE0086));   // SRCPAINT
    EXPECT_FALSE(StretchBlt(dst, 0, 0, 0, 8, src, 0, 0, 8, 8, SRCCOPY));
    EXPECT_FALSE(StretchBlt(dst, 0, 0, 8, 8, src, 0, 0, 8, -8, SRCCOPY));
    EXPECT_FALSE(StretchBlt(screen, 0, 0, 8, 8, src, 0, 0, 8, 8, SRCCOPY));   // no pixels
    EXPECT_FALSE(StretchBlt(dst, 0, 0, 8, 8, screen, 0, 0, 8, 8, SRCCOPY));
    EXPECT_FALSE(StretchBlt(nullptr, 0, 0, 8, 8, src, 0, 0, 8, 8, SRCCOPY));
    EXPECT_FALSE(StretchBlt(dst, 0, 0, 8, 8, reinterpret_cast<HDC>(&image), 0, 0, 8, 8, SRCCOPY));
    EXPECT_EQ(SetStretchBltMode(dst, 9), 0);
    EXPECT_EQ(GetStretchBltMode(dst), BLACKONWHITE);
    image.ReleaseDC();
    ReleaseDC(nullptr, screen);
    ReleaseDC(nullptr, src);
}
