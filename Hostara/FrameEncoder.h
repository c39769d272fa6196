// The host's answer to image requests, one connection's worth: the window checked, captured
// at the size and depth the request names (or brought up to date from the areas that changed),
// sent whole or as the difference to the previous picture, run-length coded at 16 bits a
// pixel, compressed for a viewer that takes it, and cut into chunks of at most 24576 bytes.
// Every request gets exactly one answer: a picture or one of the replies without picture.
#pragma once

#include "Hostara/AnswerProfile.h"
#include "Hostara/ImageReplies.h"
#include "common/picture/ImagePayload.h"
#include "common/picture/PictureCompressor.h"
#include "common/wire/MessageHeader.h"
#include "platform/desktop/WindowChanges.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hv {
class MessageRing;
}

namespace hv::hostara {

// The last picture sent (whole or difference) with the window and request descriptor of the
// last whole one; besides, the descriptor its capture produced, the window's rectangle then
// and the desktop's change clock just before that capture, so that a window that has not
// changed since can be answered without being captured again, and one that changed in part by
// capturing and scaling only the changed part.
struct HostPreviousPicture : PreviousPicture {
    BITMAP capturedBitmap{};
    RECT capturedRect{};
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
// coding a 16-bit picture of rawSize bytes into the sentSize bytes its chunks carry.
std::string compressionReport(std::uint64_t sentSize, std::uint64_t rawSize);

enum class CaptureChoice {
    Always,          // capture and compare
    OnlyIfChanged,   // a request that may be answered "unchanged" without a capture is
};

class FrameEncoder {
public:
    FrameEncoder();
    FrameEncoder(const FrameEncoder&) = delete;
    FrameEncoder& operator=(const FrameEncoder&) = delete;

    // A connection starts (or ended): the viewer holds no picture, the compression starts
    // afresh, the picture on its way is dropped and the replies carry no extension block.
    void startConnection();

    // The features the replies use from now on: those the viewer offers that the host does.
    // Turning compression on or off makes the next picture whole.
    void useFeatures(std::uint32_t offered, std::uint32_t supported = HOST_FEATURES);
    std::uint32_t features() const { return usedFeatures; }

    // Answers the request into sendRing (nullptr while not connected: nothing is sent, but
    // the previous picture is still kept). A picture whose chunks do not all fit into the ring
    // is started with those that do; continueSending puts the rest, and no other answer may
    // be given until it has.
    //
    // A follow-up (token not 0) for the previous picture's window, size and depth, with the
    // window at the rectangle of that picture's capture (and not minimised), is made from the
    // changes the display reports since that capture: only the picture areas they touch are
    // read and scaled anew, and the rest is the previous picture's; the picture is the same
    // as a whole capture's. When the changes cannot be told, cover half of the picture or
    // more, or a part cannot be read on its own, the window is captured whole; so is every
    // request with token 0, which thereby also starts change tracking afresh. With
    // CaptureChoice::Always a follow-up for which the display reports no change is captured
    // whole and compared.
    void answer(const MessageHeader& request, MessageRing* sendRing, CaptureChoice choice = CaptureChoice::Always);

    // A picture has chunks still to be put into the send ring.
    bool sending() const { return outgoing.has_value(); }
    // Puts the next chunks of the picture on its way while the ring has free slots. True when
    // none is left to put (without a ring, the rest is dropped).
    bool continueSending(MessageRing* sendRing);

    // True when the request may be answered by the unchanged reply without a capture: it
    // welcomes a difference against the previous picture's window and format, the window is
    // still there at the size the viewer knows, and the display says it has not changed since
    // the previous picture was captured.
    bool requestSeesNoChange(const MessageHeader& request) const;

    const HostPreviousPicture& previous() const { return previousPicture; }
    // The next follow-up captures its window whole instead of following the changes since the
    // previous capture, as the host did before it followed changes (for measurements).
    void forgetChanges() { previousPicture.capturedAt = 0; }
    // Where the answers spend their time, added up; nullptr: not measured.
    void setProfile(AnswerProfile* answerProfile) { profile = answerProfile; }

private:
    struct CapturedPicture;
    struct EncodedBytes;
    struct ChangeAnswer;

    // The steps, in order.
    bool checkWindow(const MessageHeader& request) const;
    bool checkSize(const MessageHeader& request, RECT& live) const;
    bool capture(plat::HWND target, const BITMAP& wanted, CapturedPicture& picture,
                 std::optional<plat::desk::ChangeStamp> stamp);
    void sendWholeOrDifference(const MessageHeader& request, CapturedPicture& picture, MessageRing* sendRing);
    void code(const std::vector<std::uint8_t>& bytes, const BITMAP& bitmap, const std::vector<RECT>* areas,
              EncodedBytes& encoded);
    bool compress(EncodedBytes& encoded, bool whole, std::size_t pictureLength);
    void cutIntoChunks(const MessageHeader& reply, const EncodedBytes& encoded, MessageRing* sendRing);

    // Code, compress and chunks of the bytes to send (the picture or its difference). False
    // when the compression failed: the capture-failed reply went instead and the next answer
    // is whole.
    bool sendPicture(const MessageHeader& request, const std::vector<std::uint8_t>& bytes, const BITMAP& bitmap,
                     const RECT& rect, bool sendsDifference, MessageRing* sendRing,
                     const std::vector<RECT>* areas = nullptr);

    // The answer made from the areas that changed since the previous picture's capture.
    bool followsChanges(const MessageHeader& request, plat::HWND target, const RECT& live) const;
    ChangeAnswer answerFromChanges(const MessageHeader& request, MessageRing* sendRing, CaptureChoice choice,
                                   plat::HWND target, const RECT& live);

    // The captured picture becomes the previous one.
    void keepCaptured(const MessageHeader& request, bool whole, CapturedPicture& picture);
    // The viewer's picture is no longer known: the next answer is whole.
    void forgetPicture();

    HostPreviousPicture previousPicture;
    std::uint32_t usedFeatures = 0;
    PictureCompressor compressor;
    AnswerProfile* profile = nullptr;

    // Work buffers kept from one answer to the next, so that an answer neither allocates nor
    // clears a picture's worth of memory each time: the pixels a capture is read into (the
    // buffer of the picture before the previous one), the difference of an answer made from
    // changed areas (zero except in the areas the last such answer wrote, which the next one
    // clears before it writes its own), the code, and the compressed code.
    std::vector<std::uint8_t> spareBytes;
    std::vector<std::uint8_t> differenceBytes;
    BITMAP differenceLayout{};
    std::vector<RECT> differenceAreas;
    std::vector<std::uint16_t> codeWords;
    std::vector<std::uint8_t> compressedBytes;

    // The picture on its way: its chunks are cut from one of the buffers above, which stay as
    // they are until it is all in the send ring.
    struct Outgoing {
        PictureChunker chunker;
    };
    std::optional<Outgoing> outgoing;
    std::vector<std::uint8_t> messageBuffer;
};

} // namespace hv::hostara
