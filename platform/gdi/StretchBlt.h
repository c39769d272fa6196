// Scaled copies between contexts.
#pragma once

#include "platform/core/Types.h"
#include "platform/gdi/DeviceContext.h"

namespace plat {

// Raster operations: only a plain copy is supported; CAPTUREBLT (include layered windows)
// may be added to it.
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD CAPTUREBLT = 0x40000000;

// Stretching modes. HALFTONE averages the source area that each destination pixel covers;
// every other mode takes the nearest source pixel.
inline constexpr int BLACKONWHITE = 1;
inline constexpr int HALFTONE = 4;

// Returns the previous mode, or 0 for a bad context or mode (1 to 4).
int SetStretchBltMode(HDC dc, int mode);

// Copies the source rectangle (sx, sy, sw, sh) of src onto the destination rectangle
// (x, y, w, h) of dst, scaled, converting to the destination's format (to 16 bits by taking
// the top 5 bits of each channel). The destination is clipped to its pixels; source pixels
// outside the source count as black. FALSE (nothing drawn) for a bad context, a
// destination without pixels, a source whose pixels cannot be had, sizes below 1, or a
// raster operation other than SRCCOPY (with or without CAPTUREBLT).
BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop);

} // namespace plat
