// What the remote view reports: pointer, buttons, wheel, keys and focus, in view client
// pixels. Each operation does nothing unless a listener overrides it.
#pragma once

#include <cstdint>

namespace hv::vistelle {

class CDispImageListener {
public:
    virtual ~CDispImageListener() = default;

    // The pointer moved over the picture; (0, 0, 0, 0) when it left the picture.
    virtual void notifyMouseMove(std::int32_t x, std::int32_t y, std::int32_t paintedWidth, std::int32_t paintedHeight) {}
    virtual void notifyLButtonDown(std::int32_t x, std::int32_t y) {}
    virtual void notifyLButtonUp(std::int32_t x, std::int32_t y) {}
    // A left double click anywhere on the view.
    virtual void notifyLButtonDblClk(std::int32_t x, std::int32_t y) {}
    virtual void notifyRButtonDown(std::int32_t x, std::int32_t y) {}
    virtual void notifyRButtonUp(std::int32_t x, std::int32_t y) {}
    // The wheel turned over the view: key-state flags, the signed delta (120 a notch).
    virtual void notifyMouseWheel(std::uint32_t flags, std::int32_t delta, std::int32_t x, std::int32_t y) {}
    // A key message (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP) while the view has the focus.
    virtual void notifyKeyEvent(std::uint32_t message, std::uint32_t wParam, std::int32_t lParam) {}
    // 1: the view gained the keyboard focus; 0: it lost it.
    virtual void notifyFocus(int hasFocus) {}
};

} // namespace hv::vistelle
