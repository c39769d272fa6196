// The controller's answers to the viewer's requests for the window list and for pictures.
//
// Image requests wait in one queue and are answered in the order they came. A picture goes
// into the send ring as the ring has room; while it is on its way, later requests (and a
// window-list request) wait for it. A follow-up for a window that has not changed is held
// until the window changes, or answered "unchanged" after HELD_REQUEST_MS. A viewer that keeps
// several pictures asked for gets each answer only while the link has room (LinkRoom.h), so
// that the link stays busy but no picture waits behind another; a viewer of the original
// format has one request outstanding and gets its answer at once.
#include "Hostara/ComDlg.h"

#include "Hostara/ImageReplies.h"
#include "Hostara/WindowListReply.h"
#include "Hostara/WorkAreaMove.h"
#include "common/wire/ExtensionBlock.h"
#include "common/wire/MessageRing.h"
#include "platform/desktop/WindowPlacement.h"
#include "platform/desktop/WindowQueries.h"

#include <chrono>
#include <thread>

namespace hv::hostara {

using namespace plat;

void CComDlg::noteViewerOffer(const MessageHeader& message)
{
    encoder.useFeatures(extensionFeatures(message), supportedFeatures());
}

bool CComDlg::picturesInFlight() const
{
    return (encoder.features() & FEATURE_PICTURES_IN_FLIGHT) != 0;
}

void CComDlg::answerWindowListRequest()
{
    // Between two pictures, never inside one.
    if (encoder.sending()) {
        windowListWaiting = true;
        return;
    }
    windowListWaiting = false;
    static const std::vector<RemoteWindowEntry> noEntries;
    std::vector<std::uint8_t> buffer(MAX_MESSAGE_SIZE);
    const std::uint32_t length = buildWindowListReply(windowEntries ? *windowEntries : noEntries, buffer.data());
    stampExtension(headerOf(buffer.data()), encoder.features(), 0);
    if (MessageRing* ring = CTcpCom::connectedSendRing())
        ring->put(length, buffer.data());
}

void CComDlg::answerImageRequestMessage(const MessageHeader& message)
{
    // A viewer of one request at a time that asks again gets the held answer first.
    if (imageRequestHeld() && !picturesInFlight()) {
        waitingImageRequests.front().holdOver = true;
        serveImageRequests();
    }

    const HWND target = handleFromValue(message.hwnd);
    const HWND desktopWindow = desk::GetDesktopWindow();
    if (target != desktopWindow)
        moveTargetIntoWorkArea(message);
    if (target != desktopWindow && target != desk::GetForegroundWindow() && desk::IsWindow(target))
        bringTargetToForeground(target);

    if (waitingImageRequests.size() >= MAX_WAITING_REQUESTS) {
        ImageReplies(CTcpCom::connectedSendRing(), message, encoder.features()).captureFailed();
        return;
    }
    waitingImageRequests.push_back(WaitingImageRequest{message});
    serveImageRequests();
}

void CComDlg::bringTargetToForeground(HWND target)
{
    desk::SetForegroundWindow(target);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FOREGROUND_WAIT_MS);
    while (desk::GetForegroundWindow() != target && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void CComDlg::serveImageRequests()
{
    MessageRing* ring = CTcpCom::connectedSendRing();
    if (!encoder.continueSending(ring)) {
        waitForLink(true);
        return;
    }
    if (windowListWaiting)
        answerWindowListRequest();
    while (!waitingImageRequests.empty()) {
        if (!linkHasRoomForPicture()) {
            waitForLink(true);
            return;
        }
        WaitingImageRequest& front = waitingImageRequests.front();
        // A view resized or another window chosen: the requests asked before it are answered
        // without waiting, so that the new picture does not queue behind their holds.
        if (frontRequestSuperseded())
            front.holdOver = true;
        // A follow-up for a window that has not changed waits for a change instead of being
        // captured and compared; a request with token 0 is always captured at once.
        const bool mayWait = front.request.frameToken != 0 && !front.changed && !front.holdOver;
        if (mayWait && encoder.requestSeesNoChange(front.request)) {
            holdFrontRequest();
            waitForLink(false);
            return;
        }
        const CaptureChoice choice = front.holdOver && !front.changed ? CaptureChoice::OnlyIfChanged : CaptureChoice::Always;
        const MessageHeader request = front.request;
        endHold();
        waitingImageRequests.pop_front();
        encoder.answer(request, ring, choice);
        if (encoder.sending()) {
            waitForLink(true);
            return;
        }
    }
    waitForLink(false);
}

bool CComDlg::linkHasRoomForPicture()
{
    if (!picturesInFlight())
        return true;
    if (readLinkFigures)
        return linkHasRoom(readLinkFigures());
    CTcpCom* com = CTcpCom::instance();
    CTcpSockStream* stream = com ? com->connectedStream() : nullptr;
    return !stream || linkHasRoom(stream->linkFigures());
}

bool CComDlg::frontRequestSuperseded() const
{
    const MessageHeader& front = waitingImageRequests.front().request;
    for (auto later = waitingImageRequests.begin() + 1; later != waitingImageRequests.end(); ++later) {
        const MessageHeader& r = later->request;
        if (r.hwnd != front.hwnd || r.frameToken == 0 || r.bitmap.bmWidth != front.bitmap.bmWidth ||
            r.bitmap.bmHeight != front.bitmap.bmHeight || r.bitmap.bmBitsPixel != front.bitmap.bmBitsPixel)
            return true;
    }
    return false;
}

void CComDlg::holdFrontRequest()
{
    WaitingImageRequest& front = waitingImageRequests.front();
    if (front.held)
        return;
    front.held = true;
    watchTargetChanges(true);
    SetTimer(kHeldRequestTimer, heldRequestMs);
}

void CComDlg::onHeldWindowChanged(std::uint32_t hwnd)
{
    if (!imageRequestHeld() || waitingImageRequests.front().request.hwnd != hwnd)
        return;
    waitingImageRequests.front().changed = true;
    serveImageRequests();
}

void CComDlg::onHoldTimeUp()
{
    KillTimer(kHeldRequestTimer);
    if (!imageRequestHeld())
        return;
    waitingImageRequests.front().holdOver = true;
    serveImageRequests();
}

void CComDlg::endHold()
{
    if (!imageRequestHeld())
        return;
    waitingImageRequests.front().held = false;
    KillTimer(kHeldRequestTimer);
    watchTargetChanges(false);
}

void CComDlg::waitForLink(bool on)
{
    if (on == linkTimerOn)
        return;
    linkTimerOn = on;
    if (on)
        SetTimer(kLinkTimer, LINK_CHECK_MS);
    else
        KillTimer(kLinkTimer);
}

void CComDlg::watchTargetChanges(bool on)
{
    if (!on) {
        desk::SetWindowChangeListener({});
        return;
    }
    // The display may report a change in the middle of other work: the answer waits for
    // the message loop.
    const HWND self = GetSafeHwnd();
    desk::SetWindowChangeListener([self](HWND changed) {
        plat::PostMessage(self, WM_TARGET_CHANGED, valueFromHandle(changed), 0);
    });
}

void CComDlg::forgetConnection()
{
    endHold();
    waitingImageRequests.clear();
    windowListWaiting = false;
    waitForLink(false);
    encoder.startConnection();
    forgetClipboard();
}

} // namespace hv::hostara
