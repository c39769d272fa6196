// Copies of a window, or of the whole desktop, scaled into a drawing surface of the size
// and depth a picture request names.
#pragma once

#include "platform/core/Types.h"
#include "platform/gdi/CImage.h"

namespace hv::hostara {

// Where a capture spent its time, for measurements: reading the pixels from the display, and
// half-toning them into the surface.
struct CaptureTimes {
    double readSeconds = 0;
    double scaleSeconds = 0;
};

// The desktop's rectangle into capturedRect and its picture, layered windows included,
// into surface. Returns 1.
int captureDesktop(plat::CImage& surface, plat::RECT& capturedRect, CaptureTimes* times = nullptr);
// The target's outer rectangle into capturedRect and its picture into surface. A minimised
// window is shown, fully transparent and off the screen, for the copy and minimised again
// with its placement and layering as they were. 0, with nothing touched, when the target
// names no window. With times, the pixels are read before the copy so that the two are timed
// apart.
int captureWindow(plat::HWND target, plat::CImage& surface, plat::RECT& capturedRect, CaptureTimes* times = nullptr);

} // namespace hv::hostara
