// The remote view: a static control that shows the latest picture of the remote window scaled
// to fit at its top-left corner, the uncovered strips in the background colour, and reports
// the operator's pointer, buttons, wheel, keys and focus on it to one listener. It knows
// nothing of the network: the controller installs pictures into it and listens to it.
#pragma once

#include "Vistelle/DispImageListener.h"
#include "Vistelle/PictureFit.h"
#include "platform/gdi/CImage.h"
#include "platform/ui/Static.h"

#include <cstdint>
#include <span>

namespace hv::vistelle {

// The view's pointer-out poll, started on the view by the controller.
inline constexpr plat::UINT_PTR TIMER_POINTER_OUT = 102;
inline constexpr plat::UINT POINTER_OUT_MS = 100;

// The view's background until the panel sets it: red, green and blue 100.
inline constexpr plat::COLORREF VIEW_BACKGROUND = 0x646464;

class CDispImage : public plat::CStatic {
public:
    CDispImage();

    // Stops the pointer-out poll, then destroys the window.
    plat::BOOL DestroyWindow() override;
    // Key messages go to the listener and no further: they never become characters here.
    plat::BOOL PreTranslateMessage(plat::MSG* msg) override;

    // Destroys the picture and repaints: the view shows only its background. shownWindow and
    // paintedSize keep their values.
    void clearPicture();
    // A new chain of pictures starts: no window is shown and nothing maps onto the view until
    // the first picture is painted.
    void startChain();
    // Shows the picture of window hwnd (pixels in the descriptor's layout), of which `changed`
    // (picture coordinates) differs from what is shown; only that part is copied and repainted
    // when the picture keeps its window and size, and then the painted size stays.
    void showPicture(std::uint32_t hwnd, const plat::BITMAP& bitmap, std::span<const std::uint8_t> pixels,
                     const plat::RECT& changed);
    // Repaints the part of the view that shows the picture's pixels in `area` (picture
    // coordinates, right and bottom excluded) at the present scale, with erase.
    void invalidatePictureArea(const plat::RECT& area);

    const plat::CImage& picture() const { return picture_; }
    std::uint32_t shownWindow() const { return shownWindow_; }
    PixelSize paintedSize() const { return paintedSize_; }

    plat::COLORREF backgroundColour = VIEW_BACKGROUND;
    int pointerInside = 0;
    CDispImageListener* listener = nullptr;

protected:
    void OnPaint() override;
    // The paint covers every pixel of the view: there is nothing to erase first.
    plat::BOOL OnEraseBkgnd(plat::CDC* dc) override { return plat::TRUE; }
    void OnMouseMove(plat::UINT flags, plat::POINT point) override;
    void OnLButtonDown(plat::UINT flags, plat::POINT point) override;
    void OnLButtonUp(plat::UINT flags, plat::POINT point) override;
    void OnLButtonDblClk(plat::UINT flags, plat::POINT point) override;
    void OnRButtonDown(plat::UINT flags, plat::POINT point) override;
    void OnRButtonUp(plat::UINT flags, plat::POINT point) override;
    plat::BOOL OnMouseWheel(plat::UINT flags, short delta, plat::POINT point) override;
    void OnTimer(plat::UINT_PTR id) override;
    void OnSetFocus(plat::CWnd* oldWnd) override;
    void OnKillFocus(plat::CWnd* newWnd) override;

private:
    void copyChangedRows(const plat::BITMAP& bitmap, std::span<const std::uint8_t> pixels, const plat::RECT& area);
    // The point lies on the painted picture, its right and bottom edges included.
    bool onPicture(plat::POINT point) const;
    // Listener set and a window's picture shown: reports may go out.
    bool reporting() const { return listener && shownWindow_ != 0; }
    void pollPointerOut();

    plat::CImage picture_;
    std::uint32_t shownWindow_ = 0;
    PixelSize paintedSize_;
};

} // namespace hv::vistelle
