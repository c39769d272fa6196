#include "Hostara/FrameEncoder.h"

#include "Hostara/InfoLine.h"
#include "Hostara/PictureAreas.h"
#include "Hostara/WindowCapture.h"
#include "common/picture/FrameDifference.h"
#include "common/picture/RunLengthCode.h"
#include "common/wire/MessageRing.h"
#include "platform/core/Rects.h"
#include "platform/desktop/WindowQueries.h"
#include "platform/gdi/Bitmap.h"
#include "platform/gdi/CImage.h"
#include "platform/gdi/GdiObject.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

namespace hv {

using namespace plat;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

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

// Makes the surface, captures the target into it and reads its pixel array out into
// picture.pixels (whatever the platform leaves unwritten goes out as zeros). stamp: the
// change clock already read for this capture, with the target watched before it. false when
// the surface cannot be made or the capture fails.
bool capturePicture(HWND target, const BITMAP& wanted, CapturedPicture& picture, std::optional<desk::ChangeStamp> stamp,
                    AnswerProfile* profile)
{
    auto start = Clock::now();
    CImage surface;
    if (!surface.Create(wanted.bmWidth, wanted.bmHeight, wanted.bmBitsPixel))
        return false;
    picture.takenAt = stamp ? *stamp : changeClockBeforeCapture(target);
    CaptureTimes times;
    CaptureTimes* timed = profile ? &times : nullptr;
    const int captured = target == desk::GetDesktopWindow() ? captureDesktop(surface, picture.rect, timed)
                                                            : captureWindow(target, surface, picture.rect, timed);
    if (!captured)
        return false;
    if (profile) {
        // Making the surface and asking for the change clock count with the reading.
        const double all = secondsSince(start);
        profile->captureSeconds += all - times.scaleSeconds;
        profile->scaleSeconds += times.scaleSeconds;
        profile->pixelsRead += static_cast<std::uint64_t>(picture.rect.right - picture.rect.left) *
                               static_cast<std::uint64_t>(picture.rect.bottom - picture.rect.top);
        start = Clock::now();
    }
    GetObjectW(static_cast<HBITMAP>(surface), sizeof picture.bitmap, &picture.bitmap);
    const std::size_t length = static_cast<std::size_t>(picture.bitmap.bmWidthBytes) *
                               static_cast<std::size_t>(picture.bitmap.bmHeight);
    // The buffer (a kept one) is cleared only where the pixel array did not reach.
    picture.pixels.resize(length);
    const LONG copied = length ? GetBitmapBits(static_cast<HBITMAP>(surface), static_cast<LONG>(length), picture.pixels.data()) : 0;
    std::fill(picture.pixels.begin() + std::clamp<std::ptrdiff_t>(copied, 0, static_cast<std::ptrdiff_t>(length)),
              picture.pixels.end(), std::uint8_t{0});
    surface.Destroy();
    if (profile)
        profile->scaleSeconds += secondsSince(start);
    return !picture.pixels.empty();
}

// The bytes the chunks carry: at 16 bits a pixel the run-length code of the picture's words
// (in the code buffer), at other depths the picture itself.
struct EncodedBytes {
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t compressed = 0;
};

// areas, when given: the bytes are zero outside these picture areas, and only they are
// looked at (the code is the same).
void encodeForSending(const std::vector<std::uint8_t>& bytes, const BITMAP& bitmap, std::vector<std::uint16_t>& code,
                      const std::vector<RECT>* areas, EncodedBytes& encoded)
{
    const std::uint16_t bitsPixel = bitmap.bmBitsPixel;
    if (bitsPixel != 16) {
        encoded.data = bytes.data();
        encoded.size = static_cast<std::uint32_t>(bytes.size());
        encoded.compressed = 0;
        return;
    }
    // The code is never longer than the words; the buffer only grows, so it is not cleared
    // again for every picture.
    const std::size_t words = bytes.size() / 2;
    if (code.size() < words)
        code.resize(words);
    const auto* in = reinterpret_cast<const std::uint16_t*>(bytes.data());
    const std::size_t codeWords =
        areas ? encodeAreaRuns(in, words,
                               PictureBytes{bitmap.bmWidth, bitmap.bmHeight, bitsPixel,
                                            static_cast<std::size_t>(bitmap.bmWidthBytes)},
                               *areas, code.data())
              : encodeRuns(in, words, code.data());
    encoded.data = reinterpret_cast<const std::uint8_t*>(code.data());
    encoded.size = static_cast<std::uint32_t>(codeWords * 2);
    encoded.compressed = 1;
}

// The picture messages: one header for all, the chunk descriptor and bytes per message.
void sendPictureChunks(MessageRing* sendRing, const MessageHeader& request, const BITMAP& bitmap, const RECT& rect,
                       const EncodedBytes& encoded, std::uint32_t frameToken)
{
    std::vector<std::uint8_t> buffer(MAX_PICTURE_MESSAGE_SIZE);
    initMessageHeader(buffer.data());
    MessageHeader reply = headerOf(buffer.data());
    reply.command = CMD_IMAGE;
    reply.subCommand = 0;
    reply.hwnd = request.hwnd;
    reply.bitmap = bitmap;
    reply.compressed = encoded.compressed;
    reply.frameToken = frameToken;
    reply.imageStatus = IMAGE_OK;
    reply.windowRect = rect;
    sendPictureMessages(reply, encoded.data, encoded.size, buffer.data(),
                        [&](const void* message, std::uint32_t length) { sendReply(sendRing, message, length); });
}

// Steps 6 and 7 for the bytes to send (the picture or its difference): the code, the room
// check and the chunks. False when the ring had no room for all chunks and the capture-failed
// reply went instead.
bool queuePicture(const MessageHeader& request, const std::vector<std::uint8_t>& bytes, const BITMAP& bitmap,
                  const RECT& rect, bool sendsDifference, std::vector<std::uint16_t>& code, MessageRing* sendRing,
                  AnswerProfile* profile, const std::vector<RECT>* areas = nullptr)
{
    auto start = Clock::now();
    EncodedBytes encoded;
    encodeForSending(bytes, bitmap, code, areas, encoded);
    if (profile) {
        profile->codeSeconds += secondsSince(start);
        start = Clock::now();
    }

    // A picture with chunks missing would leave the viewer waiting for the rest: when the
    // ring cannot take all of them, the viewer is asked to try again instead.
    if (sendRing && static_cast<std::uint64_t>(sendRing->freeSlots()) < chunkCount(encoded.size)) {
        sendCaptureFailedReply(sendRing, request);
        return false;
    }

    if (encoded.compressed)
        appendInfoText(compressionReport(encoded.size, bytes.size()));
    sendPictureChunks(sendRing, request, bitmap, rect, encoded, replyFrameToken(request, sendsDifference));
    if (profile) {
        profile->queueSeconds += secondsSince(start);
        profile->totalSize += encoded.size;
    }
    return true;
}

// The captured picture becomes the previous one (whose buffer is kept for the next capture);
// a whole picture also takes the request's window and descriptor.
void keepSentPicture(HostPreviousPicture& previous, const MessageHeader& request, bool whole,
                     CapturedPicture& picture)
{
    if (whole) {
        previous.hwnd = request.hwnd;
        previous.bitmap = request.bitmap;
    }
    previous.spareBytes = std::move(previous.bytes);
    previous.bytes = std::move(picture.pixels);
    previous.capturedBitmap = picture.bitmap;
    previous.capturedRect = picture.rect;
    previous.capturedAt = picture.takenAt;
}

// Steps 5 to 7: whole or difference, the code, the room check, the chunks. A difference is
// formed over the previous picture (one buffer less to write), which the new picture replaces
// once it is sent, and which is formed back when it cannot be sent.
void sendPicture(HostPreviousPicture& previous, const MessageHeader& request, CapturedPicture& picture,
                 MessageRing* sendRing, AnswerProfile* profile)
{
    const std::size_t length = picture.pixels.size();
    const bool sendsDifference = hostSendsDifference(request, previous) && previous.bytes.size() == length;
    if (sendsDifference) {
        const auto start = Clock::now();
        const bool unchanged = formDifference(previous.bytes.data(), picture.pixels.data(), previous.bytes.data(), length);
        if (profile)
            profile->differenceSeconds += secondsSince(start);
        if (unchanged) {
            // The pixels are the same; the capture is the newer reference for change tracking.
            previous.spareBytes = std::move(previous.bytes);
            previous.bytes = std::move(picture.pixels);
            previous.capturedBitmap = picture.bitmap;
            previous.capturedRect = picture.rect;
            previous.capturedAt = picture.takenAt;
            sendUnchangedReply(sendRing, request, picture.bitmap);
            return;
        }
    }
    if (queuePicture(request, sendsDifference ? previous.bytes : picture.pixels, picture.bitmap, picture.rect,
                     sendsDifference, previous.codeWords, sendRing, profile)) {
        keepSentPicture(previous, request, !sendsDifference, picture);
        return;
    }
    if (sendsDifference)
        formDifference(previous.bytes.data(), picture.pixels.data(), previous.bytes.data(), length);
    previous.spareBytes = std::move(picture.pixels);
}

// Whether the request can be answered from the changes since the previous picture's
// capture: a follow-up for the same window, size and depth, the window at the rectangle it
// had then and not minimised (a minimised window is shown for its capture, and all of it is
// drawn anew).
bool followsChanges(const MessageHeader& request, const HostPreviousPicture& previous, HWND target, const RECT& live)
{
    if (!hostSendsDifference(request, previous) || previous.capturedAt == 0 || previous.bytes.empty() ||
        live != previous.capturedRect)
        return false;
    const BITMAP& b = previous.capturedBitmap;
    if (b.bmWidth != request.bitmap.bmWidth || b.bmHeight != request.bitmap.bmHeight ||
        b.bmBitsPixel != request.bitmap.bmBitsPixel || b.bmWidthBytes <= 0 ||
        static_cast<std::uint64_t>(b.bmWidthBytes) * static_cast<std::uint64_t>(b.bmHeight) != previous.bytes.size())
        return false;
    return target == desk::GetDesktopWindow() || !(desk::GetWindowLongW(target, GWL_STYLE) & WS_MINIMIZE);
}

// An answer made from the changed areas, or the change clock read for a whole capture that
// is to be made instead (none when the window must first be watched afresh).
struct ChangeAnswer {
    bool answered = false;
    std::optional<desk::ChangeStamp> stamp;
};

// Applies the difference, zero outside the picture areas, to the picture: area by area when
// they do not overlap, else over the whole picture, so that no byte is applied twice.
void applyAreas(std::vector<std::uint8_t>& picture, const std::vector<std::uint8_t>& difference, const BITMAP& bitmap,
                const std::vector<RECT>& areas)
{
    RECT common{};
    for (std::size_t i = 0; i < areas.size(); ++i)
        for (std::size_t j = i + 1; j < areas.size(); ++j)
            if (IntersectRect(&common, &areas[i], &areas[j])) {
                applyDifference(picture.data(), difference.data(), picture.size());
                return;
            }
    const std::size_t pixelBytes = bitmap.bmBitsPixel / 8;
    for (const RECT& a : areas) {
        const LONG left = std::clamp<LONG>(a.left, 0, bitmap.bmWidth);
        const LONG right = std::clamp<LONG>(a.right, left, bitmap.bmWidth);
        for (LONG y = std::max<LONG>(a.top, 0); y < std::min<LONG>(a.bottom, bitmap.bmHeight); ++y) {
            const std::size_t at = y * static_cast<std::size_t>(bitmap.bmWidthBytes) + left * pixelBytes;
            applyDifference(picture.data() + at, difference.data() + at, (right - left) * pixelBytes);
        }
    }
}

// Clears the difference's bytes of the picture areas again, so that it is all zero for the
// next answer made from changed areas.
void clearAreas(std::vector<std::uint8_t>& difference, const BITMAP& bitmap, const std::vector<RECT>& areas)
{
    const std::size_t pixelBytes = bitmap.bmBitsPixel / 8;
    for (const RECT& a : areas) {
        const LONG left = std::clamp<LONG>(a.left, 0, bitmap.bmWidth);
        const LONG right = std::clamp<LONG>(a.right, left, bitmap.bmWidth);
        for (LONG y = std::max<LONG>(a.top, 0); y < std::min<LONG>(a.bottom, bitmap.bmHeight); ++y)
            std::fill_n(difference.begin() + static_cast<std::ptrdiff_t>(y * static_cast<std::size_t>(bitmap.bmWidthBytes) + left * pixelBytes),
                        (right - left) * pixelBytes, std::uint8_t{0});
    }
}

// The answer made from the areas that changed since the previous picture's capture: the
// difference is zero outside them, and inside them the new pixels come from a capture and
// scaling of what they need alone.
ChangeAnswer answerFromChanges(HostPreviousPicture& previous, const MessageHeader& request, MessageRing* sendRing,
                               CaptureChoice choice, HWND target, const RECT& live, AnswerProfile* profile)
{
    auto start = Clock::now();
    // The window is watched since the previous capture if its changes since then are known.
    const desk::ChangeStamp takenAt = desk::GetDesktopChangeStamp();
    std::vector<RECT> changed;
    if (!desk::WindowChangedAreasSince(target, previous.capturedAt, changed))
        return {};
    const ChangeAnswer captureWhole{false, takenAt};
    const BITMAP& bitmap = previous.capturedBitmap;
    const PictureScale scale{std::int64_t{live.right} - live.left, std::int64_t{live.bottom} - live.top, bitmap.bmWidth,
                             bitmap.bmHeight};
    const std::vector<RECT> areas = pictureAreasToRedo(changed, scale);
    if (profile)
        profile->captureSeconds += secondsSince(start);

    if (areas.empty()) {
        // Asked to capture and compare, it does so.
        if (choice == CaptureChoice::Always)
            return captureWhole;
        previous.capturedAt = takenAt;
        sendUnchangedReply(sendRing, request, bitmap);
        return {true, {}};
    }
    long long covered = 0;
    for (const RECT& a : areas)
        covered += static_cast<long long>(a.right - a.left) * (a.bottom - a.top);
    // Much of the picture: one read of the whole window costs less than many of parts.
    if (covered * 2 >= scale.pictureWidth * scale.pictureHeight)
        return captureWhole;

    start = Clock::now();
    const std::size_t length = previous.bytes.size();
    std::vector<std::uint8_t>& difference = previous.differenceBytes;
    if (difference.size() != length)
        difference.assign(length, 0);
    if (profile)
        profile->differenceSeconds += secondsSince(start);
    const PictureBytes layout{bitmap.bmWidth, bitmap.bmHeight, bitmap.bmBitsPixel,
                              static_cast<std::size_t>(bitmap.bmWidthBytes)};
    PartialCaptureTimes times;
    bool anyChange = false;
    const bool redone = recaptureAreas(target, scale, layout, areas, previous.bytes.data(), difference.data(), anyChange,
                                       profile ? &times : nullptr);
    if (profile) {
        profile->captureSeconds += times.capture.readSeconds;
        profile->scaleSeconds += times.capture.scaleSeconds;
        profile->differenceSeconds += times.differenceSeconds;
        profile->pixelsRead += times.pixelsRead;
    }
    if (!redone) {
        clearAreas(difference, bitmap, areas);
        return captureWhole;
    }
    if (!anyChange) {
        previous.capturedAt = takenAt;
        sendUnchangedReply(sendRing, request, bitmap);
        return {true, {}};
    }
    if (queuePicture(request, difference, bitmap, live, true, previous.codeWords, sendRing, profile, &areas)) {
        start = Clock::now();
        applyAreas(previous.bytes, difference, bitmap, areas);
        previous.capturedAt = takenAt;
        if (profile) {
            profile->differenceSeconds += secondsSince(start);
            ++profile->partialAnswers;
        }
    }
    start = Clock::now();
    clearAreas(difference, bitmap, areas);
    if (profile)
        profile->differenceSeconds += secondsSince(start);
    return {true, {}};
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
                        CaptureChoice choice, AnswerProfile* profile)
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
    if (!pictureCanBeMade(request.bitmap)) {
        sendCaptureFailedReply(sendRing, request);
        return;
    }
    std::optional<desk::ChangeStamp> stamp;
    if (followsChanges(request, previousPicture, target, live)) {
        const ChangeAnswer fromChanges = answerFromChanges(previousPicture, request, sendRing, choice, target, live, profile);
        if (fromChanges.answered)
            return;
        stamp = fromChanges.stamp;
    }
    CapturedPicture picture;
    picture.pixels = std::move(previousPicture.spareBytes);
    if (!capturePicture(target, request.bitmap, picture, stamp, profile)) {
        previousPicture.spareBytes = std::move(picture.pixels);
        sendCaptureFailedReply(sendRing, request);
        return;
    }
    sendPicture(previousPicture, request, picture, sendRing, profile);
}

} // namespace hv
