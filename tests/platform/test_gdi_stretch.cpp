// StretchBlt: half-tone scaling against an exact area average, the half-tone kernels against
// the portable one, the conversions to each destination depth, source contexts, clipping and
// refusals.
#include "platform/gdi/AreaAverageScaler.h"
#include "platform/gdi/Bitmap.h"
#include "platform/gdi/Brush.h"
#include "platform/gdi/CImage.h"
#include "platform/gdi/StretchBlt.h"
#include "tests/platform/GdiTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

using namespace plat;
using gditest::BgrxPicture;

namespace {

// A 32-bit surface's pixels as a picture.
BgrxPicture pictureOf(const CImage& image)
{
    // The picture holds 4 bytes per pixel with no row padding, which matches only a 32-bit
    // surface; 32-bit rows are always even.
    BgrxPicture out(image.GetWidth(), image.GetHeight());
    EXPECT_EQ(image.GetBPP(), 32);
    GetBitmapBits(image, static_cast<LONG>(out.bytes.size()), out.bytes.data());
    return out;
}

// Half-tone copy of the whole picture onto a new surface of w x h at bpp.
void halftoneInto(const BgrxPicture& source, CImage& image, int w, int h, int bpp, DWORD rop = SRCCOPY)
{
    // Order matters: create the surface, then take both contexts, set the mode, copy, and release
    // both.
    ASSERT_TRUE(image.Create(w, h, bpp));
    HDC src = gditest::sourceContextOf(source);
    HDC dst = image.GetDC();
    // SetStretchBltMode returns the previous mode, so this also proves that a fresh context starts
    // in BLACKONWHITE.
    EXPECT_EQ(SetStretchBltMode(dst, HALFTONE), BLACKONWHITE);
    EXPECT_TRUE(StretchBlt(dst, 0, 0, w, h, src, 0, 0, source.width, source.height, rop));
    image.ReleaseDC();
    EXPECT_EQ(ReleaseDC(nullptr, src), 1);
}

// Returns the raw pixel array. Callers index 16-bit words as 2 * i or (y * width + x) * 2, which
// works because 16-bit rows of even width carry no padding.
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
    // Each case cuts the top-left sw x sh from one 192 x 108 texture and scales it onto dw x dh.
    // It must stay within PSNR 50 dB and one step per channel of the exact area average.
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
        // Rows are copied one at a time because the cut's rows are narrower than the source's.
        for (int y = 0; y < c.sh; ++y)
            std::memcpy(cut.at(0, y), source.at(0, y), static_cast<std::size_t>(c.sw) * 4);
        CImage image;
        halftoneInto(cut, image, c.dw, c.dh, 32);
        const auto result = gditest::compare(pictureOf(image), gditest::areaAverageReference(cut, c.dw, c.dh));
        EXPECT_GE(result.psnr, 50.0);
        EXPECT_LE(result.maxError, 1);
    }
}

namespace {

// The destination's bytes after a half-tone scale with one kernel: a plane of w x h in the
// layout, its rows padded and followed by a margin, all filled with 0xA5 first, so that a
// write outside the visible pixels shows as a difference too.
std::vector<std::uint8_t> scaledWith(ScalerKernel kernel, const BgrxPicture& picture, const Span2D& srcRect, int w, int h,
                                     PixelLayout layout, const Span2D& dstRect)
{
    // Adding 13 to the stride makes rows start at odd offsets, and 64 bytes follow the plane. A
    // kernel that writes past the clipped pixels, into padding or the margin, changes the 0xA5
    // there.
    const int stride = w * bytesPerPixel(layout) + 13;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stride) * h + 64, 0xA5);
    PixelPlane plane{bytes.data(), w, h, stride, layout};
    // The source rows are packed tightly, at width * 4 bytes each.
    const BgrxPixels source{picture.bytes.data(), picture.width, picture.height, picture.width * 4};
    scaleAreaAverage(source, srcRect, plane, dstRect, kernel);
    return bytes;
}

// Where two results first differ, as plane coordinates, or "" when they are equal.
std::string firstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int stride)
{
    // Turns the first differing byte index into a column byte and a row by dividing by the stride.
    // Both buffers come from scaledWith with the same arguments, so they are the same size.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return "byte " + std::to_string(i % stride) + " of row " + std::to_string(i / stride) + ": " +
                   std::to_string(a[i]) + " against " + std::to_string(b[i]);
    return a.size() == b.size() ? "" : "sizes differ";
}

} // namespace

TEST(GdiHalftoneKernels, VectorKernelsGiveThePortableKernelsPixels)
{
    struct Case {
        const char* what;
        int pictureW, pictureH;
        Span2D src;
        int planeW, planeH;
        Span2D dst;
    };
    // Cases include scales of 3:2 and 1:1 on each axis, enlargements, long rows, source rectangles
    // partly or far outside the picture (with coordinates near the int limits), and destinations
    // clipped on every side.
    const Case cases[] = {
        {"3:2", 192, 108, {0, 0, 192, 108}, 128, 72, {0, 0, 128, 72}},
        {"the host's frame", 1920, 1080, {0, 0, 1920, 1080}, 1280, 720, {0, 0, 1280, 720}},
        {"same size", 64, 48, {0, 0, 64, 48}, 64, 48, {0, 0, 64, 48}},
        {"same size, moved and clipped", 37, 20, {3, 2, 30, 15}, 25, 14, {-4, 1, 30, 15}},
        {"1:1 across, 3:2 down", 64, 48, {0, 0, 64, 48}, 64, 32, {0, 0, 64, 32}},
        {"1:1 down, 3:2 across", 66, 9, {0, 0, 66, 9}, 44, 9, {0, 0, 44, 9}},
        {"the viewer's 1.25 enlargement", 64, 36, {0, 0, 64, 36}, 80, 45, {0, 0, 80, 45}},
        {"uneven enlargement", 13, 9, {0, 0, 13, 9}, 47, 31, {0, 0, 47, 31}},
        {"large odd factors", 97, 61, {0, 0, 97, 61}, 13, 7, {0, 0, 13, 7}},
        {"16 outputs just within 64 columns", 250, 5, {0, 0, 250, 5}, 64, 3, {0, 0, 64, 3}},
        {"16 outputs over 65 columns", 257, 5, {0, 0, 257, 5}, 64, 3, {0, 0, 64, 3}},
        {"75:1", 300, 7, {0, 0, 300, 7}, 4, 3, {0, 0, 4, 3}},
        {"long row with a partial last group", 1000, 5, {0, 0, 1000, 5}, 333, 2, {0, 0, 333, 2}},
        {"one pixel to many", 1, 1, {0, 0, 1, 1}, 3, 5, {0, 0, 3, 5}},
        {"to one column", 3, 9, {0, 0, 3, 9}, 1, 2, {0, 0, 1, 2}},
        {"two columns to three", 2, 5, {0, 0, 2, 5}, 3, 3, {0, 0, 3, 3}},
        {"seven to two", 7, 3, {0, 0, 7, 3}, 2, 1, {0, 0, 2, 1}},
        {"one column down", 1, 40, {0, 0, 1, 40}, 1, 7, {0, 0, 1, 7}},
        {"inner source rectangle", 64, 48, {13, 7, 33, 21}, 22, 14, {0, 0, 22, 14}},
        {"source partly outside", 30, 20, {-5, -3, 40, 30}, 17, 13, {0, 0, 17, 13}},
        {"left outputs without source", 40, 10, {-40, 0, 80, 10}, 37, 5, {0, 0, 37, 5}},
        {"source far outside", 16, 16, {-1000000, 5, 2000000000, 3}, 4, 4, {0, 0, 4, 4}},
        {"thousands of columns, part missing", 4000, 1, {-1000, 0, 6000, 1}, 3, 1, {0, 0, 3, 1}},
        {"clipped left and top", 30, 20, {0, 0, 30, 20}, 45, 30, {-7, -4, 60, 40}},
        {"clipped right and bottom", 50, 40, {5, 5, 40, 30}, 33, 28, {10, 5, 50, 50}},
    };

    // Only the vector kernels this CPU can run are compared. The assert makes sure at least one
    // is, so the test cannot pass by comparing nothing.
    std::vector<ScalerKernel> kernels;
    for (ScalerKernel kernel : {ScalerKernel::Sse2, ScalerKernel::Avx2, ScalerKernel::Avx512})
        if (scalerKernelAvailable(kernel))
            kernels.push_back(kernel);
    ASSERT_FALSE(kernels.empty());

    // The fixed seed 5 gives the same noise on every run, so a failure repeats.
    std::mt19937 random(5);
    for (const Case& c : cases) {
        // Noise in all four bytes (the X byte must never matter), smooth gradients with edges,
        // and hard full-range stripes (the largest sums).
        BgrxPicture noise(c.pictureW, c.pictureH);
        for (std::uint8_t& byte : noise.bytes)
            byte = static_cast<std::uint8_t>(random());
        BgrxPicture stripes(c.pictureW, c.pictureH);
        for (int y = 0; y < c.pictureH; ++y)
            for (int x = 0; x < c.pictureW; ++x)
                stripes.set(x, y, (x + y) % 3 ? 255 : 0, x % 2 ? 255 : 0, (x / 2 + y / 3) % 2 ? 255 : 0);
        const BgrxPicture pictures[] = {noise, gditest::texturedPicture(c.pictureW, c.pictureH), stripes};

        for (const BgrxPicture& picture : pictures)
            for (PixelLayout layout : {PixelLayout::Bgrx32, PixelLayout::Bgr24, PixelLayout::Xrgb1555}) {
                // The portable kernel's whole buffer, padding and margin included, is the
                // reference each vector kernel must match byte for byte.
                const auto expected = scaledWith(ScalerKernel::Portable, picture, c.src, c.planeW, c.planeH, layout, c.dst);
                for (ScalerKernel kernel : kernels) {
                    const auto result = scaledWith(kernel, picture, c.src, c.planeW, c.planeH, layout, c.dst);
                    // ASSERT stops at the first kernel that differs. The message names the case,
                    // the picture's index in pictures, the depth and the kernel.
                    ASSERT_EQ(firstDifference(result, expected, c.planeW * bytesPerPixel(layout) + 13), "")
                        << c.what << ", picture " << (&picture - pictures) << ", " << bytesPerPixel(layout) * 8
                        << " bits, kernel " << static_cast<int>(kernel);
                }
            }
    }
}

TEST(GdiHalftone, AveragesWhereThePlainModeSamples)
{
    // A checkerboard halved: the half-tone mode gives its mean, the plain mode one colour.
    BgrxPicture board(8, 8);
    // Values 0 and 200 alternate, so every 2x2 block holds two of each and averages to 100.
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
        // Destination pixel (1, 2) covers source columns 2..3 and rows 4..5.
        const COLORREF pixel = GetPixel(dst, 1, 2);
        image.ReleaseDC();
        // The plain mode picks a single source pixel, so either colour of the board passes.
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
    // Each channel keeps value >> 3. 7 drops to 0 while 8 gives 1 in every channel, 0x421. 0x80,
    // 0x40, 0x20 give 16, 8, 4. 0xF8, 0x07, 0x0F give 31, 0, 1.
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
    // The size is the same, so each output pixel is its own source pixel. SRCCOPY combined with
    // CAPTUREBLT is still accepted as a copy.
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
    // Each 16-bit word is compared with the reference reduced to its top five bits. At most 1% of
    // the pixels, 4800 / 100 = 48, may land one step away.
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
    // 0x7FFF is 31 in every channel. The second word holds red 1, green 2, blue 3.
    const std::uint16_t words[2] = {0x7FFF, (1 << 10) | (2 << 5) | 3};
    // Four bytes are the whole 2x1 pixel array, two words with no padding.
    SetBitmapBits(small, 4, words);
    CImage wide;
    ASSERT_TRUE(wide.Create(2, 1, 24));
    HDC from = small.GetDC();
    HDC to = wide.GetDC();
    SetStretchBltMode(to, HALFTONE);
    EXPECT_TRUE(StretchBlt(to, 0, 0, 2, 1, from, 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(GetPixel(to, 0, 0), RGB(255, 255, 255));
    // Small values widen to v * 8 (1, 2, 3 become 0x08, 0x10, 0x18), while 31 reaches 255, so full
    // intensity stays full.
    EXPECT_EQ(GetPixel(to, 1, 0), RGB(0x08, 0x10, 0x18));
    small.ReleaseDC();
    wide.ReleaseDC();
}

TEST(GdiSourceContext, UnavailablePixelsFailTheCopyAndLeaveTheDestination)
{
    const BgrxPicture source = gditest::texturedPicture(16, 16);
    int calls = 0;
    // This source context cannot supply its pixels; calls counts how often they were requested.
    HDC src = gditest::sourceContextOf(source, false, &calls);
    CImage image;
    ASSERT_TRUE(image.Create(8, 8, 16));
    HDC dst = image.GetDC();
    HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
    RECT all{0, 0, 8, 8};
    FillRect(dst, &all, brush);
    SetStretchBltMode(dst, HALFTONE);
    // The copy fails after asking once, and the green fill underneath is untouched.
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
    // Destination pixel 3 covers source columns 6..7, outside the 4x4 picture, so it is black.
    EXPECT_EQ(GetPixel(dst, 3, 1), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dst, 1, 3), RGB(0, 0, 0));
    // Half in: the average with black.
    EXPECT_TRUE(StretchBlt(dst, 0, 0, 1, 1, src, 3, 3, 2, 2, SRCCOPY));
    // Source 3..4 on both axes contains only pixel (3, 3), one of four. 255 / 4 = 63.75 comes out
    // as 64.
    EXPECT_EQ(GetPixel(dst, 0, 0), RGB(64, 64, 64));
    // Far outside: black, and no reading beyond the picture.
    EXPECT_TRUE(StretchBlt(dst, 0, 0, 4, 4, src, -1000000, 5000000, 2000000000, 3, SRCCOPY));
    // Rows from 5000000 on lie below the picture's four rows, so nothing is inside, even though
    // the columns span past 0.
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
    // Source columns -1000..5000 give each of the three outputs 2000 columns. The first has
    // -1000..1000, half inside; the middle has 1000..3000, all inside; the last has 3000..5000,
    // half inside. 255 / 2 = 127.5 may round either way.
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
    // This is the full 2x enlargement of 30 x 20 onto 60 x 40, used as the reference.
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
    // Row y of the 25-wide part must equal the whole result's row y + 7 from column 10, compared
    // as 25 * 4 bytes.
    for (int y = 0; y < 20; ++y)
        ASSERT_EQ(std::memcmp(b.at(0, y), a.at(10, y + 7), 25 * 4), 0) << y;
    // Entirely outside: nothing to do, and nothing goes wrong.
    dst = part.GetDC();
    // Destinations wholly outside return TRUE and write nothing.
    EXPECT_TRUE(StretchBlt(dst, 1000, 1000, 60, 40, src, 0, 0, 30, 20, SRCCOPY));
    // The second one runs from -2000000000 to an exclusive end of 0, so no column is visible and
    // the end still fits in an int.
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
    // If the copy read pixels it had already overwritten, column x would pick up data shifted
    // twice or more. Comparing against the source at x - 3 catches that.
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
    // A zero destination width and a negative source height are refused.
    EXPECT_FALSE(StretchBlt(dst, 0, 0, 0, 8, src, 0, 0, 8, 8, SRCCOPY));
    EXPECT_FALSE(StretchBlt(dst, 0, 0, 8, 8, src, 0, 0, 8, -8, SRCCOPY));
    // The display context has no pixels, so it is refused as either destination or source.
    EXPECT_FALSE(StretchBlt(screen, 0, 0, 8, 8, src, 0, 0, 8, 8, SRCCOPY));   // no pixels
    EXPECT_FALSE(StretchBlt(dst, 0, 0, 8, 8, screen, 0, 0, 8, 8, SRCCOPY));
    EXPECT_FALSE(StretchBlt(nullptr, 0, 0, 8, 8, src, 0, 0, 8, 8, SRCCOPY));
    // A pointer that is not a context is refused rather than followed.
    EXPECT_FALSE(StretchBlt(dst, 0, 0, 8, 8, reinterpret_cast<HDC>(&image), 0, 0, 8, 8, SRCCOPY));
    // An unknown mode value returns 0, and the context's mode stays unchanged.
    EXPECT_EQ(SetStretchBltMode(dst, 9), 0);
    EXPECT_EQ(SetStretchBltMode(dst, HALFTONE), BLACKONWHITE);   // the refused mode left it as it was
    image.ReleaseDC();
    ReleaseDC(nullptr, screen);
    ReleaseDC(nullptr, src);
}
