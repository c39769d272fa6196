// The glass frame helpers of both main windows. This platform has no desktop composition:
// composition reads as off, so the main windows keep their normal frame and colours.
#pragma once

#include "platform/core/Types.h"

#include <cstdint>

namespace hv {

// How far the frame reaches into the client area: four 32-bit widths.
struct MARGINS {
    std::int32_t cxLeftWidth = 0;
    std::int32_t cxRightWidth = 0;
    std::int32_t cyTopHeight = 0;
    std::int32_t cyBottomHeight = 0;
    friend bool operator==(const MARGINS&, const MARGINS&) = default;
};
static_assert(sizeof(MARGINS) == 16);

// Sets *enabled (when given) to 0 and returns -1: no composition to ask.
int isCompositionEnabled(plat::BOOL* enabled);
// -1: there is no frame to extend.
int extendFrameIntoClient(plat::HWND window, const MARGINS* margins);

// The margins that put the glass edge on the child window: from the window's client
// rectangle and its client origin on the screen, and the child's rectangle on the screen.
MARGINS computeGlassMargins(const plat::RECT& clientRect, const plat::POINT& clientOrigin, const plat::RECT& childScreenRect);
// The same for two live windows of ours; all zero when either handle names none.
void computeGlassMargins(plat::HWND window, MARGINS* margins, plat::HWND child);

} // namespace hv
