// Pictures: the image requests for the target at the size the view shows it, and what the
// picture receiver makes of the replies: progress, a finished picture shown in the view, the
// next request sent at once, and a fresh start when a picture was dropped, the window went or
// changed its size, or no answer came for imageReplyTimeoutMs.
#include "Vistelle/ComDlg.h"

#include "platform/core/Debug.h"
#include "platform/core/Rects.h"
#include "platform/gdi/Bitmap.h"
#include "platform/gdi/DeviceContext.h"

#include <cstdint>

namespace hv::vistelle {

using namespace plat;

// ---- The requests ---------------------------------------------------------------------------

void CComDlg::requestImage(std::uint32_t token, RemoteWindowEntry entry)
{
    if (!view)
        return;
    if (token == 0) {
        view->startChain();
        progress.SetPos(0);
        pictures.needWholePicture();
    }
    if (sendImageRequest(token, entry))
        sendImageRequests();
}

void CComDlg::sendImageRequests()
{
    for (int wanted = pictures.requestsWanted(); wanted > 0; --wanted)
        if (!sendImageRequest(pictures.nextToken(), target))
            return;
}

bool CComDlg::wantedBitmapFor(const RemoteWindowEntry& entry, BITMAP& wanted)
{
    // The largest size with the window's aspect ratio that fits the view.
    RECT client;
    view->GetClientRect(&client);
    // A rectangle from the host may hold any values: its sides are taken in 64 bits.
    const std::int64_t windowWidth = std::int64_t{entry.rect.right} - entry.rect.left;
    const std::int64_t windowHeight = std::int64_t{entry.rect.bottom} - entry.rect.top;
    const bool hasArea = windowWidth > 0 && windowHeight > 0 && windowWidth <= INT32_MAX && windowHeight <= INT32_MAX;
    const PixelSize size = hasArea ? fitPicture(static_cast<std::int32_t>(windowWidth),
                                                static_cast<std::int32_t>(windowHeight),
                                                client.right - client.left, client.bottom - client.top)
                                   : PixelSize{};
    if (size.cx <= 0 || size.cy <= 0)
        return false;   // a window without area, a view without room: the next poll looks again

    // A bitmap of the display's depth, 32 bits a pixel asked for as 16. It depends only on the
    // size, so it is made again only when the size changes.
    if (!(size == wantedSize)) {
        HDC dc = GetDC(GetSafeHwnd());
        HBITMAP bitmap = CreateCompatibleBitmap(dc, size.cx, size.cy);
        BITMAP descriptor{};
        const bool described = bitmap && GetObjectW(bitmap, sizeof descriptor, &descriptor) == sizeof descriptor;
        DeleteObject(bitmap);
        ReleaseDC(GetSafeHwnd(), dc);
        if (!described)
            return false;
        if (descriptor.bmBitsPixel == 32) {
            descriptor.bmBitsPixel = 16;
            descriptor.bmWidthBytes /= 2;
        }
        wantedBitmap = descriptor;
        wantedSize = size;
    }
    wanted = wantedBitmap;
    return true;
}

bool CComDlg::sendImageRequest(std::uint32_t token, const RemoteWindowEntry& entry)
{
    BITMAP wanted;
    if (!wantedBitmapFor(entry, wanted))
        return false;
    MessageHeader request = newMessage(CMD_GET_IMAGE);
    request.hwnd = entry.handle;
    request.bitmap = wanted;
    request.frameToken = token;
    request.windowRect = target.rect;
    if (token != 0)
        sendPointerMove();
    // Out whether or not the ring took it: a refused request is given up after the reply
    // time-out.
    pictures.requestSent(request, std::chrono::steady_clock::now());
    sendMessage(request);
    return true;
}

void CComDlg::giveUpSilentRequests()
{
    if (pictures.giveUpIfSilent(std::chrono::steady_clock::now(), std::chrono::milliseconds(imageReplyTimeoutMs)))
        DebugPrintf("IMAGE REQUEST TIMED OUT\n");
}

// ---- The replies ----------------------------------------------------------------------------

void CComDlg::onImageReply(const void* message, std::size_t length)
{
    const PictureReceiver::Answer answer = pictures.takeReply(message, length, std::chrono::steady_clock::now());
    switch (answer.event) {
    case PictureReceiver::Event::None:
        if (answer.current && followsTarget(answer.hwnd))
            sendImageRequests();
        return;
    case PictureReceiver::Event::Progress:
        DebugPrintf("Progress Set=%d\n", pictures.progress());
        progress.SetPos(pictures.progress());
        return;
    case PictureReceiver::Event::Picture:
        progress.SetPos(100);
        ++frameCount;
        showReceivedPicture();
        applyFollowUpRule(answer, false);
        return;
    case PictureReceiver::Event::NoPicture:
        applyFollowUpRule(answer, true);
        return;
    case PictureReceiver::Event::WindowGone:
        // Only the window being viewed can be gone for the viewer; an answer about an earlier
        // target leaves the present one alone.
        if (answer.hwnd == target.handle) {
            target = RemoteWindowEntry{};
            pictures.stopRequests();
        }
        return;
    case PictureReceiver::Event::SizeChanged:
        onTargetSizeChanged(answer);
        return;
    case PictureReceiver::Event::Dropped:
        // Start over with a whole picture; the view keeps the last good one until it comes.
        DebugPrintf("PICTURE DROPPED\n");
        if (autoUpdateCheck.GetCheck() == BST_CHECKED && target.handle != 0)
            sendImageRequests();
        return;
    }
}

void CComDlg::onTargetSizeChanged(const PictureReceiver::Answer& answer)
{
    if (target.handle == 0 || answer.hwnd != target.handle) {
        if (answer.current)
            pictures.stopRequests();
        return;
    }
    const RECT& live = pictures.newWindowRect();
    if (live != target.rect) {
        // A new chain at the new size.
        target.rect = live;
        requestImage(0, target);
    } else if (answer.current) {
        // Another request that went out before the new size was known.
        sendImageRequests();
    }
}

void CComDlg::showReceivedPicture()
{
    const PreviousPicture& picture = pictures.picture();
    view->showPicture(picture.hwnd, picture.bitmap, picture.bytes, pictures.changedArea());
}

bool CComDlg::followsTarget(std::uint32_t hwnd)
{
    return autoUpdateCheck.GetCheck() == BST_CHECKED && target.handle != 0 && target.handle == hwnd;
}

void CComDlg::applyFollowUpRule(const PictureReceiver::Answer& answer, bool countFrame)
{
    if (!followsTarget(answer.hwnd)) {
        // No follow-up: the chain ends, and the next poll starts a new one.
        if (answer.current)
            pictures.stopRequests();
        return;
    }
    // An answer to a request given up before does not start another chain.
    if (!answer.current)
        return;
    sendImageRequests();
    if (countFrame)
        ++frameCount;
}

} // namespace hv::vistelle
