// The controller as the listener of the remote view: pointer, buttons, wheel and keys on the
// picture become input messages for the host. Button, wheel and key events go at once;
// pointer moves are only recorded, and the latest position goes out once per picture, just
// ahead of the next image request.
#include "Vistelle/ComDlg.h"

#include "Vistelle/VistelleTemplates.h"
#include "platform/core/Debug.h"

namespace hv::vistelle {

using namespace plat;

bool CComDlg::mapToRemote(POINT& remote) const
{
    const std::int32_t w = displayedSize.cx;
    const std::int32_t h = displayedSize.cy;
    if (w == 0 || h == 0 || target.handle == 0)
        return false;
    const std::int64_t windowWidth = std::int64_t{target.rect.right} - target.rect.left;
    const std::int64_t windowHeight = std::int64_t{target.rect.bottom} - target.rect.top;
    // The products are 32-bit; the quotients are taken in floating point and truncated.
    const auto product = [](std::int64_t a, std::int64_t b) { return static_cast<std::int32_t>(a * b); };
    remote.x = static_cast<LONG>(static_cast<double>(product(windowWidth, pointerPos.x)) / w);
    remote.y = static_cast<LONG>(static_cast<double>(product(windowHeight, pointerPos.y)) / h);
    return true;
}

void CComDlg::notifyMouseMove(std::int32_t x, std::int32_t y, std::int32_t dispW, std::int32_t dispH)
{
    if (!connected())
        return;
    if (x == 0 && y == 0 && dispW == 0 && dispH == 0) {
        // The pointer left the picture: no button may stay down on the host.
        notifyLButtonUp(pointerPos.x, pointerPos.y);
        DebugPrintf("ADD L-MOUSE UP!\n");
    }
    displayedSize = PixelSize{dispW, dispH};
    pointerPos = POINT{x, y};
}

bool CComDlg::mouseMessageAt(std::uint32_t action, std::int32_t x, std::int32_t y, MessageHeader& message)
{
    if (!connected())
        return false;
    pointerPos = POINT{x, y};
    POINT remote;
    if (!mapToRemote(remote))
        return false;
    message = newMessage(CMD_NONE);
    message.hwnd = target.handle;
    message.mouseAction = action;
    message.mouseX = remote.x;
    message.mouseY = remote.y;
    return true;
}

void CComDlg::sendButtonEvent(std::uint32_t action, std::int32_t x, std::int32_t y, const char* debugText)
{
    MessageHeader message;
    if (!mouseMessageAt(action, x, y, message))
        return;
    sendMessage(message);
    DebugPrintf("%s", debugText);
}

void CComDlg::notifyLButtonDown(std::int32_t x, std::int32_t y)
{
    sendButtonEvent(MOUSE_LDOWN, x, y, "Send L-MouseDown\n");
}

void CComDlg::notifyLButtonUp(std::int32_t x, std::int32_t y)
{
    sendButtonEvent(MOUSE_LUP, x, y, "Send L-MouseUp\n");
}

// The host never sees a double click: it gets a second press.
void CComDlg::notifyLButtonDblClk(std::int32_t x, std::int32_t y)
{
    sendButtonEvent(MOUSE_LDOWN, x, y, "Send L-MouseDown\n");
}

void CComDlg::notifyRButtonDown(std::int32_t x, std::int32_t y)
{
    sendButtonEvent(MOUSE_RDOWN, x, y, "Send R-MouseDown\n");
}

void CComDlg::notifyRButtonUp(std::int32_t x, std::int32_t y)
{
    sendButtonEvent(MOUSE_RUP, x, y, "Send R-MouseUp\n");
}

void CComDlg::notifyMouseWheel(std::uint32_t flags, std::int32_t delta, std::int32_t x, std::int32_t y)
{
    MessageHeader message;
    if (!mouseMessageAt(MOUSE_WHEEL, x, y, message))
        return;
    // The key-state flags stay here; the delta travels as a 16-bit value widened with its sign.
    message.wheelDelta = static_cast<std::int16_t>(delta);
    sendMessage(message);
}

void CComDlg::notifyKeyEvent(std::uint32_t message, std::uint32_t wParam, std::int32_t lParam)
{
    DebugPrintf("notifyKeyEvent(messge=0x%08x, wParam=0x%08x, lParam=0x%08x)\n", message, wParam,
                static_cast<std::uint32_t>(lParam));
    if (!connected())
        return;
    // No target needed: the key goes with the target's handle even when that is 0.
    MessageHeader key = newMessage(CMD_NONE);
    key.hwnd = target.handle;
    key.keyMessage = message;
    key.keyWParam = wParam;
    key.keyLParam = static_cast<std::uint32_t>(lParam);
    sendMessage(key);
}

void CComDlg::notifyFocus(int hasFocus)
{
    if (hasFocus == 0)
        sendMessage(newMessage(CMD_RELEASE_KEYS));
    if (connected()) {
        if (viewHasFocus == hasFocus)
            return;
        viewHasFocus = hasFocus;
    } else {
        viewHasFocus = 0;
    }
    if (CWnd* fps = GetDlgItem(IDC_FPS_TEXT))
        fps->Invalidate();
}

void CComDlg::sendPointerMove()
{
    if (target.handle == 0)
        return;
    POINT remote;
    if (!mapToRemote(remote))
        return;
    if (remote == lastSentPoint)
        return;
    MessageRing* ring = CTcpCom::connectedSendRing();
    // Never into a full ring: the move then goes with a later picture.
    if (!ring || ring->freeSlots() <= 0)
        return;
    MessageHeader move = newMessage(CMD_NONE);
    move.hwnd = target.handle;
    move.mouseAction = MOUSE_MOVE;
    move.mouseX = remote.x;
    move.mouseY = remote.y;
    lastSentPoint = remote;
    ring->put(HEADER_SIZE, &move);
}

} // namespace hv::vistelle
