// The drawing surface: an optional device-independent bitmap with width, height and depth,
// and a nestable drawing context.
#pragma once

#include "platform/core/Types.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiObject.h"

namespace plat {

class CImage {
public:
    CImage() = default;
    ~CImage();
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // A bitmap of width x height at 16, 24 or 32 bits a pixel, pixels black. Replaces the
    // present bitmap. FALSE, leaving the surface empty, for another depth, a side below 1
    // or sizes beyond the bitmap limits (Bitmap.h).
    BOOL Create(int width, int height, int bitsPerPixel);
    // Deletes the bitmap, if any. A context still given out keeps working without it until
    // its last ReleaseDC.
    void Destroy();

    bool IsNull() const { return bitmap_ == nullptr; }
    int GetWidth() const;
    int GetHeight() const;
    int GetBPP() const;
    // The first byte of the top row of pixels, and the bytes from one row to the next (rows
    // are top first, in the layout of the bitmap's depth, padded to 4 bytes). nullptr and 0
    // for an empty surface.
    void* GetBits();
    int GetPitch() const;

    // The first GetDC selects the bitmap into a memory context; nested calls return the same
    // context and count up. The ReleaseDC that brings the count back to 0 deselects the bitmap
    // and deletes the context. nullptr for an empty surface (and nothing is counted).
    HDC GetDC() const;
    void ReleaseDC() const;

    operator HBITMAP() const { return bitmap_; }

private:
    HBITMAP bitmap_ = nullptr;
    mutable HDC dc_ = nullptr;
    mutable int dcCount_ = 0;
    mutable HGDIOBJ dcPrevious_ = nullptr;
};

} // namespace plat
