// Plain rectangle arithmetic in screen coordinates.
#pragma once

#include "platform/core/Types.h"

namespace plat {

// The common part of two rectangles into *dst (all zero and FALSE when there is none).
BOOL IntersectRect(RECT* dst, const RECT* a, const RECT* b);
BOOL EqualRect(const RECT* a, const RECT* b);

} // namespace plat
