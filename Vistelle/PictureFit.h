// The one scaling rule of the viewer: the largest size with a picture's aspect ratio that fits
// a box, anchored at the box's top-left corner. The view paints pictures by it, and the image
// request asks for pictures by it, so that a picture asked for a view is shown at its own size.
#pragma once

#include <cstdint>

namespace hv::vistelle {

struct PixelSize {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// With sx = boxWidth / width and sy = boxHeight / height in floating point: (trunc(width * sy),
// boxHeight) when sy <= sx, otherwise (boxWidth, trunc(height * sx)). (0, 0) when the picture
// has no area.
PixelSize fitPicture(std::int32_t width, std::int32_t height, std::int32_t boxWidth, std::int32_t boxHeight);

} // namespace hv::vistelle
