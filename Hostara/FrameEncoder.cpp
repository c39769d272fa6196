#include "Hostara/FrameEncoder.h"

#include "Hostara/ImageReplies.h"
#include "Hostara/InfoLine.h"
#include "Hostara/PictureAreas.h"
#include "Hostara/WindowCapture.h"
#include "common/picture/PictureRows.h"
#include "common/picture/FrameDifference.h"
#include "common/picture/RunLengthCode.h"
#include "common/wire/ExtensionBlock.h"
#include "common/wire/MessageRing.h"
#include "platform/core/Rects.h"
#include "platform/desktop/WindowQueries.h"
#include "platform/gdi/Bitmap.h"
#include "platform/gdi/CImage.h"
#include "platform/gdi/GdiObject.h"

#include <algorithm>
#include <cstdio>

namespace hv::hostara {

using namespace plat;

namespace {

// Sizes in 64 bits: the viewer's rectangle comes from the network and may hold any values.
std::int64_t widthOf(const RECT& r) { return std::int64_t{r.right} - r.left; }
std::int64_t heightOf(const RECT& r) { return std::int64_t{r.bottom} - r.top; }

// Only the sizes count, not the position.
bool sizeDiffers(const RECT& live, const RECT& known)
{
    return widthOf(live) != widthOf(known) || heightOf(live) != heightOf(known);
}

// The change clock just before a capture. Asking about the window first makes the display
// watch it, so that every change after the returned moment is seen.
desk::ChangeStamp changeClockBeforeCapture(HWND target)
{
    desk::WindowChangedSince(target, 0);
    return desk::GetDesktopChangeStamp();
}

// A window that went away during its capture leaves a picture of nothing: it is told as gone.
bool stillThere(HWND target)
{
    return target == desk::GetDesktopWindow() || desk::IsWindow(target);
}

PictureBytes layoutOf(const BITMAP& bitmap)
{
    return PictureBytes{bitmap.bmWidth, bitmap.bmHeight, bitmap.bmBitsPixel,
                        static_cast<std::size_t>(bitmap.bmWidthBytes)};
}

// Calls f(offset, length) for the bytes of each picture area's rows.
template <typename F>
void forEachAreaRow(const BITMAP& bitmap, const std::vector<RECT>& areas, F&& f)
{
    const std::size_t pixelBytes = bitmap.bmBitsPixel / 8;
    const std::size_t rowBytes = static_cast<std::size_t>(bitmap.bmWidthBytes);
    for (const RECT& a : areas)
        forEachRowInside(a, bitmap.bmWidth, bitmap.bmHeight, [&](long y, long left, long right) {
            f(static_cast<std::size_t>(y) * rowBytes + static_cast<std::size_t>(left) * pixelBytes,
              static_cast<std::size_t>(right - left) * pixelBytes);
        });
}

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
    forEachAreaRow(bitmap, areas, [&](std::size_t at, std::size_t length) {
        applyDifference(picture.data() + at, difference.data() + at, length);
    });
}

} // namespace

// A picture as captured: its descriptor, the rectangle it shows and its pixel array.
struct FrameEncoder::CapturedPicture {
    BITMAP bitmap{};
    RECT rect{};
    std::vector<std::uint8_t> pixels;
    desk::ChangeStamp takenAt = 0;
};

// The bytes the chunks carry: at 16 bits a pixel the run-length code of the picture's words
// (in the code buffer), compressed for a viewer that takes it (in the compressed buffer); at
// other depths the picture itself.
struct FrameEncoder::EncodedBytes {
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t compressed = 0;
    std::uint32_t codeSize = 0;   // compressed: the run-length code's bytes
};

// An answer made from the changed areas, or the change clock read for a whole capture that
// is to be made instead (none when the window must first be watched afresh).
struct FrameEncoder::ChangeAnswer {
    bool answered = false;
    std::optional<desk::ChangeStamp> stamp;
};

// ---- Free helpers ----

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

std::string compressionReport(std::uint64_t sentSize, std::uint64_t rawSize)
{
    const double ratio = rawSize ? static_cast<double>(sentSize) * 100.0 / static_cast<double>(rawSize) : 0.0;
    char text[96];
    std::snprintf(text, sizeof text, "Complerss=%3.1lf, totalsize=%d", ratio, static_cast<int>(sentSize));
    return text;
}

// ---- The encoder ----

FrameEncoder::FrameEncoder() : messageBuffer(MAX_PICTURE_MESSAGE_SIZE) {}

void FrameEncoder::startConnection()
{
    outgoing.reset();
    forgetPicture();
    // The buffer is kept for the next capture.
    if (spareBytes.empty())
        spareBytes = std::move(previousPicture.bytes);
    previousPicture.bytes.clear();
    usedFeatures = 0;
    compressor.restart(0);
}

void FrameEncoder::useFeatures(std::uint32_t offered, std::uint32_t supported)
{
    const std::uint32_t features = offered & supported;
    if ((features ^ usedFeatures) & FEATURE_COMPRESSED_PICTURES)
        forgetPicture();
    usedFeatures = features;
}

void FrameEncoder::forgetPicture()
{
    // The bytes stay: a picture on its way may be cut from them.
    previousPicture.hwnd = 0;
    previousPicture.bitmap = BITMAP{};
    previousPicture.capturedAt = 0;
}

bool FrameEncoder::requestSeesNoChange(const MessageHeader& request) const
{
    if (!hostSendsDifference(request, previousPicture) || previousPicture.capturedAt == 0)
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

void FrameEncoder::answer(const MessageHeader& request, MessageRing* sendRing, CaptureChoice choice)
{
    const ImageReplies replies(sendRing, request, usedFeatures);
    // Callers wait until the picture on its way is all queued; one that does not gets the
    // capture-failed reply (the viewer asks again), never a second picture mixed into the first.
    if (sending()) {
        replies.captureFailed();
        return;
    }
    if (!checkWindow(request)) {
        replies.noWindow();
        return;
    }
    RECT live{};
    if (!checkSize(request, live)) {
        replies.sizeChanged(live);
        return;
    }
    if (choice == CaptureChoice::OnlyIfChanged && requestSeesNoChange(request)) {
        replies.unchanged(previousPicture.capturedBitmap);
        return;
    }
    // Palette pictures are not made; asking again would never change that, so the viewer is
    // told the window is not to be had, which ends its requests for it.
    if (request.bitmap.bmBitsPixel == 8) {
        replies.noWindow();
        return;
    }
    // Nothing is allocated for a picture that cannot be made.
    if (!pictureCanBeMade(request.bitmap)) {
        replies.captureFailed();
        return;
    }
    const HWND target = handleFromValue(request.hwnd);
    std::optional<desk::ChangeStamp> stamp;
    if (followsChanges(request, target, live)) {
        const ChangeAnswer fromChanges = answerFromChanges(request, sendRing, choice, target, live);
        if (fromChanges.answered)
            return;
        stamp = fromChanges.stamp;
    }
    CapturedPicture picture;
    picture.pixels = std::move(spareBytes);
    const bool captured = capture(target, request.bitmap, picture, stamp);
    if (!captured || !stillThere(target)) {
        spareBytes = std::move(picture.pixels);
        if (stillThere(target))
            replies.captureFailed();
        else
            replies.noWindow();
        return;
    }
    sendWholeOrDifference(request, picture, sendRing);
}

bool FrameEncoder::checkWindow(const MessageHeader& request) const
{
    return desk::IsWindow(handleFromValue(request.hwnd));
}

bool FrameEncoder::checkSize(const MessageHeader& request, RECT& live) const
{
    desk::GetWindowRect(handleFromValue(request.hwnd), &live);
    return !sizeDiffers(live, request.windowRect);
}

// Makes the surface, captures the target into it and reads its pixel array out into
// picture.pixels (whatever the platform leaves unwritten goes out as zeros). stamp: the
// change clock already read for this capture, with the target watched before it. false when
// the surface cannot be made or the capture fails.
bool FrameEncoder::capture(HWND target, const BITMAP& wanted, CapturedPicture& picture,
                           std::optional<desk::ChangeStamp> stamp)
{
    CImage surface;
    {
        // Making the surface and asking for the change clock count with the reading.
        ProfileTimer timer(profile, &AnswerProfile::captureSeconds);
        if (!surface.Create(wanted.bmWidth, wanted.bmHeight, wanted.bmBitsPixel))
            return false;
        picture.takenAt = stamp ? *stamp : changeClockBeforeCapture(target);
        CaptureTimes times;
        CaptureTimes* timed = profile ? &times : nullptr;
        const int captured = target == desk::GetDesktopWindow() ? captureDesktop(surface, picture.rect, timed)
                                                                : captureWindow(target, surface, picture.rect, timed);
        if (!captured)
            return false;
        timer.stop();
        addCaptureTimes(profile, times,
                        static_cast<std::uint64_t>(widthOf(picture.rect)) * static_cast<std::uint64_t>(heightOf(picture.rect)));
    }
    ProfileTimer timer(profile, &AnswerProfile::scaleSeconds);
    GetObjectW(static_cast<HBITMAP>(surface), sizeof picture.bitmap, &picture.bitmap);
    const std::size_t length = static_cast<std::size_t>(picture.bitmap.bmWidthBytes) *
                               static_cast<std::size_t>(picture.bitmap.bmHeight);
    // The buffer (a kept one) is cleared only where the pixel array did not reach.
    picture.pixels.resize(length);
    const LONG copied = length ? GetBitmapBits(static_cast<HBITMAP>(surface), static_cast<LONG>(length), picture.pixels.data()) : 0;
    std::fill(picture.pixels.begin() + std::clamp<std::ptrdiff_t>(copied, 0, static_cast<std::ptrdiff_t>(length)),
              picture.pixels.end(), std::uint8_t{0});
    surface.Destroy();
    return !picture.pixels.empty();
}

// Whole or difference, then the picture. A difference is formed over the previous picture
// (one buffer less to write), which the new picture then replaces.
void FrameEncoder::sendWholeOrDifference(const MessageHeader& request, CapturedPicture& picture, MessageRing* sendRing)
{
    const std::size_t length = picture.pixels.size();
    const bool sendsDifference = hostSendsDifference(request, previousPicture) && previousPicture.bytes.size() == length;
    if (sendsDifference) {
        ProfileTimer timer(profile, &AnswerProfile::differenceSeconds);
        const bool unchanged =
            formDifference(previousPicture.bytes.data(), picture.pixels.data(), previousPicture.bytes.data(), length);
        timer.stop();
        if (unchanged) {
            // The pixels are the same; the capture is the newer reference for change tracking.
            keepCaptured(request, false, picture);
            ImageReplies(sendRing, request, usedFeatures).unchanged(picture.bitmap);
            return;
        }
    }
    if (sendPicture(request, sendsDifference ? previousPicture.bytes : picture.pixels, picture.bitmap, picture.rect,
                    sendsDifference, sendRing))
        keepCaptured(request, !sendsDifference, picture);
    else
        spareBytes = std::move(picture.pixels);
}

// At 16 bits the run-length code into the code buffer; areas, when given: the bytes are zero
// outside these picture areas, and only they are looked at (the code is the same). At other
// depths the bytes themselves.
void FrameEncoder::code(const std::vector<std::uint8_t>& bytes, const BITMAP& bitmap, const std::vector<RECT>* areas,
                        EncodedBytes& encoded)
{
    if (bitmap.bmBitsPixel != 16) {
        encoded = EncodedBytes{bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0, 0};
        return;
    }
    ProfileTimer timer(profile, &AnswerProfile::codeSeconds);
    // The code is never longer than the words; the buffer only grows, so it is not cleared
    // again for every picture.
    const std::size_t words = bytes.size() / 2;
    if (codeWords.size() < words)
        codeWords.resize(words);
    const auto* in = reinterpret_cast<const std::uint16_t*>(bytes.data());
    const std::size_t codeCount = areas ? encodeAreaRuns(in, words, layoutOf(bitmap), *areas, codeWords.data())
                                        : encodeRuns(in, words, codeWords.data());
    const auto size = static_cast<std::uint32_t>(codeCount * 2);
    encoded = EncodedBytes{reinterpret_cast<const std::uint8_t*>(codeWords.data()), size, 1, size};
}

// The code compressed into the compressed buffer, the compression started afresh for a whole
// picture and otherwise continuing from the pictures before. False when it failed.
bool FrameEncoder::compress(EncodedBytes& encoded, bool whole, std::size_t pictureLength)
{
    ProfileTimer timer(profile, &AnswerProfile::compressSeconds);
    if (whole)
        compressor.restart(pictureLength);
    if (!compressor.compress(encoded.data, encoded.size, compressedBytes))
        return false;
    encoded.data = compressedBytes.data();
    encoded.size = static_cast<std::uint32_t>(compressedBytes.size());
    encoded.compressed = COMPRESSED_ZSTD_RUNS;
    return true;
}

// The picture messages: the reply header for all, the chunk descriptor and bytes per message,
// as many as the ring has room for now; continueSending puts the rest.
void FrameEncoder::cutIntoChunks(const MessageHeader& reply, const EncodedBytes& encoded, MessageRing* sendRing)
{
    ProfileTimer timer(profile, &AnswerProfile::queueSeconds);
    outgoing.emplace(Outgoing{PictureChunker(reply, encoded.data, encoded.size)});
    continueSending(sendRing);
}

bool FrameEncoder::continueSending(MessageRing* sendRing)
{
    if (!outgoing)
        return true;
    PictureChunker& chunker = outgoing->chunker;
    while (sendRing && !chunker.done() && sendRing->freeSlots() > 0) {
        const std::uint32_t length = chunker.next(messageBuffer.data());
        sendRing->put(length, messageBuffer.data());
    }
    if (!sendRing || chunker.done())
        outgoing.reset();
    return !outgoing;
}

bool FrameEncoder::sendPicture(const MessageHeader& request, const std::vector<std::uint8_t>& bytes,
                               const BITMAP& bitmap, const RECT& rect, bool sendsDifference, MessageRing* sendRing,
                               const std::vector<RECT>* areas)
{
    const ImageReplies replies(sendRing, request, usedFeatures);
    EncodedBytes encoded;
    code(bytes, bitmap, areas, encoded);
    if (encoded.compressed && (usedFeatures & FEATURE_COMPRESSED_PICTURES) &&
        !compress(encoded, !sendsDifference, bytes.size())) {
        // Both ends start afresh: the compression now, the viewer with the next (whole) picture.
        compressor.restart(0);
        forgetPicture();
        replies.captureFailed();
        return false;
    }
    if (encoded.compressed)
        appendInfoText(compressionReport(encoded.size, bytes.size()));
    const MessageHeader reply = replies.pictureHeader(bitmap, rect, encoded.compressed,
                                                      replyFrameToken(request, sendsDifference),
                                                      encoded.compressed == COMPRESSED_ZSTD_RUNS ? encoded.codeSize : 0);
    cutIntoChunks(reply, encoded, sendRing);
    countSent(profile, encoded.size);
    return true;
}

// The captured picture becomes the previous one, through the shared rule: the pixels are
// swapped in (the old buffer is kept for the next capture), so that the rule finds them in
// place; a whole picture also takes the request's window and descriptor.
void FrameEncoder::keepCaptured(const MessageHeader& request, bool whole, CapturedPicture& picture)
{
    spareBytes = std::move(previousPicture.bytes);
    previousPicture.bytes = std::move(picture.pixels);
    keepPicture(previousPicture, whole, request.hwnd, request.bitmap, previousPicture.bytes);
    previousPicture.capturedBitmap = picture.bitmap;
    previousPicture.capturedRect = picture.rect;
    previousPicture.capturedAt = picture.takenAt;
}

// Whether the request can be answered from the changes since the previous picture's
// capture: a follow-up for the same window, size and depth, the window at the rectangle it
// had then and not minimised (a minimised window is shown for its capture, and all of it is
// drawn anew).
bool FrameEncoder::followsChanges(const MessageHeader& request, HWND target, const RECT& live) const
{
    const HostPreviousPicture& previous = previousPicture;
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

// The difference is zero outside the picture areas, and inside them the new pixels come from
// a capture and scaling of what they need alone.
FrameEncoder::ChangeAnswer FrameEncoder::answerFromChanges(const MessageHeader& request, MessageRing* sendRing,
                                                          CaptureChoice choice, HWND target, const RECT& live)
{
    const ImageReplies replies(sendRing, request, usedFeatures);
    ProfileTimer findTimer(profile, &AnswerProfile::captureSeconds);
    // The window is watched since the previous capture if its changes since then are known.
    const desk::ChangeStamp takenAt = desk::GetDesktopChangeStamp();
    std::vector<RECT> changed;
    if (!desk::WindowChangedAreasSince(target, previousPicture.capturedAt, changed))
        return {};
    const ChangeAnswer captureWhole{false, takenAt};
    const BITMAP bitmap = previousPicture.capturedBitmap;
    const PictureScale scale{widthOf(live), heightOf(live), bitmap.bmWidth, bitmap.bmHeight};
    const std::vector<RECT> areas = pictureAreasToRedo(changed, scale);
    findTimer.stop();

    if (areas.empty()) {
        // Asked to capture and compare, it does so.
        if (choice == CaptureChoice::Always)
            return captureWhole;
        previousPicture.capturedAt = takenAt;
        replies.unchanged(bitmap);
        return {true, {}};
    }
    long long covered = 0;
    for (const RECT& a : areas)
        covered += static_cast<long long>(a.right - a.left) * (a.bottom - a.top);
    // Much of the picture: one read of the whole window costs less than many of parts.
    if (covered * 2 >= scale.pictureWidth * scale.pictureHeight)
        return captureWhole;

    // The difference buffer: zero again where the last answer made from changes wrote it.
    ProfileTimer clearTimer(profile, &AnswerProfile::differenceSeconds);
    const std::size_t length = previousPicture.bytes.size();
    if (differenceBytes.size() != length) {
        differenceBytes.assign(length, 0);
    } else {
        forEachAreaRow(differenceLayout, differenceAreas, [&](std::size_t at, std::size_t n) {
            std::fill_n(differenceBytes.begin() + static_cast<std::ptrdiff_t>(at), n, std::uint8_t{0});
        });
    }
    differenceLayout = bitmap;
    differenceAreas = areas;
    clearTimer.stop();

    PartialCaptureTimes times;
    bool anyChange = false;
    const bool redone = recaptureAreas(target, scale, layoutOf(bitmap), areas, previousPicture.bytes.data(),
                                       differenceBytes.data(), anyChange, profile ? &times : nullptr);
    addPartialTimes(profile, times);
    if (!redone)
        return captureWhole;
    if (!stillThere(target)) {
        replies.noWindow();
        return {true, {}};
    }
    if (!anyChange) {
        previousPicture.capturedAt = takenAt;
        replies.unchanged(bitmap);
        return {true, {}};
    }
    if (sendPicture(request, differenceBytes, bitmap, live, true, sendRing, &areas)) {
        ProfileTimer applyTimer(profile, &AnswerProfile::differenceSeconds);
        applyAreas(previousPicture.bytes, differenceBytes, bitmap, areas);
        previousPicture.capturedAt = takenAt;
        countPartialAnswer(profile);
    }
    return {true, {}};
}

} // namespace hv::hostara
