// Absolute mouse coordinates (0 to 65535 across the primary screen, or across the whole
// desktop with MOUSEEVENTF_VIRTUALDESK) back to pixels, for the backends. The mapping is the
// exact inverse of the one callers use to make them, value = pixel * 65535 / extent
// truncated, so a pixel survives the round trip.
#pragma once

#include "platform/core/Types.h"
#include "platform/desktop/SendInput.h"

#include <algorithm>
#include <cstdint>

namespace plat::desk {

inline int pixelFromAbsolute(std::int32_t value, int extent)
{
    if (extent <= 0)
        return 0;
    const std::int64_t held = std::clamp<std::int64_t>(value, 0, 65535);
    const std::int64_t pixel = (held * extent + 65534) / 65535;   // rounded up
    return static_cast<int>(std::min<std::int64_t>(pixel, extent - 1));
}

// The point an absolute mouse record aims at: its values read across area, the primary
// monitor or (MOUSEEVENTF_VIRTUALDESK) the whole desktop, as the record's flags choose.
inline POINT pointFromAbsolute(const MOUSEINPUT& mouse, const RECT& area)
{
    return POINT{area.left + pixelFromAbsolute(mouse.dx, area.right - area.left),
                 area.top + pixelFromAbsolute(mouse.dy, area.bottom - area.top)};
}

} // namespace plat::desk
