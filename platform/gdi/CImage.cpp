/*
 * Manages one bitmap together with a memory context that draws into it and is created only when
 * first asked for. GetDC makes the context on its first call and counts nested calls, and
 * ReleaseDC deletes it when the count returns to 0. Create and Destroy can swap the bitmap while a
 * context is still out. dcPrevious_ keeps the object to reselect before the bitmap is deleted,
 * because a bitmap still selected into a context cannot be deleted.
 */
#include "platform/gdi/CImage.h"

#include "platform/gdi/GdiObjects.h"

namespace plat {

CImage::~CImage()
{
    // Destroy runs first so the bitmap is deselected and deleted. The context is then deleted even
    // if ReleaseDC calls are still owed, and the count is reset so no later ReleaseDC touches it.
    Destroy();
    if (dc_) {
        DeleteDC(dc_);
        dc_ = nullptr;
        dcCount_ = 0;
    }
}

BOOL CImage::Create(int width, int height, int bitsPerPixel)
{
    Destroy();
    bitmap_ = makeBitmap(width, height, bitsPerPixel);
    if (!bitmap_)
        return FALSE;
    // A context still given out from before draws into the new bitmap.
    if (dc_)
        dcPrevious_ = SelectObject(dc_, bitmap_);
    return TRUE;
}

void CImage::Destroy()
{
    if (!bitmap_)
        return;
    if (dc_) {
        SelectObject(dc_, dcPrevious_);
        dcPrevious_ = nullptr;
    }
    DeleteObject(bitmap_);
    bitmap_ = nullptr;
}

int CImage::GetWidth() const
{
    return bitmap_ ? static_cast<const Bitmap*>(bitmap_)->image.width() : 0;
}

int CImage::GetHeight() const
{
    return bitmap_ ? static_cast<const Bitmap*>(bitmap_)->image.height() : 0;
}

int CImage::GetBPP() const
{
    return bitmap_ ? static_cast<const Bitmap*>(bitmap_)->bitsPerPixel : 0;
}

void* CImage::GetBits()
{
    return bitmap_ ? static_cast<Bitmap*>(bitmap_)->image.bits() : nullptr;
}

int CImage::GetPitch() const
{
    return bitmap_ ? static_cast<int>(static_cast<const Bitmap*>(bitmap_)->image.bytesPerLine()) : 0;
}

HDC CImage::GetDC() const
{
    if (!bitmap_)
        return nullptr;
    if (dcCount_ == 0) {
        dc_ = CreateCompatibleDC(nullptr);
        dcPrevious_ = SelectObject(dc_, bitmap_);
    }
    ++dcCount_;
    return dc_;
}

void CImage::ReleaseDC() const
{
    if (dcCount_ == 0)
        return;
    if (--dcCount_ > 0)
        return;
    // After Destroy, dcPrevious_ is nullptr and nothing is reselected. DeleteDC still deselects
    // whatever the context holds.
    if (bitmap_ && dcPrevious_)
        SelectObject(dc_, dcPrevious_);
    DeleteDC(dc_);
    dc_ = nullptr;
    dcPrevious_ = nullptr;
}

} // namespace plat
