// Drawing contexts. A context either has a bitmap of ours selected into it (a CImage's
// context, a memory context) or reads its pixels from a source outside (a window of the
// shared desktop, the whole desktop), which the desktop room provides.
#pragma once

#include "platform/core/Types.h"

#include <cstdint>
#include <memory>

namespace plat {

class DeviceContext;
using HDC = DeviceContext*;

// Pixels as a source context offers them: 32 bits a pixel, bytes B, G, R, X, rows top first.
struct PixelView {
    int width = 0;
    int height = 0;
    int stride = 0;                       // bytes from one row to the next
    const std::uint8_t* bits = nullptr;   // valid until the source context is released
};

// Where a source context's pixels come from. pixels() may capture on first use; it returns
// false when the pixels cannot be had (the window is gone, the capture failed).
class PixelSource {
public:
    virtual ~PixelSource() = default;
    virtual bool pixels(PixelView& view) = 0;
};

// A context reading from source; the creator releases it with DeleteSourceDC.
HDC CreateSourceDC(std::unique_ptr<PixelSource> source);
void DeleteSourceDC(HDC dc);

} // namespace plat
