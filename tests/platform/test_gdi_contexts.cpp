// Drawing contexts: the surface's nestable context, memory and source contexts, brushes,
// fills and contexts over a caller's QImage.
#include "platform/gdi/Bitmap.h"
#include "platform/gdi/Brush.h"
#include "platform/gdi/CImage.h"
#include "platform/gdi/QtSurface.h"
#include "platform/gdi/StretchBlt.h"
#include "tests/platform/GdiTestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace plat;

TEST(GdiSurfaceContext, NestedGetDcSharesOneContextAndOnlyTheLastReleaseDeselects)
{
    CImage image;
    ASSERT_TRUE(image.Create(4, 4, 32));
    HDC outer = image.GetDC();
    ASSERT_NE(outer, nullptr);
    HDC inner = image.GetDC();
    EXPECT_EQ(inner, outer);
    EXPECT_FALSE(DeleteObject(image));   // selected: refused

    image.ReleaseDC();
    // Still selected: the context draws into the bitmap.
    EXPECT_FALSE(DeleteObject(image));
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    RECT all{0, 0, 4, 4};
    EXPECT_NE(FillRect(outer, &all, brush), 0);

    image.ReleaseDC();
    // Deselected and the context ended: it is refused from now on.
    EXPECT_EQ(FillRect(outer, &all, brush), 0);
    image.ReleaseDC();   // one release too many is ignored

    HDC again = image.GetDC();
    EXPECT_EQ(GetPixel(again, 3, 3), RGB(1, 2, 3));
    image.ReleaseDC();
    DeleteObject(brush);
}

TEST(GdiSurfaceContext, DestroyWhileTheContextIsOutLeavesAHarmlessContext)
{
    CImage image;
    ASSERT_TRUE(image.Create(4, 4, 16));
    HDC dc = image.GetDC();
    image.Destroy();
    EXPECT_TRUE(image.IsNull());
    HBRUSH brush = CreateSolidBrush(RGB(255, 255, 255));
    RECT all{0, 0, 4, 4};
    EXPECT_EQ(FillRect(dc, &all, brush), 0);   // nothing to draw into any more
    ASSERT_TRUE(image.Create(2, 2, 24));       // the context given out draws into the new bitmap
    EXPECT_NE(FillRect(dc, &all, brush), 0);
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 255, 255));
    image.ReleaseDC();
    EXPECT_EQ(FillRect(dc, &all, brush), 0);   // the context ended with its last release
    DeleteObject(brush);
}

TEST(GdiMemoryContext, SelectObjectSwapsBitmapsAndKeepsOneContextPerBitmap)
{
    HDC first = CreateCompatibleDC(nullptr);
    HDC second = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(first, 8, 8);
    HGDIOBJ stock = SelectObject(first, bitmap);
    ASSERT_NE(stock, nullptr);
    EXPECT_EQ(SelectObject(second, bitmap), nullptr);   // already in the first context
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_EQ(SelectObject(first, stock), static_cast<HGDIOBJ>(bitmap));
    EXPECT_EQ(SelectObject(second, bitmap), stock);
    EXPECT_TRUE(DeleteDC(second));                       // deselects, does not delete
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteDC(first));
    EXPECT_FALSE(DeleteDC(first));
}

TEST(GdiFill, FillsTheClippedRectangleWithoutItsRightAndBottomEdges)
{
    CImage image;
    ASSERT_TRUE(image.Create(6, 5, 24));
    HDC dc = image.GetDC();
    HBRUSH grey = CreateSolidBrush(RGB(100, 100, 100));
    RECT r{-3, 2, 4, 99};   // reaches past the left and bottom sides
    EXPECT_NE(FillRect(dc, &r, grey), 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(GetPixel(dc, x, y), (x < 4 && y >= 2) ? RGB(100, 100, 100) : RGB(0, 0, 0)) << x << "," << y;
    RECT empty{3, 3, 3, 9};
    EXPECT_NE(FillRect(dc, &empty, grey), 0);
    EXPECT_EQ(FillRect(dc, nullptr, grey), 0);
    EXPECT_EQ(FillRect(dc, &r, nullptr), 0);
    EXPECT_EQ(GetPixel(dc, 6, 0), CLR_INVALID);
    image.ReleaseDC();
    EXPECT_TRUE(DeleteObject(grey));
    EXPECT_EQ(FillRect(dc, &r, grey), 0);
}

TEST(GdiFill, DisplayContextHasNoPixelsToDrawInto)
{
    HDC screen = GetDC(nullptr);
    HBRUSH brush = CreateSolidBrush(0);
    RECT r{0, 0, 1, 1};
    EXPECT_EQ(FillRect(screen, &r, brush), 0);
    EXPECT_EQ(DeleteDC(screen), FALSE);   // released to its window, not deleted
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 0);
    DeleteObject(brush);
}

TEST(GdiImageContext, PaintsASurfaceOntoACallersImage)
{
    // What a view's paint does: the background, then the picture scaled onto it.
    QImage canvas(40, 30, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    HDC paint = CreateImageDC(&canvas);
    ASSERT_NE(paint, nullptr);
    HBRUSH background = CreateSolidBrush(RGB(100, 100, 100));
    RECT all{0, 0, 40, 30};
    FillRect(paint, &all, background);

    CImage picture;
    ASSERT_TRUE(picture.Create(2, 1, 16));
    HDC pictureDc = picture.GetDC();
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT left{0, 0, 1, 1};
    FillRect(pictureDc, &left, red);
    SetStretchBltMode(paint, HALFTONE);
    EXPECT_TRUE(StretchBlt(paint, 0, 0, 20, 10, pictureDc, 0, 0, 2, 1, SRCCOPY));
    picture.ReleaseDC();

    EXPECT_EQ(canvas.pixel(0, 0), 0xFFFF0000u);    // opaque red
    EXPECT_EQ(canvas.pixel(15, 5), 0xFF000000u);   // opaque black
    EXPECT_EQ(canvas.pixel(25, 5), 0xFF646464u);   // background beside the picture
    EXPECT_EQ(canvas.pixel(5, 20), 0xFF646464u);   // and below it
    HDC check = picture.GetDC();
    EXPECT_EQ(GetPixel(check, 0, 0), RGB(255, 0, 0));   // the picture itself is unchanged
    picture.ReleaseDC();
    EXPECT_TRUE(DeleteDC(paint));
    DeleteObject(background);
    DeleteObject(red);

    QImage indexed(4, 4, QImage::Format_Indexed8);
    EXPECT_EQ(CreateImageDC(&indexed), nullptr);
}
