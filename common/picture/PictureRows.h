// The rows of a rectangle inside a picture, for code that walks an area of a pixel array row
// by row: each row's span is clamped to the picture, so no caller reads or writes outside it.
#pragma once

#include "platform/core/Types.h"

#include <algorithm>

namespace hv {

// Calls f(y, left, right) for each row y of `area` that lies inside a picture of width x
// height pixels, with left and right (excluded) clamped to the picture and left <= right.
// Nothing is called for an area outside the picture.
template <typename F>
void forEachRowInside(const plat::RECT& area, long width, long height, F&& f)
{
    const long left = std::clamp<long>(area.left, 0, std::max(width, 0L));
    const long right = std::clamp<long>(area.right, left, std::max(width, 0L));
    const long bottom = std::min<long>(area.bottom, height);
    for (long y = std::max<long>(area.top, 0); y < bottom; ++y)
        f(y, left, right);
}

} // namespace hv
