// The host's answer to one image request: the window checked, captured at the size and depth
// the request names, sent whole or as the difference to the previous picture, run-length
// coded at 16 bits a pixel, in chunks of at most 24576 bytes. Every request gets exactly one
// answer: a picture or one of the replies without picture.
#pragma once

#include "common/picture/ImagePayload.h"
#include "common/wire/MessageHeader.h"
#include "platform/desktop/WindowChanges.h"

#include <cstdint>
#include <string>

namespace hv {

class MessageRing;

// previousPicture: the last picture sent (whole or difference) with the window and request
// descriptor of the last whole one; besides, the descriptor its capture produced and the
// desktop's change clock just before that capture, so that a window that has not changed
// since can be answered without being captured again.
struct HostPreviousPicture : PreviousPicture {
    BITMAP capturedBitmap{};
    plat::desk::ChangeStamp capturedAt = 0;
};

// The largest picture the host makes: 64 MiB of pixels.
inline constexpr std::uint64_t MAX_PICTURE_BYTES = 64ull << 20;

// True when a picture of the descriptor's width, height and depth can be made: both sides
// above 0, 16, 24 or 32 bits a pixel, and at most MAX_PICTURE_BYTES of pixels.
bool pictureCanBeMade(const BITMAP& wanted);

// Picture messages needed for an encoded picture of totalSize bytes.
std::uint32_t chunkCount(std::uint64_t totalSize);

// "Complerss=%3.1lf, totalsize=%d": the line the encoder appends to the info line after
// run-length coding a picture of rawSize bytes into codedSize bytes.
std::string compressionReport(std::uint64_t codedSize, std::uint64_t rawSize);

enum class CaptureChoice {
    Always,          // capture and compare
    OnlyIfChanged,   // a request that may be answered "unchanged" without a capture is
};

// True when the request may be answered by the unchanged reply without a capture: it
// welcomes a difference against the previous picture's window and format, the window is
// still there at the size the viewer knows, and the display says it has not changed since
// the previous picture was captured.
bool requestSeesNoChange(const MessageHeader& request, const HostPreviousPicture& previousPicture);

// Answers the request into sendRing (nullptr while not connected: nothing is sent, but the
// previous picture is still kept). A picture is queued only when the ring has room for all
// its chunks; otherwise the capture-failed reply asks the viewer to try again and the
// previous picture stays as it was.
void answerImageRequest(HostPreviousPicture& previousPicture, const MessageHeader& request, MessageRing* sendRing,
                        CaptureChoice choice = CaptureChoice::Always);

} // namespace hv
