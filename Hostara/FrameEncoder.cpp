#include "Hostara/FrameEncoder.h"

#include "Hostara/InfoLine.h"
#include "Hostara/WindowCapture.h"
#include "common/picture/FrameDifference.h"
#include "common/picture/RunLengthCode.h"
#include "common/wire/MessageRing.h"
#include "platform/desktop/WindowQueries.h"
#include "platform/gdi/Bitmap.h"
#include "platform/gdi/CImage.h"
#include "platform/gdi/GdiObject.h"

#include <cstdio>
#include <vector>

namespace hv {

using namespace plat;

namespace {

void sendReply(MessageRing* sendRing, const void* message, std::uint32_t length)
{
    if (sendRing)
        sendRing->put(length, message);
}

// A reply without picture: the header alone, every field not given 0.
void sendReplyWithoutPicture(MessageRing* sendRing, const MessageHeader& request, std::uint32_t subCommand,
                             std::uint32_t imageStatus, const BITMAP& bitmap, const RECT& windowRect = {})
{
    std::uint8_t buffer[HEADER_SIZE + 4];
    initMessageHeader(buffer);
    MessageHeader& reply = headerOf(buffer);
    reply.command = CMD_IMAGE;
    reply.subCommand = subCommand;
    reply.hwnd = request.hwnd;
    reply.bitmap = bitmap;
    reply.frameToken = request.frameToken;
    reply.imageStatus = imageStatus;
    reply.windowRect = windowRect;
    sendReply(sendRing, buffer, HEADER_SIZE);
}

void sendNoWindowReply(MessageRing* sendRing, const MessageHeader& request)
{
    sendReplyWithoutPicture(sendRing, request, 0, IMAGE_NO_WINDOW, request.bitmap);
}

// subCommand 1: the viewer asks again.
void sendCaptureFailedReply(MessageRing* sendRing, const MessageHeader& request)
{
    sendReplyWithoutPicture(sendRing, request, 1, IMAGE_CAPTURE_FAILED, request.bitmap);
}

void sendSizeChangedReply(MessageRing* sendRing, const MessageHeader& request, const RECT& live)
{
    sendReplyWithoutPicture(sendRing, request, 1, IMAGE_SIZE_CHANGED, request.bitmap, live);
}

void sendUnchangedReply(MessageRing* sendRing, const MessageHeader& request, const BITMAP& captured)
{
    sendReplyWithoutPicture(sendRing, request, 1, IMAGE_OK, captured);
}

// Sizes in 64 bits: the viewer's rectangle comes from the network and may hold any values.
std::int64_t widthOf(const RECT& r) { return std::int64_t{r.right} - r.left; }
std::int64_t heightOf(const RECT& r) { return std::int64_t{r.bottom} - r.top; }

// Only the sizes count, not the position.
bool sizeDiffers(const RECT& live, const RECT& known)
{
    return widthOf(live) != widthOf(known) || heightOf(live) != heightOf(known);
}

// A picture as captured: its descriptor, the rectangle it shows and its pixel array.
struct CapturedPicture {
    BITMAP bitmap{};
    RECT rect{};
    std::vector<std::uint8_t> pixels;
    desk::ChangeStamp takenAt = 0;
};

// The change clock just before a capture. Asking about the window first makes the display
// watch it, so that every change after the returned moment is seen.
desk::ChangeStamp changeClockBeforeCapture(HWND target)
{
    desk::WindowChangedSince(target, 0);
    return desk::GetDesktopChangeStamp();
}

// Makes the surface, captures the target into it and reads its pixel array out (zero-filled
// first, so that whatever the platform leaves unwritten goes out as zeros). false when the
// surface cannot be made or the capture fails.
bool capturePicture(HWND target, const BITMAP& wanted, CapturedPicture& picture)
{
    CImage surface;
    if (!surface.Create(wanted.bmWidth, wanted.bmHeight, wanted.bmBitsPixel))
        return false;
    picture.takenAt = changeClockBeforeCapture(target);
    const int captured = target == desk::GetDesktopWindow() ? captureDesktop(surface, picture.rect)
                                                            : captureWindow(target, surface, picture.rect);
    if (!captured)
        return false;
    GetObjectW(static_cast<HBITMAP>(surface), sizeof picture.bitmap, &picture.bitmap);
    const std::size_t length = static_cast<std::size_t>(picture.bitmap.bmWidthBytes) *
                               static_cast<std::size_t>(picture.bitmap.bmHeight);
    picture.pixels.assign(length, 0);
    GetBitmapBits(static_cast<HBITMAP>(surface), static_cast<LONG>(length), picture.pixels.data());
    surface.Destroy();
    return !picture.pixels.empty();
}

// The bytes the chunks carry: at 16 bits a pixel the run-length code of the picture's words,
// at other depths the picture itself.
struct EncodedBytes {
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t compressed = 0;
    std::vector<std::uint16_t> code;
};

void encodeForSending(const std::vector<std::uint8_t>& bytes, std::uint16_t bitsPixel, EncodedBytes& encoded)
{
    if (bitsPixel != 16) {
        encoded.data = bytes.data();
        encoded.size = static_cast<std::uint32_t>(bytes.size());
        encoded.compressed = 0;
        return;
    }
    const std::size_t words = bytes.size() / 2;
    encoded.code.resize(words);
    const std::size_t codeWords = encodeRuns(reinterpret_cast<const std::uint16_t*>(bytes.data()), words,
                                             encoded.code.data());
    encoded.data = reinterpret_cast<const std::uint8_t*>(encoded.code.data());
    encoded.size = static_cast<std::uint32_t>(codeWords * 2);
    encoded.compressed = 1;
}

// The picture messages: one header for all, the chunk descriptor and bytes per message.
void sendPictureChunks(MessageRing* sendRing, const MessageHeader& request, const CapturedPicture& picture,
                       const EncodedBytes& encoded, std::uint32_t frameToken)
{
    std::vector<std::uint8_t> buffer(MAX_PICTURE_MESSAGE_SIZE);
    initMessageHeader(buffer.data());
    MessageHeader reply = headerOf(buffer.data());
    reply.command = CMD_IMAGE;
    reply.subCommand = 0;
    reply.hwnd = request.hwnd;
    reply.bitmap = picture.bitmap;
    reply.compressed = encoded.compressed;
    reply.frameToken = frameToken;
    reply.imageStatus = IMAGE_OK;
    reply.windowRect = picture.rect;
    sendPictureMessages(reply, encoded.data, encoded.size, buffer.data(),
                        [&](const void* message, std::uint32_t length) { sendReply(sendRing, message, length); });
}

// The captured picture becomes the previous one; a whole picture also takes the request's
// window and descriptor.
void keepSentPicture(HostPreviousPicture& previous, const MessageHeader& request, bool whole,
                     CapturedPicture& picture)
{
    if (whole) {
        previous.hwnd = request.hwnd;
        previous.bitmap = request.bitmap;
    }
    previous.bytes = std::move(picture.pixels);
    previous.capturedBitmap = picture.bitmap;
    previous.capturedAt = picture.takenAt;
}

// Steps 5 to 7: whole or difference, the code, the room check, the chunks.
void sendPicture(HostPreviousPicture& previous, const MessageHeader& request, CapturedPicture& picture,
                 MessageRing* sendRing)
{
    const std::size_t length = picture.pixels.size();
    const bool sendsDifference = hostSendsDifference(request, previous) && previous.bytes.size() == length;
    std::vector<std::uint8_t> difference;
    if (sendsDifference) {
        difference.resize(length);
        const bool unchanged = formDifference(previous.bytes.data(), picture.pixels.data(), difference.data(), length);
        if (unchanged) {
            // The pixels are the same; the capture is the newer reference for change tracking.
            previous.capturedBitmap = picture.bitmap;
            previous.capturedAt = picture.takenAt;
            sendUnchangedReply(sendRing, request, picture.bitmap);
            return;
        }
    }

    EncodedBytes encoded;
    encodeForSending(sendsDifference ? difference : picture.pixels, picture.bitmap.bmBitsPixel, encoded);

    // A picture with chunks missing would leave the viewer waiting for the rest: when the
    // ring cannot take all of them, the viewer is asked to try again instead.
    if (sendRing && static_cast<std::uint64_t>(sendRing->freeSlots()) < chunkCount(encoded.size)) {
        sendCaptureFailedReply(sendRing, request);
        return;
    }

    if (encoded.compressed)
        appendInfoText(compressionReport(encoded.size, length));
    sendPictureChunks(sendRing, request, picture, encoded, replyFrameToken(request, sendsDifference));
    keepSentPicture(previous, request, !sendsDifference, picture);
}

} // namespace

bool pictureCanBeMade(const BITMAP& wanted)
{
    if (wanted.bmWidth <= 0 || wanted.bmHeight <= 0)
        return false;
    if (wanted.bmBitsPixel != 16 && wanted.bmBitsPixel != 24 && wanted.bmBitsPixel != 32)
        return false;
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(wanted.bmWidth) * wanted.bmBitsPixel + 15) / 16 * 2;
    return rowBytes * static_cast<std::uint64_t>(wanted.bmHeight) <= MAX_PICTURE_BYTES;
}

std::uint32_t chunkCount(std::uint64_t totalSize)
{
    return static_cast<std::uint32_t>((totalSize + MAX_CHUNK_SIZE - 1) / MAX_CHUNK_SIZE);
}

std::string compressionReport(std::uint64_t codedSize, std::uint64_t rawSize)
{
    const double ratio = rawSize ? static_cast<double>(codedSize) * 100.0 / static_cast<double>(rawSize) : 0.0;
    char text[96];
    std::snprintf(text, sizeof text, "Complerss=%3.1lf, totalsize=%d", ratio, static_cast<int>(codedSize));
    return text;
}

bool requestSeesNoChange(const MessageHeader& request, const HostPreviousPicture& previousPicture)
{
    if (!hostSendsDifference(request, previousPicture) || previousPicture.bytes.empty() ||
        previousPicture.capturedAt == 0)
        return false;
    const HWND target = handleFromValue(request.hwnd);
    if (!desk::IsWindow(target))
        return false;
    RECT live{};
    desk::GetWindowRect(target, &live);
    if (sizeDiffers(live, request.windowRect))
        return false;
    return !desk::WindowChangedSince(target, previousPicture.capturedAt);
}

void answerImageRequest(HostPreviousPicture& previousPicture, const MessageHeader& request, MessageRing* sendRing,
                        CaptureChoice choice)
{
    const HWND target = handleFromValue(request.hwnd);
    if (!desk::IsWindow(target)) {
        sendNoWindowReply(sendRing, request);
        return;
    }
    RECT live{};
    desk::GetWindowRect(target, &live);
    if (sizeDiffers(live, request.windowRect)) {
        sendSizeChangedReply(sendRing, request, live);
        return;
    }
    if (choice == CaptureChoice::OnlyIfChanged && requestSeesNoChange(request, previousPicture)) {
        sendUnchangedReply(sendRing, request, previousPicture.capturedBitmap);
        return;
    }
    // Nothing is allocated for a picture that cannot be made.
    CapturedPicture picture;
    if (!pictureCanBeMade(request.bitmap) || !capturePicture(target, request.bitmap, picture)) {
        sendCaptureFailedReply(sendRing, request);
        return;
    }
    sendPicture(previousPicture, request, picture, sendRing);
}

} // namespace hv
