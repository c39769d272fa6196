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
#include <vector>

namespace hv {

class MessageRing;

// previousPicture: the last picture sent (whole or difference) with the window and request
// descriptor of the last whole one; besides, the descriptor its capture produced, the
// window's rectangle then and the desktop's change clock just before that capture, so that a
// window that has not changed since can be answered without being captured again, and one
// that changed in part by capturing and scaling only the changed part.
struct HostPreviousPicture : PreviousPicture {
    BITMAP capturedBitmap{};
    RECT capturedRect{};
    plat::desk::ChangeStamp capturedAt = 0;

    // Work buffers kept from one answer to the next, so that an answer neither allocates nor
    // clears a picture's worth of memory each time: the pixels a capture is read into (the
    // buffer of the picture before the previous one), the difference of an answer made from
    // changed areas (all zero between such answers: each writes and clears only its areas'
    // bytes), and the code.
    std::vector<std::uint8_t> spareBytes;
    std::vector<std::uint8_t> differenceBytes;
    std::vector<std::uint16_t> codeWords;
};

// Where one answer spent its time, for measurements. Every field adds up over the answers
// it is given to.
struct AnswerProfile {
    double captureSeconds = 0;      // reading the window's pixels from the display
    double scaleSeconds = 0;        // half-toning them into the picture, and reading it out
    double differenceSeconds = 0;   // forming the difference to the previous picture
    double codeSeconds = 0;         // run-length coding
    double queueSeconds = 0;        // cutting into chunks and queuing them
    std::uint64_t totalSize = 0;    // T, the bytes the chunks carried
    std::uint64_t pixelsRead = 0;   // source pixels read from the display
    int partialAnswers = 0;         // answers made from the changed areas alone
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
//
// A follow-up (token not 0) for the previous picture's window, size and depth, with the
// window at the rectangle of that picture's capture (and not minimised), is made from the
// changes the display reports since that capture: only the picture areas they touch are
// read and scaled anew, and the rest is the previous picture's; the picture is the same as a
// whole capture's. When the changes cannot be told, cover half of the picture or more, or a
// part cannot be read on its own, the window is captured whole; so is every request with
// token 0, which thereby also starts change tracking afresh. With CaptureChoice::Always a
// follow-up for which the display reports no change is captured whole and compared. profile,
// when given, collects where the answer spent its time.
void answerImageRequest(HostPreviousPicture& previousPicture, const MessageHeader& request, MessageRing* sendRing,
                        CaptureChoice choice = CaptureChoice::Always, AnswerProfile* profile = nullptr);

} // namespace hv
