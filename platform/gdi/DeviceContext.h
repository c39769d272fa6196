// Drawing contexts. A context either has a bitmap of ours selected into it (a CImage's
// context, a memory context) or reads its pixels from a source outside (a window of the
// shared desktop, the whole desktop), which the desktop room provides.
#pragma once

#include "platform/core/Types.h"
#include "platform/gdi/GdiObject.h"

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

// A context reading from source; the creator releases it with DeleteSourceDC (or with
// ReleaseDC, when it handed the context out as a window's context).
HDC CreateSourceDC(std::unique_ptr<PixelSource> source);
void DeleteSourceDC(HDC dc);

// A memory context with no bitmap of its own selected (the stock one). reference is ignored:
// every memory context takes the format of the bitmap selected into it.
HDC CreateCompatibleDC(HDC reference);
// Deletes a memory context (the bitmap selected into it is deselected, not deleted) or a
// context made with CreateImageDC. FALSE for any other handle.
BOOL DeleteDC(HDC dc);

// The screen's context for a window of ours, or for the whole screen when hwnd is null:
// it carries the display's format (CreateCompatibleBitmap) and has no pixels to draw into.
// Give it back with ReleaseDC.
HDC GetDC(HWND hwnd);
// Releases a context from GetDC, or a window's source context (CreateSourceDC). 1 when
// released, 0 for a context that did not come from a window.
int ReleaseDC(HWND hwnd, HDC dc);

// Selects a bitmap into a memory context (a bitmap can be selected into one context at a
// time); returns the bitmap it replaces, or nullptr when the selection is refused.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);

// Clipping: drawing into a context (fills, copies) changes only the pixels inside its clip
// rectangle. A context starts without one (all its pixels); IntersectClipRect narrows it to
// its intersection with the given rectangle (right and bottom excluded). Both return
// NULLREGION when nothing is left, SIMPLEREGION otherwise, 0 for a bad context. GetClipBox
// gives the rectangle drawing is confined to (the whole surface when no clip is set).
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int GetClipBox(HDC dc, RECT* rect);

// The colour of one pixel of the context's bitmap (or source), or CLR_INVALID outside it.
COLORREF GetPixel(HDC dc, int x, int y);

} // namespace plat
