// Pictures: the image request for the target at the size the view shows it, and the image
// replies: their status, the chunks gathered with the progress bar, the run-length code and the
// difference undone, the picture installed into the view, and the next request sent at once.
//
// A picture that cannot be put together (a bad chunk, one out of order, a size beyond the
// picture it claims to be, a code that does not decode to exactly that picture, a descriptor
// other than the one asked for) is dropped whole: nothing is written outside a buffer, the
// view keeps its last good picture, and a fresh chain starts. A request with no reply for
// imageReplyTimeoutMs is given up, and the next poll starts a fresh chain.
#include "Vistelle/ComDlg.h"

#include "Vistelle/ChangedArea.h"
#include "Vistelle/CodedDifference.h"
#include "common/picture/FrameDifference.h"
#include "platform/core/Debug.h"
#include "platform/gdi/Bitmap.h"
#include "platform/gdi/DeviceContext.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace hv {

using namespace plat;

namespace {

// L: the bytes of the pixel array a descriptor describes.
std::uint64_t pictureLength(const BITMAP& bitmap)
{
    if (bitmap.bmWidthBytes <= 0 || bitmap.bmHeight <= 0)
        return 0;
    return std::uint64_t(std::uint32_t(bitmap.bmWidthBytes)) * std::uint32_t(bitmap.bmHeight);
}

bool isEmpty(const RECT& rect)
{
    return rect.left >= rect.right || rect.top >= rect.bottom;
}

} // namespace

// ---- The request ----------------------------------------------------------------------------

void CComDlg::requestImage(std::uint32_t token, RemoteWindowEntry entry)
{
    if (!view)
        return;
    if (token == 0) {
        view->shownWindow = 0;
        view->paintedSize = PixelSize{};
        if (!view->picture.IsNull())
            view->clearPicture();
        progress.SetPos(0);
    }
    sendImageRequest(token, entry);
}

void CComDlg::sendImageRequest(std::uint32_t token, const RemoteWindowEntry& entry)
{
    // The largest size with the window's aspect ratio that fits the view.
    RECT client;
    view->GetClientRect(&client);
    // A rectangle from the host may hold any values: its sides are taken in 64 bits.
    const std::int64_t windowWidth = std::int64_t{entry.rect.right} - entry.rect.left;
    const std::int64_t windowHeight = std::int64_t{entry.rect.bottom} - entry.rect.top;
    const bool hasArea = windowWidth > 0 && windowHeight > 0 && windowWidth <= INT32_MAX && windowHeight <= INT32_MAX;
    const PixelSize wanted = hasArea ? fitPicture(static_cast<std::int32_t>(windowWidth),
                                                  static_cast<std::int32_t>(windowHeight),
                                                  client.right - client.left, client.bottom - client.top)
                                     : PixelSize{};
    if (wanted.cx <= 0 || wanted.cy <= 0) {
        // Nothing to ask for (a window without area, a view without room): no request is
        // outstanding, and the next poll looks again.
        requestPending = 0;
        return;
    }

    // The wanted descriptor: a bitmap of the display's depth, 32 bits a pixel asked for as 16.
    // It depends only on the size, so it is made again only when the size changes.
    if (!(wanted == wantedSize)) {
        HDC dc = GetDC(GetSafeHwnd());
        HBITMAP bitmap = CreateCompatibleBitmap(dc, wanted.cx, wanted.cy);
        BITMAP descriptor{};
        const bool described = bitmap && GetObjectW(bitmap, sizeof descriptor, &descriptor) == sizeof descriptor;
        DeleteObject(bitmap);
        ReleaseDC(GetSafeHwnd(), dc);
        if (!described) {
            requestPending = 0;
            return;
        }
        if (descriptor.bmBitsPixel == 32) {
            descriptor.bmBitsPixel = 16;
            descriptor.bmWidthBytes /= 2;
        }
        wantedBitmap = descriptor;
        wantedSize = wanted;
    }

    MessageHeader request = newMessage(CMD_GET_IMAGE);
    request.hwnd = entry.handle;
    request.bitmap = wantedBitmap;
    request.frameToken = token;
    request.windowRect = target.rect;
    if (token != 0)
        sendPointerMove();
    sendMessage(request);
    // Pending whether or not the ring took it; a refused request is given up after the
    // reply time-out.
    requestPending = 1;
    lastRequest = request;
    lastImageActivity = std::chrono::steady_clock::now();
}

void CComDlg::giveUpSilentRequest()
{
    if (!requestPending)
        return;
    const auto silent = std::chrono::steady_clock::now() - lastImageActivity;
    if (silent < std::chrono::milliseconds(imageReplyTimeoutMs))
        return;
    DebugPrintf("IMAGE REQUEST TIMED OUT\n");
    requestPending = 0;
    // What arrives of that picture from now on is skipped.
    if (assembling)
        discarding = true;
    assembler.reset();
    assembling = false;
}

// ---- The replies ----------------------------------------------------------------------------

void CComDlg::onImageReply(const void* message, std::size_t length)
{
    if (length < HEADER_SIZE)
        return;
    MessageHeader reply;
    std::memcpy(&reply, message, HEADER_SIZE);
    lastImageActivity = std::chrono::steady_clock::now();
    const bool pictureChunk = reply.imageStatus != IMAGE_NO_WINDOW && reply.imageStatus != IMAGE_SIZE_CHANGED &&
                              reply.imageStatus != IMAGE_CAPTURE_FAILED && reply.subCommand != 1;
    if (!pictureChunk)
        discarding = false;   // an answer of its own: whatever was dropped before has ended

    if (reply.imageStatus == IMAGE_NO_WINDOW) {
        requestPending = 0;
        // Only the window being viewed can be gone for the viewer; an answer about an
        // earlier target leaves the present one alone.
        if (reply.hwnd == target.handle)
            target = RemoteWindowEntry{};
        return;
    }
    if (reply.imageStatus == IMAGE_SIZE_CHANGED) {
        if (target.handle != 0 && reply.hwnd == target.handle) {
            target.rect = reply.windowRect;
            requestImage(0, target);
        } else {
            requestPending = 0;
        }
        return;
    }
    if (reply.imageStatus == IMAGE_CAPTURE_FAILED || reply.subCommand == 1) {
        applyFollowUpRule(reply, true);
        return;
    }
    onPictureChunk(reply, message, length);
}

bool CComDlg::replyMatchesRequest(const MessageHeader& reply) const
{
    const BITMAP& got = reply.bitmap;
    const BITMAP& asked = lastRequest.bitmap;
    return reply.hwnd != 0 && reply.hwnd == lastRequest.hwnd && got.bmWidth == asked.bmWidth &&
           got.bmHeight == asked.bmHeight && got.bmBitsPixel == asked.bmBitsPixel && got.bmWidth > 0 &&
           got.bmHeight > 0 && got.bmWidthBytes == PixelArrayRowBytes(got.bmWidth, got.bmBitsPixel);
}

void CComDlg::onPictureChunk(const MessageHeader& reply, const void* message, std::size_t length)
{
    PictureChunk chunk;
    if (readPictureChunk(message, length, chunk) != ChunkCheck::Valid) {
        dropPicture();
        return;
    }
    const ChunkDescriptor& d = chunk.descriptor;
    if (d.chunkOffset == 0) {
        discarding = false;
        assembling = true;   // a new picture; any unfinished one is dropped
    } else if (!assembling) {
        // Nothing is being gathered: the rest of a dropped picture (skipped up to its last
        // chunk), or a stray chunk. A last chunk that finds nothing to finish otherwise ends a
        // picture that cannot be shown.
        if (chunk.isLast()) {
            if (discarding)
                discarding = false;
            else
                dropPicture();
        }
        return;
    }
    // The picture must be the one asked for, and its code no longer than that picture.
    if (!replyMatchesRequest(reply) || d.totalSize > pictureLength(reply.bitmap)) {
        dropPicture();
        return;
    }
    switch (assembler.add(chunk)) {
    case PictureAssembler::Step::Refused:
        dropPicture();
        return;
    case PictureAssembler::Step::Partial: {
        const auto percent =
            static_cast<int>((std::uint64_t{d.chunkOffset} + d.chunkSize) * 100 / d.totalSize);
        DebugPrintf("Progress Set=%d\n", percent);
        progress.SetPos(percent);
        return;
    }
    case PictureAssembler::Step::Complete:
        finishPicture(reply);
        return;
    }
}

void CComDlg::finishPicture(const MessageHeader& reply)
{
    progress.SetPos(100);
    assembling = false;
    const std::span<const std::uint8_t> encoded = assembler.picture();
    const std::size_t length = static_cast<std::size_t>(pictureLength(reply.bitmap));
    RECT changed{0, 0, reply.bitmap.bmWidth, reply.bitmap.bmHeight};
    const bool difference = viewerAppliesDifference(reply, previousPicture);
    if (difference && previousPicture.bytes.size() != length) {
        dropPicture();
        return;
    }
    if (difference && reply.compressed == 1 && reply.bitmap.bmBitsPixel == 16) {
        // The usual difference: its code is applied to the previous picture as it is read.
        if (!applyCodedPicture(encoded, reply.bitmap, changed)) {
            dropPicture();
            return;
        }
    } else {
        decoded.resize(length);
        if (!decodePicture(encoded.data(), encoded.size(), reply.compressed == 1 ? 1 : 0, decoded.data(), length)) {
            dropPicture();
            return;
        }
        if (difference) {
            const std::size_t rowBytes = static_cast<std::size_t>(reply.bitmap.bmWidthBytes);
            const std::size_t height = static_cast<std::size_t>(reply.bitmap.bmHeight);
            changed = changedArea(decoded.data(), rowBytes, height, reply.bitmap.bmBitsPixel);
            // The rows outside the changed area are zero in the difference and would change
            // nothing: only the changed rows are applied.
            if (!isEmpty(changed)) {
                const std::size_t from = static_cast<std::size_t>(changed.top) * rowBytes;
                const std::size_t to = static_cast<std::size_t>(changed.bottom) * rowBytes;
                applyDifference(previousPicture.bytes.data() + from, decoded.data() + from, to - from);
            }
        } else {
            // A whole picture becomes the previous picture as it is; the old pixels' buffer is
            // kept for decoding the next one.
            previousPicture.hwnd = reply.hwnd;
            previousPicture.bitmap = reply.bitmap;
            previousPicture.bytes.swap(decoded);
        }
    }
    assembler.reset();
    ++frameCount;
    installPicture(reply, changed);
    applyFollowUpRule(reply, false);
}

bool CComDlg::applyCodedPicture(std::span<const std::uint8_t> encoded, const BITMAP& bitmap, RECT& changed)
{
    if (encoded.size() % 2 != 0 || bitmap.bmWidthBytes % 2 != 0)
        return false;
    const auto* code = reinterpret_cast<const std::uint16_t*>(encoded.data());
    return applyCodedDifference(code, encoded.size() / 2, reinterpret_cast<std::uint16_t*>(previousPicture.bytes.data()),
                                static_cast<std::size_t>(bitmap.bmWidthBytes) / 2,
                                static_cast<std::size_t>(bitmap.bmHeight), changed);
}

void CComDlg::installPicture(const MessageHeader& reply, const RECT& changed)
{
    CImage& picture = view->picture;
    const BITMAP& bitmap = reply.bitmap;
    const std::uint8_t* pixels = previousPicture.bytes.data();
    const std::size_t length = previousPicture.bytes.size();
    RECT area = changed;
    const bool sameSurface = !picture.IsNull() && picture.GetWidth() == bitmap.bmWidth &&
                             picture.GetHeight() == bitmap.bmHeight && picture.GetBPP() == bitmap.bmBitsPixel &&
                             view->shownWindow == reply.hwnd;
    if (!sameSurface) {
        picture.Destroy();
        picture.Create(bitmap.bmWidth, bitmap.bmHeight, bitmap.bmBitsPixel);
        SetBitmapBits(picture, static_cast<DWORD>(length), pixels);
        area = RECT{0, 0, bitmap.bmWidth, bitmap.bmHeight};
    } else if (bitmap.bmBitsPixel == 32) {
        // 32-bit pixels take the drawing surface's own fourth byte on the way in.
        SetBitmapBits(picture, static_cast<DWORD>(length), pixels);
    } else if (!isEmpty(area)) {
        // The surface holds the previous picture: only the changed rectangle is copied.
        const std::size_t pixelBytes = static_cast<std::size_t>(bitmap.bmBitsPixel) / 8;
        const LONG left = std::clamp<LONG>(area.left, 0, bitmap.bmWidth);
        const LONG right = std::clamp<LONG>(area.right, left, bitmap.bmWidth);
        const LONG top = std::clamp<LONG>(area.top, 0, bitmap.bmHeight);
        const LONG bottom = std::clamp<LONG>(area.bottom, top, bitmap.bmHeight);
        auto* bits = static_cast<std::uint8_t*>(picture.GetBits());
        const std::size_t pitch = static_cast<std::size_t>(picture.GetPitch());
        const std::size_t rowBytes = static_cast<std::size_t>(bitmap.bmWidthBytes);
        for (LONG y = top; y < bottom; ++y)
            std::memcpy(bits + y * pitch + left * pixelBytes, pixels + y * rowBytes + left * pixelBytes,
                        static_cast<std::size_t>(right - left) * pixelBytes);
    }
    view->shownWindow = reply.hwnd;
    if (isEmpty(area))
        return;
    view->paintedSize = PixelSize{};
    view->invalidatePictureArea(area);
}

void CComDlg::dropPicture()
{
    DebugPrintf("PICTURE DROPPED\n");
    assembler.reset();
    assembling = false;
    discarding = true;
    // Start over with a whole picture.
    // Start over with a whole picture; the view keeps the last good one until it comes.
    requestPending = 0;
    if (autoUpdateCheck.GetCheck() == BST_CHECKED && target.handle != 0)
        sendImageRequest(0, target);
}

void CComDlg::applyFollowUpRule(const MessageHeader& reply, bool countFrame)
{
    if (autoUpdateCheck.GetCheck() == BST_CHECKED && target.handle != 0 && target.handle == reply.hwnd) {
        requestImage(followUpToken(reply.frameToken), target);
        if (countFrame)
            ++frameCount;
        return;
    }
    requestPending = 0;
}

} // namespace hv
