// Bitmaps outside CImage, and the pixel array that GetBitmapBits / SetBitmapBits exchange:
// rows top first, pixels left to right, each row padded to an even number of bytes.
// 16 bits: little-endian words x1r5g5b5 (blue bits 0-4, green 5-9, red 10-14, bit 15 clear);
// 24 bits: bytes B, G, R; 32 bits: bytes B, G, R, X (X read out as 0).
#pragma once

#include "platform/core/Types.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiObject.h"

namespace plat {

// The largest bitmaps made: each side at most 16384 pixels and the pixels at most 256 MiB.
inline constexpr int kMaxBitmapSide = 16384;
inline constexpr long long kMaxBitmapBytes = 256LL * 1024 * 1024;

// A bitmap in the format of the context: the depth of the bitmap selected into a memory
// context, otherwise the display's (32 bits a pixel on a 24- or 32-bit display, 16 on a 15-
// or 16-bit one, 32 when there is no display). Its pixels start black. nullptr for sizes
// below 1 or above the limits.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);

// Copies up to count bytes of the pixel array into buffer; returns the bytes copied
// (0 for a bad handle, a null buffer or a count below 1).
LONG GetBitmapBits(HBITMAP bitmap, LONG count, void* buffer);
// Copies up to count bytes of buffer into the pixel array; returns the bytes copied.
LONG SetBitmapBits(HBITMAP bitmap, DWORD count, const void* buffer);

// Bytes in one row of the pixel array.
int PixelArrayRowBytes(int width, int bitsPerPixel);

} // namespace plat
