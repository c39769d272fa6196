// Drawing objects: bitmaps and brushes, named by handles. DeleteObject ends an object;
// GetObjectW reads a bitmap's descriptor.
#pragma once

#include "platform/core/Types.h"

namespace plat {

// The handle types. The objects behind them belong to the drawing room.
class GdiObject {
public:
    virtual ~GdiObject() = default;
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;

protected:
    GdiObject() = default;
};
class BitmapObject : public GdiObject {
protected:
    BitmapObject() = default;
};
class BrushObject : public GdiObject {
protected:
    BrushObject() = default;
};
using HGDIOBJ = GdiObject*;
using HBITMAP = BitmapObject*;
using HBRUSH = BrushObject*;

// Colour as 0x00BBGGRR.
constexpr COLORREF RGB(BYTE red, BYTE green, BYTE blue)
{
    return static_cast<COLORREF>(red) | (static_cast<COLORREF>(green) << 8) | (static_cast<COLORREF>(blue) << 16);
}
constexpr BYTE GetRValue(COLORREF color) { return static_cast<BYTE>(color & 0xFF); }
constexpr BYTE GetGValue(COLORREF color) { return static_cast<BYTE>((color >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF color) { return static_cast<BYTE>((color >> 16) & 0xFF); }
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// A brush's description as GetObjectW gives it.
inline constexpr UINT BS_SOLID = 0;
struct LOGBRUSH {
    UINT lbStyle = BS_SOLID;
    COLORREF lbColor = 0;
};

// Deletes a bitmap or brush. FALSE for a handle that names no live object, and for a bitmap
// that is still selected into a context. Stock objects stay and report TRUE.
BOOL DeleteObject(HGDIOBJ object);

// For a bitmap: writes its 24-byte BITMAP descriptor into buffer when size is at least 24
// and returns 24; with a null buffer returns 24 without writing. bmWidthBytes is the row
// length of the pixel array (GetBitmapBits), bmBits always 0 (the pixels' address is not
// given out: descriptors are sent to peers). For a brush: the same with
// its LOGBRUSH (solid, its colour). 0 for anything else, or a size too small.
int GetObjectW(HGDIOBJ object, int size, void* buffer);

} // namespace plat
