/*
 * Both contexts wrap a pixel source from the active backend in a source context, which takes
 * ownership of it.
 */
#include "platform/desktop/GetWindowDC.h"

#include "platform/desktop/DesktopBackend.h"

namespace plat::desk {

HDC GetWindowDC(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    std::unique_ptr<PixelSource> source = desktop().windowPixels(hwnd);
    return source ? CreateSourceDC(std::move(source)) : nullptr;
}

HDC GetWindowPartDC(HWND hwnd, RECT& part, int& wholeWidth, int& wholeHeight)
{
    // An empty or inverted part is refused before the backend is asked; part and the two sizes are
    // written only on success.
    if (!hwnd || part.right <= part.left || part.bottom <= part.top)
        return nullptr;
    PartPixels read;
    if (!desktop().windowPartPixels(hwnd, part, read) || !read.source)
        return nullptr;
    part = read.rect;
    wholeWidth = read.wholeWidth;
    wholeHeight = read.wholeHeight;
    return CreateSourceDC(std::move(read.source));
}

} // namespace plat::desk
