#include "Vistelle/DispImage.h"

#include "common/picture/PictureRows.h"
#include "platform/core/Debug.h"
#include "platform/gdi/Brush.h"
#include "platform/gdi/StretchBlt.h"
#include "platform/ui/PaintDC.h"

#include "platform/gdi/Bitmap.h"

#include <algorithm>
#include <cstring>

namespace hv::vistelle {

using namespace plat;

CDispImage::CDispImage() = default;

BOOL CDispImage::DestroyWindow()
{
    KillTimer(TIMER_POINTER_OUT);
    return CStatic::DestroyWindow();
}

BOOL CDispImage::PreTranslateMessage(MSG* msg)
{
    const char* line = nullptr;
    switch (msg->message) {
    case WM_KEYDOWN:
        line = "KEYDOWN\n";
        break;
    case WM_KEYUP:
        line = "KEYUP\n";
        break;
    case WM_SYSKEYDOWN:
        line = "SYSKEYDOWNP\n";
        break;
    case WM_SYSKEYUP:
        line = "SYSKEYUP\n";
        break;
    default:
        return CStatic::PreTranslateMessage(msg);
    }
    DebugPrintf("%s", line);
    if (listener)
        listener->notifyKeyEvent(msg->message, static_cast<std::uint32_t>(msg->wParam),
                                 static_cast<std::int32_t>(msg->lParam));
    // Handled with or without a listener: the key is neither translated nor dispatched here.
    return TRUE;
}

void CDispImage::clearPicture()
{
    picture_.Destroy();
    InvalidateRect(nullptr, TRUE);
}

void CDispImage::startChain()
{
    shownWindow_ = 0;
    paintedSize_ = PixelSize{};
    if (!picture_.IsNull())
        clearPicture();
}

void CDispImage::showPicture(std::uint32_t hwnd, const BITMAP& bitmap, std::span<const std::uint8_t> pixels,
                             const RECT& changed)
{
    RECT area = changed;
    const bool sameSurface = !picture_.IsNull() && picture_.GetWidth() == bitmap.bmWidth &&
                             picture_.GetHeight() == bitmap.bmHeight && picture_.GetBPP() == bitmap.bmBitsPixel &&
                             shownWindow_ == hwnd;
    if (!sameSurface) {
        picture_.Destroy();
        picture_.Create(bitmap.bmWidth, bitmap.bmHeight, bitmap.bmBitsPixel);
        SetBitmapBits(picture_, static_cast<DWORD>(pixels.size()), pixels.data());
        area = RECT{0, 0, bitmap.bmWidth, bitmap.bmHeight};
        // Another size paints elsewhere: until the next paint nothing maps onto it.
        paintedSize_ = PixelSize{};
    } else if (bitmap.bmBitsPixel == 32) {
        // 32-bit pixels take the drawing surface's own fourth byte on the way in.
        SetBitmapBits(picture_, static_cast<DWORD>(pixels.size()), pixels.data());
    } else {
        copyChangedRows(bitmap, pixels, area);
    }
    shownWindow_ = hwnd;
    // A picture of the same size is painted where the last one was: the painted size, and so
    // the mapping of clicks onto the remote window, stays.
    if (area.left < area.right && area.top < area.bottom)
        invalidatePictureArea(area);
}

void CDispImage::copyChangedRows(const BITMAP& bitmap, std::span<const std::uint8_t> pixels, const RECT& area)
{
    const std::size_t pixelBytes = static_cast<std::size_t>(bitmap.bmBitsPixel) / 8;
    auto* bits = static_cast<std::uint8_t*>(picture_.GetBits());
    const std::size_t pitch = static_cast<std::size_t>(picture_.GetPitch());
    const std::size_t rowBytes = static_cast<std::size_t>(bitmap.bmWidthBytes);
    if (static_cast<std::size_t>(std::max(bitmap.bmHeight, 0)) * rowBytes > pixels.size())
        return;
    forEachRowInside(area, bitmap.bmWidth, bitmap.bmHeight, [&](long y, long left, long right) {
        const std::size_t at = static_cast<std::size_t>(left) * pixelBytes;
        std::memcpy(bits + static_cast<std::size_t>(y) * pitch + at, pixels.data() + static_cast<std::size_t>(y) * rowBytes + at,
                    static_cast<std::size_t>(right - left) * pixelBytes);
    });
}

void CDispImage::invalidatePictureArea(const RECT& area)
{
    if (picture_.IsNull())
        return;
    RECT client;
    GetClientRect(&client);
    const long long iw = picture_.GetWidth();
    const long long ih = picture_.GetHeight();
    const PixelSize painted = fitPicture(picture_.GetWidth(), picture_.GetHeight(), client.right - client.left,
                                         client.bottom - client.top);
    // Painted pixel j averages the picture_ over [j * iw / pw, (j + 1) * iw / pw): it shows a
    // changed pixel of [left, right) exactly for j from left * pw / iw (rounded down) to
    // right * pw / iw (rounded up), excluded.
    const auto first = [](long long at, long long painted, long long size) { return at * painted / size; };
    const auto last = [](long long at, long long painted, long long size) { return (at * painted + size - 1) / size; };
    RECT dirty{static_cast<LONG>(std::clamp(first(area.left, painted.cx, iw), 0LL, (long long)painted.cx)),
               static_cast<LONG>(std::clamp(first(area.top, painted.cy, ih), 0LL, (long long)painted.cy)),
               static_cast<LONG>(std::clamp(last(area.right, painted.cx, iw), 0LL, (long long)painted.cx)),
               static_cast<LONG>(std::clamp(last(area.bottom, painted.cy, ih), 0LL, (long long)painted.cy))};
    if (dirty.left >= dirty.right || dirty.top >= dirty.bottom)
        return;
    dirty.left += client.left;
    dirty.right += client.left;
    dirty.top += client.top;
    dirty.bottom += client.top;
    InvalidateRect(&dirty, TRUE);
}

void CDispImage::OnPaint()
{
    CPaintDC dc(this);
    RECT client;
    GetClientRect(&client);
    const int clientWidth = client.right - client.left;
    const int clientHeight = client.bottom - client.top;
    HBRUSH background = CreateSolidBrush(backgroundColour);
    if (picture_.IsNull()) {
        dc.FillRect(&client, background);
        DeleteObject(background);
        return;
    }
    const int iw = picture_.GetWidth();
    const int ih = picture_.GetHeight();
    const PixelSize painted = fitPicture(iw, ih, clientWidth, clientHeight);
    dc.SetStretchBltMode(HALFTONE);
    HDC source = picture_.GetDC();
    dc.StretchBlt(client.left, client.top, painted.cx, painted.cy, source, 0, 0, iw, ih, SRCCOPY);
    picture_.ReleaseDC();
    paintedSize_ = painted;
    // The strip right of the picture_ (full height) and the strip below it (full width).
    if (painted.cx < clientWidth) {
        const RECT right{client.left + painted.cx, client.top, client.right, client.bottom};
        dc.FillRect(&right, background);
    }
    if (painted.cy < clientHeight) {
        const RECT below{client.left, client.top + painted.cy, client.right, client.bottom};
        dc.FillRect(&below, background);
    }
    DeleteObject(background);
}

bool CDispImage::onPicture(POINT point) const
{
    return point.x >= 0 && point.y >= 0 && point.x <= paintedSize_.cx && point.y <= paintedSize_.cy;
}

void CDispImage::OnMouseMove(UINT flags, POINT point)
{
    if (reporting() && onPicture(point)) {
        pointerInside = 1;
        listener->notifyMouseMove(point.x, point.y, paintedSize_.cx, paintedSize_.cy);
    }
    CStatic::OnMouseMove(flags, point);
}

void CDispImage::OnLButtonDown(UINT flags, POINT point)
{
    SetFocus();
    if (paintedSize_.cx > 0 && paintedSize_.cy > 0 && onPicture(point)) {
        DebugPrintf("CDispImage::OnLButtonDown() client pos:x=%d, y=%d\n", point.x, point.y);
        if (reporting())
            listener->notifyLButtonDown(point.x, point.y);
    }
    CStatic::OnLButtonDown(flags, point);
}

void CDispImage::OnLButtonUp(UINT flags, POINT point)
{
    if (paintedSize_.cx > 0 && paintedSize_.cy > 0 && onPicture(point)) {
        DebugPrintf("CDispImage::OnLButtonUp() client pos:x=%d, y=%d\n", point.x, point.y);
        if (reporting())
            listener->notifyLButtonUp(point.x, point.y);
    }
    CStatic::OnLButtonUp(flags, point);
}

void CDispImage::OnLButtonDblClk(UINT flags, POINT point)
{
    DebugPrintf("CDispImage::OnLButtonDblClk() client pos:x=%d, y=%d\n", point.x, point.y);
    if (reporting())
        listener->notifyLButtonDblClk(point.x, point.y);
    CStatic::OnLButtonDblClk(flags, point);
}

void CDispImage::OnRButtonDown(UINT flags, POINT point)
{
    SetFocus();
    if (paintedSize_.cx > 0 && paintedSize_.cy > 0 && onPicture(point)) {
        DebugPrintf("CDispImage::OnRButtonDown() client pos:x=%d, y=%d\n", point.x, point.y);
        if (reporting())
            listener->notifyRButtonDown(point.x, point.y);
    }
    CStatic::OnRButtonDown(flags, point);
}

void CDispImage::OnRButtonUp(UINT flags, POINT point)
{
    if (paintedSize_.cx > 0 && paintedSize_.cy > 0 && onPicture(point)) {
        DebugPrintf("CDispImage::OnRButtonUp() client pos:x=%d, y=%d\n", point.x, point.y);
        if (reporting())
            listener->notifyRButtonUp(point.x, point.y);
    }
    CStatic::OnRButtonUp(flags, point);
}

BOOL CDispImage::OnMouseWheel(UINT flags, short delta, POINT point)
{
    DebugPrintf("CDispImage::OnMouseWheel() nFlag=0x%08x, zDelta=%d, pt.x=%d, pt.y=%d \n", flags, delta, point.x,
                point.y);
    POINT client = point;
    ScreenToClient(&client);
    if (reporting())
        listener->notifyMouseWheel(flags, delta, client.x, client.y);
    return CStatic::OnMouseWheel(flags, delta, point);
}

void CDispImage::OnTimer(UINT_PTR id)
{
    if (id == TIMER_POINTER_OUT)
        pollPointerOut();
}

void CDispImage::pollPointerOut()
{
    if (!pointerInside)
        return;
    RECT shown;
    GetWindowRect(&shown);
    shown.right = shown.left + paintedSize_.cx;
    shown.bottom = shown.top + paintedSize_.cy;
    POINT cursor;
    GetCursorPos(&cursor);
    if (PtInRect(&shown, cursor))
        return;
    pointerInside = 0;
    if (listener)
        listener->notifyMouseMove(0, 0, 0, 0);
    DebugPrintf("MOUSE OUT!\n");
}

void CDispImage::OnSetFocus(CWnd* oldWnd)
{
    CStatic::OnSetFocus(oldWnd);
    if (listener)
        listener->notifyFocus(1);
}

void CDispImage::OnKillFocus(CWnd* newWnd)
{
    CStatic::OnKillFocus(newWnd);
    if (listener)
        listener->notifyFocus(0);
}

} // namespace hv::vistelle
