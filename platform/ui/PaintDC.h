// Drawing on our own windows. A CDC wraps a drawing context of the drawing room (HDC) and
// keeps the background mode a WM_CTLCOLOR handler chooses. CPaintDC is the context of a
// WM_PAINT handler, clipped to the area being painted: that area starts erased
// (WM_ERASEBKGND, or the dialog face colour when the window does not erase it) and is on
// the screen when the CPaintDC goes. It
// draws straight into the window's pixels when it can, else into a buffer of the client's
// size; every drawing call of the drawing room works on it.
#pragma once

#include "platform/gdi/Brush.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/StretchBlt.h"
#include "platform/ui/Icon.h"
#include "platform/ui/WindowMessages.h"

#include <memory>

namespace plat {

class CWnd;

class CDC {
public:
    CDC() = default;
    explicit CDC(HDC dc) : m_hDC(dc) {}
    virtual ~CDC() = default;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC m_hDC = nullptr;
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }

    // TRANSPARENT or OPAQUE; returns the previous mode.
    int SetBkMode(int mode);
    int GetBkMode() const { return bkMode_; }

    int SetStretchBltMode(int mode) { return plat::SetStretchBltMode(m_hDC, mode); }
    BOOL StretchBlt(int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop)
    {
        return plat::StretchBlt(m_hDC, x, y, w, h, src, sx, sy, sw, sh, rop);
    }
    int FillRect(const RECT* rect, HBRUSH brush) { return plat::FillRect(m_hDC, rect, brush); }
    BOOL DrawIcon(int x, int y, HICON icon);

private:
    int bkMode_ = OPAQUE;
};

class CPaintDC : public CDC {
public:
    // Outside a paint of the window the context draws nowhere (m_hDC is null).
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;

private:
    struct Buffer;
    std::unique_ptr<Buffer> buffer_;
};

// Draws the icon at (x, y) at ICON_SIZE pixels into a context made by CPaintDC.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

} // namespace plat
