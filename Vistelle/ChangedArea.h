// Where a difference picture changes anything: the smallest rectangle of pixels that holds
// every non-zero byte, so that only that part of the view needs painting again.
#pragma once

#include "platform/core/Types.h"

#include <cstddef>
#include <cstdint>

namespace hv::vistelle {

// The pixel array of `height` rows of `rowBytes` bytes each, at `bitsPerPixel` (8 or more).
// Returns the rectangle (right and bottom excluded) of the pixels that have a non-zero byte;
// an empty rectangle (all zero) when nothing changes.
plat::RECT changedArea(const std::uint8_t* difference, std::size_t rowBytes, std::size_t height, int bitsPerPixel);

} // namespace hv::vistelle
