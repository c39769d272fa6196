// The host's answer to image requests on the simulated desktop: every reply kind with the
// fields the viewer reads, whole and difference pictures that decode back to what the window
// shows, the run-length code and its report in the info line, the cutting into chunks, and
// pictures larger than the send ring's room, which go out as it drains.
#include "Hostara/FrameEncoder.h"
#include "Hostara/HostaraTemplates.h"
#include "Hostara/InfoLine.h"
#include "common/picture/FrameDifference.h"
#include "Hostara/WindowCapture.h"
#include "platform/desktop/SimDesktop.h"
#include "platform/desktop/WindowQueries.h"
#include "platform/gdi/Bitmap.h"
#include "platform/gdi/CImage.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"
#include "tests/Hostara/HostTestSupport.h"
#include "tests/Hostara/OrderRecordingDesktop.h"
#include "tests/support/TestPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace plat;
using namespace hv;
using namespace hv::hostara;
using hosttest::Bytes;
using hosttest::headerOf;

namespace {

// Each colour channel is 0x80, so a raw 24-bit picture of a window filled with it is 0x80 in every
// byte, which A24BitPictureIsSentRawWithoutReport relies on.
constexpr std::uint32_t kGrey = 0x00808080;

// Drives one FrameEncoder against the simulated desktop and a MessageRing, with the info line of a
// control panel as the target of its reports; every answer is taken out of the ring as whole
// messages and inspected.
class FrameEncoding : public testing::Test {
protected:
    // The resources must be set before either dialog is created from them; the info target points
    // at the panel's line so that infoText() reads what the encoder reports, and the default
    // window is 200 x 100 at (100, 100).
    void SetUp() override
    {
        SetResources(&hostaraResources());
        ASSERT_TRUE(main.Create(IDD_HOSTARA_DIALOG, nullptr));
        ASSERT_TRUE(panel.Create(IDD_CONTROL, &main));
        setInfoTarget(panel.GetDlgItem(IDC_INFO_LINE)->GetSafeHwnd());
        window = addWindow(RECT{100, 100, 300, 200}, kGrey);
    }
    // Undoes SetUp in reverse: the info target is cleared before the panel holding it is
    // destroyed, and the resources are unset only after both dialogs are gone.
    void TearDown() override
    {
        setInfoTarget(nullptr);
        panel.DestroyWindow();
        main.DestroyWindow();
        SetResources(nullptr);
    }

    // Returns the handle the simulated desktop gives the new window, filled with one colour.
    HWND addWindow(RECT rect, std::uint32_t fill)
    {
        desk::SimWindow w;
        w.title = u"w";
        w.rect = rect;
        w.fill = fill;
        return sim->addWindow(w);
    }

    // A window whose pixels differ from point to point, so that scaling and differences show.
    HWND addPatternWindow(RECT rect)
    {
        // Pixels are appended row by row, top to bottom and left to right; for (35, 70) the value
        // is ((35*8)&0xFF) | ((70*4)&0xFF) << 8 = 0x18 | 0x1800 = 0x00001818.
        const HWND hwnd = addWindow(rect, 0);
        std::vector<std::uint32_t>& pixels = sim->window(hwnd)->pixels;
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                pixels.push_back(static_cast<std::uint32_t>((x * 8) & 0xFF) | static_cast<std::uint32_t>((y * 4) & 0xFF) << 8);
        return hwnd;
    }

    // Read from the simulated desktop each time, so a request made after a move or resize carries
    // the window's current rectangle.
    RECT rectOf(HWND hwnd) { return sim->window(hwnd)->rect; }

    // A request for the fixture's current window; callers pass token 0 for a whole picture and
    // non-zero tokens for follow-ups.
    MessageHeader request(std::int32_t width, std::int32_t height, std::uint16_t bitsPixel, std::uint32_t token)
    {
        return hosttest::imageRequest(window, width, height, bitsPixel, token, rectOf(window));
    }

    // Answers into the fixture's ring and then takes every queued message out, so each call starts
    // with an empty ring; the default choice captures whatever the state of the window.
    std::vector<Bytes> answer(const MessageHeader& r, CaptureChoice choice = CaptureChoice::Always)
    {
        encoder.answer(r, &ring, choice);
        return hosttest::takeAll(ring);
    }

    // True when any recorded call starts with "ReadPixels"; callers clear the records first so
    // only the answer under scrutiny counts.
    bool captured() const
    {
        const auto& calls = sim->calls();
        return std::any_of(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("ReadPixels", 0) == 0; });
    }

    desk::ScopedSimDesktop sim;
    MessageRing ring;
    FrameEncoder encoder;
    // Members are initialised in declaration order, so this reference binds only after encoder
    // exists; it always shows the encoder's current kept picture, not a copy.
    const HostPreviousPicture& previous = encoder.previous();
    CDialog main{IDD_HOSTARA_DIALOG};
    CDialog panel{IDD_CONTROL};
    HWND window = nullptr;
};

// The fields of a reply without picture.
void expectReplyWithoutPicture(const Bytes& reply, const MessageHeader& request, std::uint32_t subCommand,
                               std::uint32_t status, const RECT& windowRect)
{
    // A reply without picture is a bare header: no data, the request's hwnd and token echoed, and
    // no compression flag.
    ASSERT_EQ(reply.size(), HEADER_SIZE);
    const MessageHeader h = headerOf(reply);
    EXPECT_EQ(h.signature, MESSAGE_SIGNATURE);
    EXPECT_EQ(h.dataSize, 0u);
    EXPECT_EQ(h.command, CMD_IMAGE);
    EXPECT_EQ(h.subCommand, subCommand);
    EXPECT_EQ(h.hwnd, request.hwnd);
    EXPECT_EQ(h.compressed, 0u);
    EXPECT_EQ(h.frameToken, request.frameToken);
    EXPECT_EQ(h.imageStatus, status);
    EXPECT_EQ(h.windowRect, windowRect);
}

} // namespace

TEST_F(FrameEncoding, RequestsThatCannotBeAnsweredWithAPictureGetTheirReplyAndKeepNothing)
{
    const RECT live = rectOf(window);
    const RECT wider{live.left, live.top, live.right + 1, live.bottom};
    // Added and then removed, so the handle names no window any more.
    const HWND gone = addWindow(RECT{0, 0, 50, 50}, kGrey);
    sim->removeWindow(gone);
    struct Case {
        const char* name;
        MessageHeader request;
        std::uint32_t subCommand;
        std::uint32_t status;
        RECT windowRect;
    };
    // Over 64 MiB: 8192 x 4097 x 2 bytes = 67,125,248, just above 67,108,864; the last case is
    // 0x10000 x 0x8000 = 2^31 pixels.
    const Case cases[] = {
        {"window gone", hosttest::imageRequest(gone, 50, 50, 16, 3, RECT{0, 0, 50, 50}), 0, IMAGE_NO_WINDOW, RECT{}},
        {"size differs", hosttest::imageRequest(window, 200, 100, 16, 3, wider), 1, IMAGE_SIZE_CHANGED, live},
        {"no width", request(0, 100, 16, 3), 1, IMAGE_CAPTURE_FAILED, RECT{}},
        {"negative height", request(200, -1, 16, 3), 1, IMAGE_CAPTURE_FAILED, RECT{}},
        // Palette pictures are not made, and asking again would not change that.
        {"8 bits", request(200, 100, 8, 3), 0, IMAGE_NO_WINDOW, RECT{}},
        {"15 bits", request(200, 100, 15, 3), 1, IMAGE_CAPTURE_FAILED, RECT{}},
        {"over 64 MiB", request(8192, 4097, 16, 3), 1, IMAGE_CAPTURE_FAILED, RECT{}},
        {"2^31 pixels", request(0x10000, 0x8000, 32, 3), 1, IMAGE_CAPTURE_FAILED, RECT{}},
    };
    // Each case must be refused before any pixel read and leave the kept picture empty, so the
    // records are cleared per case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim->clearRecords();
        const std::vector<Bytes> replies = answer(c.request);
        ASSERT_EQ(replies.size(), 1u);
        expectReplyWithoutPicture(replies[0], c.request, c.subCommand, c.status, c.windowRect);
        EXPECT_EQ(headerOf(replies[0]).bitmap, c.request.bitmap) << "the request's descriptor comes back";
        EXPECT_FALSE(captured());
        EXPECT_EQ(previous.hwnd, 0u);
        EXPECT_TRUE(previous.bytes.empty());
    }
}

// A window that goes away while it is being read leaves a picture of nothing: the viewer is
// told the window is gone, whether it was being captured whole or in changed parts, and the
// previous picture stays.
TEST_F(FrameEncoding, AWindowThatGoesAwayDuringItsCaptureIsAnsweredAsGone)
{
    // The order-recording desktop replaces the installed backend so that a window can be removed
    // from inside its own read.
    auto backend = std::make_unique<hosttest::OrderRecordingDesktop>();
    hosttest::OrderRecordingDesktop& desktop = *backend;
    // The destructor puts the previous backend back even when an ASSERT returns from the body
    // early.
    struct Restore {
        std::unique_ptr<desk::DesktopBackend> previous;
        ~Restore() { desk::SetDesktopBackend(std::move(previous)); }
    } restore{desk::SetDesktopBackend(std::move(backend))};
    // The part case touches a 15 x 5 area after the first picture, so the follow-up reads only
    // that part, which is why one ReadPart call is expected there and none in the whole case.
    const struct {
        const char* name;
        std::uint32_t token;
        std::function<void(HWND)> change;
        bool inPart;
    } cases[] = {
        {"captured whole", 0, [&](HWND) {}, false},
        {"captured in part", 0x80000001, [&](HWND w) { desktop.sim.touch(w, RECT{5, 5, 20, 10}); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desk::SimWindow w;
        w.rect = RECT{0, 0, 400, 300};
        w.fill = kGrey;
        window = desktop.sim.addWindow(w);
        // Each case begins as a new connection so that its first request, token 0, sets up a kept
        // picture of its own window.
        encoder.startConnection();
        answer(hosttest::imageRequest(window, 200, 150, 16, 0, w.rect));
        // A copy, since previous is a live reference that would follow any change.
        const HostPreviousPicture kept = previous;
        ASSERT_FALSE(kept.bytes.empty());

        c.change(window);
        desktop.sim.clearRecords();
        desktop.events.clear();
        // The window disappears right after its pixels were asked for, before the encoder uses
        // them.
        desktop.whileReading = [&](HWND read) { desktop.sim.removeWindow(read); };
        const MessageHeader r = hosttest::imageRequest(window, 200, 150, 16, c.token, w.rect);
        const std::vector<Bytes> replies = answer(r);
        desktop.whileReading = nullptr;
        // Exactly one capture, with no retry and no input.
        EXPECT_EQ(desktop.events, std::vector<std::string>{"capture"});
        const std::vector<std::string>& calls = desktop.sim.calls();
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& call) { return call.rfind("ReadPart", 0) == 0; }),
                  c.inPart ? 1 : 0);
        ASSERT_EQ(replies.size(), 1u);
        expectReplyWithoutPicture(replies[0], r, 0, IMAGE_NO_WINDOW, RECT{});
        // The failed capture must not overwrite the picture or its time.
        EXPECT_EQ(previous.bytes, kept.bytes);
        EXPECT_EQ(previous.capturedAt, kept.capturedAt);
    }
}

// 100 x 100 at 16 bits is 10,000 words or 20,000 bytes; one colour becomes runs of at most 2047
// words: 4 x 2047 = 8188, plus 1812 makes 10,000, five runs of 4 bytes each.
TEST_F(FrameEncoding, AOneColourPictureCodesToFiveRunsAndReportsItsRatio)
{
    window = addWindow(RECT{40, 30, 140, 130}, kGrey);
    setInfoText("HWND=...");
    const MessageHeader r = request(100, 100, 16, 0);

    const std::vector<Bytes> replies = answer(r);

    ASSERT_EQ(replies.size(), 1u);
    const MessageHeader h = headerOf(replies[0]);
    EXPECT_EQ(h.subCommand, 0u);
    EXPECT_EQ(h.imageStatus, IMAGE_OK);
    EXPECT_EQ(h.compressed, 1u);
    EXPECT_EQ(h.frameToken, 0u);
    EXPECT_EQ(h.windowRect, (RECT{40, 30, 140, 130}));
    EXPECT_EQ(h.bitmap.bmWidth, 100);
    EXPECT_EQ(h.bitmap.bmHeight, 100);
    EXPECT_EQ(h.bitmap.bmWidthBytes, 200);
    EXPECT_EQ(h.bitmap.bmBitsPixel, 16);
    // One chunk: its descriptor plus the 20 coded bytes.
    EXPECT_EQ(h.dataSize, CHUNK_DESCRIPTOR_SIZE + 20);
    EXPECT_EQ(replies[0].size(), CHUNK_BYTES_OFFSET + 20);
    const Bytes encoded = hosttest::assemblePicture(replies);
    ASSERT_EQ(encoded.size(), 20u) << "4 runs of 2047 words and one of 1812";
    // The run's first word is 0x8000 plus its length, here 0x8000 + 2047; the fifth run starts at
    // byte 16.
    EXPECT_EQ(encoded[0] | encoded[1] << 8, 0x87FF);
    EXPECT_EQ(encoded[16] | encoded[17] << 8, 0x8000 + 1812);
    const Bytes pixels = hosttest::decodeReply(replies);
    ASSERT_EQ(pixels.size(), 20000u);
    // Every 16-bit pixel has the same two bytes, so each byte equals one of the first two.
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), pixels[0]) + std::count(pixels.begin(), pixels.end(), pixels[1]),
              20000) << "one colour";
    // The report is appended to what the line already held.
    EXPECT_EQ(infoText(), "HWND=...Complerss=0.1, totalsize=20");
    EXPECT_EQ(previous.hwnd, r.hwnd);
    // The kept descriptor is the request's, not one made from the capture.
    EXPECT_EQ(previous.bitmap, r.bitmap) << "the request's descriptor";
    EXPECT_EQ(previous.bytes, pixels);
}

// Token 0 is answered with a whole picture every time, even when nothing changed.
TEST_F(FrameEncoding, TokenZeroAlwaysGetsAWholePictureAndAFollowUpOfAnUnchangedWindowTheUnchangedReply)
{
    const std::vector<Bytes> first = answer(request(200, 100, 16, 0));
    ASSERT_FALSE(first.empty());
    const std::vector<Bytes> again = answer(request(200, 100, 16, 0));
    ASSERT_EQ(again.size(), first.size());
    EXPECT_EQ(headerOf(again[0]).frameToken, 0u) << "whole, although nothing changed";
    EXPECT_EQ(hosttest::decodeReply(again), hosttest::decodeReply(first));

    // A follow-up captures, finds nothing changed and says so.
    const MessageHeader followUp = request(200, 100, 16, 0x80000007);
    sim->clearRecords();
    std::vector<Bytes> replies = answer(followUp);
    EXPECT_TRUE(captured());
    ASSERT_EQ(replies.size(), 1u);
    expectReplyWithoutPicture(replies[0], followUp, 1, IMAGE_OK, RECT{});
    BITMAP capturedBitmap = headerOf(first[0]).bitmap;
    BITMAP unchangedBitmap = headerOf(replies[0]).bitmap;
    // bmBits is an address inside the host's process and differs between answers, so it is left
    // out of the comparison.
    capturedBitmap.bmBits = unchangedBitmap.bmBits = 0;   // a pointer of the host's process
    EXPECT_EQ(unchangedBitmap, capturedBitmap) << "the captured descriptor";

    // Asked to capture only after a change, it answers the same without capturing ...
    sim->clearRecords();
    // OnlyIfChanged skips the read when the display reports no change since the kept picture.
    replies = answer(followUp, CaptureChoice::OnlyIfChanged);
    EXPECT_FALSE(captured());
    ASSERT_EQ(replies.size(), 1u);
    expectReplyWithoutPicture(replies[0], followUp, 1, IMAGE_OK, RECT{});
    unchangedBitmap = headerOf(replies[0]).bitmap;
    unchangedBitmap.bmBits = 0;
    EXPECT_EQ(unchangedBitmap, capturedBitmap);
    // requestSeesNoChange is false for token 0 and for a size other than the kept one, so such
    // requests are always captured.
    EXPECT_FALSE(encoder.requestSeesNoChange(request(200, 100, 16, 0))) << "token 0 is always captured";
    EXPECT_FALSE(encoder.requestSeesNoChange(request(100, 100, 16, 7))) << "another size";

    // ... and captures once the display reports a change.
    sim->touch(window);
    EXPECT_FALSE(encoder.requestSeesNoChange(followUp));
    sim->clearRecords();
    answer(followUp, CaptureChoice::OnlyIfChanged);
    EXPECT_TRUE(captured());
}

TEST_F(FrameEncoding, ADifferenceDecodesBackToTheNewPictureAtEveryDepth)
{
    // 160 x 120 scaled to 80 x 60, so the pattern makes neighbouring pixels differ and the scaling
    // shows in the result.
    window = addPatternWindow(RECT{10, 10, 170, 130});
    for (std::uint16_t bitsPixel : {16, 24, 32}) {
        SCOPED_TRACE(bitsPixel);
        const Bytes before = hosttest::decodeReply(answer(request(80, 60, bitsPixel, 0)));
        ASSERT_FALSE(before.empty());

        desk::SimWindow& w = *sim->window(window);
        // 2000 source pixels, indices 1000 to 2999, are changed in three channels before the
        // follow-up.
        for (std::size_t i = 1000; i < 3000; ++i)
            w.pixels[i] ^= 0x00F0F0F0;
        sim->touch(window);
        const std::vector<Bytes> replies = answer(request(80, 60, bitsPixel, 0x80000001));
        ASSERT_FALSE(replies.empty());
        EXPECT_EQ(headerOf(replies[0]).frameToken, 0x80000001u) << "a difference carries the request's token";
        // Only 16-bit pictures are run-length coded; 24 and 32 bits go raw.
        EXPECT_EQ(headerOf(replies[0]).compressed, bitsPixel == 16 ? 1u : 0u);
        Bytes applied = before;
        const Bytes difference = hosttest::decodeReply(replies);
        ASSERT_EQ(difference.size(), before.size());
        // Applying the decoded difference to the earlier picture must give exactly what a fresh
        // whole capture gives.
        applyDifference(applied.data(), difference.data(), applied.size());

        const Bytes whole = hosttest::decodeReply(answer(request(80, 60, bitsPixel, 0)));
        EXPECT_NE(whole, before);
        EXPECT_EQ(applied, whole);
        EXPECT_EQ(previous.bytes, whole);
    }
}

// 50 pixels x 3 bytes = 150 bytes a row, already even, so no padding; raw pictures leave the info
// line as it was.
TEST_F(FrameEncoding, A24BitPictureIsSentRawWithoutReport)
{
    setInfoText("summary");
    const std::vector<Bytes> replies = answer(request(50, 30, 24, 0));
    ASSERT_EQ(replies.size(), 1u);
    const MessageHeader h = headerOf(replies[0]);
    EXPECT_EQ(h.compressed, 0u);
    EXPECT_EQ(h.bitmap.bmWidthBytes, 150);
    const Bytes pixels = hosttest::assemblePicture(replies);
    ASSERT_EQ(pixels.size(), 150u * 30);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(pixels[i], 0x80) << i;
    EXPECT_EQ(infoText(), "summary");
}

TEST_F(FrameEncoding, PicturesAreCutIntoChunksOfAtMost24576Bytes)
{
    // 96 x 64 at 32 bits: exactly one full chunk.
    std::vector<Bytes> replies = answer(request(96, 64, 32, 0));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].size(), CHUNK_BYTES_OFFSET + 24576);

    // 8193 x 1 at 24 bits: a row of 24579 bytes padded to 24580, one full chunk and 4 bytes.
    replies = answer(request(8193, 1, 24, 0));
    ASSERT_EQ(replies.size(), 2u);
    PictureChunk first{}, second{};
    ASSERT_EQ(readPictureChunk(replies[0].data(), replies[0].size(), first), ChunkCheck::Valid);
    ASSERT_EQ(readPictureChunk(replies[1].data(), replies[1].size(), second), ChunkCheck::Valid);
    EXPECT_EQ(first.descriptor.totalSize, 24580u);
    EXPECT_EQ(first.descriptor.chunkOffset, 0u);
    EXPECT_EQ(first.descriptor.chunkSize, 24576u);
    EXPECT_EQ(second.descriptor.chunkOffset, 24576u);
    EXPECT_EQ(second.descriptor.chunkSize, 4u);
    EXPECT_EQ(headerOf(replies[1]).dataSize, CHUNK_DESCRIPTOR_SIZE + 4);
}

// A picture needing more chunks than the ring has free slots is started with those that fit
// and finished as the ring drains, in order and with nothing between its chunks; the viewer
// then holds what a whole capture shows.
TEST_F(FrameEncoding, APictureTheRingCannotTakeWholeGoesOutAsTheRingDrains)
{
    // 200 x 100 x 4 = 80,000 bytes, and 80,000 / 24,576 rounds up to four chunks.
    window = addPatternWindow(RECT{0, 0, 200, 100});
    // 200 x 100 at 32 bits: 80000 bytes, four chunks.
    const Bytes before = hosttest::decodeReply(answer(request(200, 100, 32, 0)));
    ASSERT_EQ(before.size(), 80000u);
    // One pixel changed so the follow-up sends a difference, still four chunks at 32 bits.
    sim->window(window)->pixels[0] ^= 0xFF;
    sim->touch(window);

    // Header-only messages fill the ring until three slots remain, so only three of the four
    // chunks fit.
    const Bytes filler = hosttest::bytesOf(hosttest::message(CMD_NONE));
    while (ring.freeSlots() > 3)
        ring.put(HEADER_SIZE, filler.data());
    const MessageHeader followUp = request(200, 100, 32, 0x80000002);
    encoder.answer(followUp, &ring);
    EXPECT_TRUE(encoder.sending());
    // The ring is full, and its last three messages are the first three chunks.
    std::vector<Bytes> queued = hosttest::takeAll(ring);
    ASSERT_EQ(queued.size(), static_cast<std::size_t>(MessageRing::SLOT_COUNT));
    std::vector<Bytes> chunks(queued.end() - 3, queued.end());
    // The fourth chunk goes in once there is room, and the encoder stops sending.
    EXPECT_TRUE(encoder.continueSending(&ring));
    EXPECT_FALSE(encoder.sending());
    for (Bytes& m : hosttest::takeAll(ring))
        chunks.push_back(std::move(m));
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(headerOf(chunks[0]).frameToken, followUp.frameToken);
    Bytes applied = before;
    const Bytes difference = hosttest::decodeReply(chunks);
    ASSERT_EQ(difference.size(), applied.size());
    applyDifference(applied.data(), difference.data(), applied.size());
    EXPECT_NE(applied, before);
    EXPECT_EQ(applied, hosttest::decodeReply(answer(request(200, 100, 32, 0))));
}

// A 4K desktop of noise asked for whole and unscaled at 16 bits needs far more chunks than
// the ring has slots; taken out bit by bit as a socket would, it arrives complete and equal
// to a capture of the desktop.
TEST_F(FrameEncoding, AWhole4KNoiseDesktopArrivesCompleteAsTheRingDrains)
{
    // 3840 x 2160 x 2 bytes = 16,588,800, exactly 675 chunks of 24,576 bytes.
    constexpr int width = 3840, height = 2160;
    sim->setMonitors({RECT{0, 0, width, height}});
    desk::SimWindow noise;
    noise.rect = RECT{0, 0, width, height};
    noise.pixels.resize(static_cast<std::size_t>(width) * height);
    // Random colours leave few runs, so the coded picture stays near its raw size.
    testpics::Rng rng(11);
    for (std::uint32_t& p : noise.pixels)
        p = static_cast<std::uint32_t>(rng.below(0x1000000));
    sim->addWindow(noise);
    const HWND desktopWindow = desk::GetDesktopWindow();
    const MessageHeader whole = hosttest::imageRequest(desktopWindow, width, height, 16, 0, RECT{0, 0, width, height});

    encoder.answer(whole, &ring);
    std::vector<Bytes> messages;
    // One slot's worth of buffer; each message's length comes from its own header.
    auto slot = std::make_unique<std::uint8_t[]>(MessageRing::SLOT_SIZE);
    int drains = 0;
    for (;;) {
        // A socket takes what it can, a part of the ring at a time.
        for (int i = 0; i < 150 && ring.take(slot.get()); ++i)
            messages.emplace_back(slot.get(), slot.get() + messageLength(hv::headerOf(slot.get())));
        // Done only when the encoder has nothing left and the ring is empty.
        if (!encoder.sending() && ring.size() == 0)
            break;
        encoder.continueSending(&ring);
        ++drains;
    }
    EXPECT_GT(messages.size(), static_cast<std::size_t>(MessageRing::SLOT_COUNT));
    EXPECT_GT(drains, 2);
    ASSERT_EQ(headerOf(messages[0]).imageStatus, IMAGE_OK);

    // A 16-bit capture of the desktop gives the bytes the viewer should end up with.
    CImage surface;
    ASSERT_TRUE(surface.Create(width, height, 16));
    RECT rect{};
    captureDesktop(surface, rect);
    Bytes captured(static_cast<std::size_t>(width) * height * 2);
    ASSERT_EQ(GetBitmapBits(static_cast<HBITMAP>(surface), static_cast<LONG>(captured.size()), captured.data()),
              static_cast<LONG>(captured.size()));
    const Bytes received = hosttest::decodeReply(messages);
    ASSERT_EQ(received.size(), captured.size());
    EXPECT_TRUE(received == captured) << "the picture differs from the capture";
}

// The viewer of a new connection holds no picture: a follow-up it sends first gets a whole
// picture, never a difference to the picture the previous viewer had.
TEST_F(FrameEncoding, ANewConnectionStartsWithAWholePicture)
{
    ASSERT_FALSE(answer(request(200, 100, 16, 0)).empty());
    // The window changes and a new connection begins, so the kept picture is no base for the new
    // viewer.
    sim->window(window)->fill = 0x00102030;
    sim->touch(window);
    encoder.startConnection();
    const std::vector<Bytes> replies = answer(request(200, 100, 16, 0x80000001));
    ASSERT_FALSE(replies.empty());
    // Token 0 in the reply marks a whole picture, although the request was a follow-up.
    EXPECT_EQ(headerOf(replies[0]).frameToken, 0u) << "whole";
    EXPECT_EQ(hosttest::decodeReply(replies), previous.bytes);
}

TEST_F(FrameEncoding, WithoutAConnectionNothingIsSentButThePictureIsKept)
{
    const MessageHeader r = request(40, 20, 16, 0);
    // No ring: nothing is queued, yet 40 x 20 x 2 = 1600 bytes are kept as the picture.
    encoder.answer(r, nullptr);
    EXPECT_EQ(previous.hwnd, r.hwnd);
    EXPECT_EQ(previous.bytes.size(), 40u * 20 * 2);
    EXPECT_EQ(ring.size(), 0);
}
