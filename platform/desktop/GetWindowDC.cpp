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

} // namespace plat::desk
