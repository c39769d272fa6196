// Solid brushes and rectangle fills.
#pragma once

#include "platform/core/Types.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiObject.h"

namespace plat {

HBRUSH CreateSolidBrush(COLORREF color);

// Fills rect (right and bottom edges excluded), clipped to the context's pixels, with the
// brush's colour. Nonzero on success; 0 for a bad context or brush, or a context that has
// no pixels to draw into.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);

} // namespace plat
