/*
 * Hands Qt code the QImage behind a live, non-stock bitmap; stale, stock or brush handles give
 * nullptr.
 */
#include "platform/gdi/QtSurface.h"

#include "platform/gdi/GdiObjects.h"

namespace plat {

const QImage* ImageOfBitmap(HBITMAP handle)
{
    Bitmap* bitmap = liveBitmap(handle);
    return bitmap && !bitmap->stock ? &bitmap->image : nullptr;
}

const QImage* ImageOf(const CImage& image)
{
    return ImageOfBitmap(image);
}

} // namespace plat
