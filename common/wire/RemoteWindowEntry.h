// One window as both programs hold it in memory.
#pragma once

#include "platform/core/Types.h"

#include <cstdint>
#include <string>

namespace hv {

struct RemoteWindowEntry {
    std::uint32_t handle = 0;     // the host's 32-bit window handle value
    std::u16string title;
    std::u16string programName;
    std::u16string modulePath;
    plat::RECT rect;              // left, top, right, bottom
};

} // namespace hv
