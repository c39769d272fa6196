// Pictures of the target against a scripted host: one request at a time with follow-up
// tokens, chunks gathered with the progress bar, differences applied onto the previous
// picture, replies without picture, and pictures that cannot be put together or never come.
#include "tests/Vistelle/ViewerFixture.h"

#include "common/picture/RunLengthCode.h"

using namespace hv;
using namespace hv::vistelle;
using namespace plat;
using namespace vtest;

namespace {

// The buffer is row bytes times height. For a 400-wide 16-bit picture each row is 800 bytes, so
// the whole buffer is 240000. With no picture the result is empty, and the comparison with an
// expected picture fails.
Bytes shownPixels(CDispImage& view)
{
    if (view.picture().IsNull())
        return {};
    Bytes pixels(static_cast<std::size_t>(PixelArrayRowBytes(view.picture().GetWidth(), view.picture().GetBPP())) *
                 view.picture().GetHeight());
    GetBitmapBits(view.picture(), static_cast<LONG>(pixels.size()), pixels.data());
    return pixels;
}

class PictureTest : public ViewerTest {
protected:
    // The target: an 800 x 600 window shown in a 400 x 300 view.
    MessageHeader start()
    {
        // The view is sized before the pictures start, because the first request's bitmap is
        // fitted to the view.
        sizeView(400, 300);
        return startPictures({window(0x10, u"Desktop", 800, 600, u"DESKTOP")});
    }
};

} // namespace

TEST_F(PictureTest, OneRequestIsOutstandingAndEachAnswerBringsTheNextWithAFollowUpToken)
{
    const MessageHeader first = start();
    EXPECT_EQ(first.command, CMD_GET_IMAGE);
    EXPECT_EQ(first.hwnd, 0x10u);
    EXPECT_EQ(first.frameToken, 0u);
    // The 800 by 600 window is halved into the 400 by 300 view. At 16 bits that gives 400 × 2 =
    // 800 bytes per row, and the first request carries no data.
    EXPECT_EQ(first.bitmap.bmWidth, 400);
    EXPECT_EQ(first.bitmap.bmHeight, 300);
    EXPECT_EQ(first.bitmap.bmBitsPixel, 16);
    EXPECT_EQ(first.bitmap.bmWidthBytes, 800);
    EXPECT_EQ(first.windowRect, (RECT{0, 0, 800, 600}));
    EXPECT_EQ(first.dataSize, 0u);
    // While one request is outstanding, polling must not send a second one.
    runLoopFor(350);   // image polls find the request outstanding
    EXPECT_EQ(host.imageRequests().size(), 1u);

    const Bytes a = countingPicture(400, 300, 1);
    showPicture(first, a);
    EXPECT_EQ(shownPixels(view()), a);
    EXPECT_EQ(view().paintedSize(), (PixelSize{400, 300}));
    const MessageHeader second = nextRequest(1);
    EXPECT_EQ(second.frameToken, FOLLOW_UP_TOKEN_BIT);

    // A difference against the picture shown.
    Bytes b = a;
    // b differs from a in bytes 4000 to 4399. pictureMessages is given &a, so it sends the
    // difference against a, and the view must rebuild b from it.
    for (std::size_t i = 4000; i < 4400; ++i)
        b[i] ^= 0x15;
    host.sendAll(ScriptedHost::pictureMessages(second, b, &a));
    const MessageHeader third = nextRequest(2);
    EXPECT_EQ(third.frameToken, FOLLOW_UP_TOKEN_BIT);
    EXPECT_EQ(shownPixels(view()), b);
    EXPECT_EQ(com().pictures.picture().bytes, b);
    EXPECT_EQ(com().frameCount, 2);
    // After the second answer exactly one new request is out, so the count stops at three.
    runLoopFor(250);
    EXPECT_EQ(host.imageRequests().size(), 3u);
}

TEST_F(PictureTest, ThreeChunksDriveTheProgressBarTo33And66And100)
{
    // The 384-square window fits the 192-square view at half size. That makes 192 × 192 × 2 =
    // 73728 bytes, which ScriptedHost sends as three chunks.
    sizeView(192, 192);
    const MessageHeader request = startPictures({window(0x10, u"Square", 384, 384)});
    ASSERT_EQ(request.bitmap.bmWidth, 192);
    const std::vector<Bytes> chunks = ScriptedHost::pictureMessages(request, countingPicture(192, 192));
    ASSERT_EQ(chunks.size(), 3u);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // These are whole percentages of 1, 2 and 3 chunks out of 3, rounded down: 100/3 gives 33
        // and 200/3 gives 66.
        const int expected[] = {33, 66, 100};
        host.send(chunks[i]);
        EXPECT_TRUE(runLoopUntil([&] { return com().progress.GetPos() == expected[i]; })) << i;
    }
    EXPECT_EQ(view().shownWindow(), 0x10u);
}

TEST_F(PictureTest, ASizeChangedReplyClearsTheViewAndAsksAgainAtTheNewSize)
{
    const MessageHeader first = start();
    showPicture(first, countingPicture(400, 300));
    const MessageHeader second = nextRequest(1);
    // The new rectangle is 400 by 500. Fitting it into 400 by 300 limits the height: 300/500 =
    // 0.6, so the width becomes 400 × 0.6 = 240.
    host.send(ScriptedHost::statusReply(second, IMAGE_SIZE_CHANGED, 1, RECT{10, 20, 410, 520}));
    const MessageHeader third = nextRequest(2);
    // The size change ends the chain, so the next request asks for a whole picture with token 0,
    // and the old picture is cleared from the view.
    EXPECT_EQ(third.frameToken, 0u);
    EXPECT_EQ(third.windowRect, (RECT{10, 20, 410, 520}));
    EXPECT_EQ(third.bitmap.bmWidth, 240);
    EXPECT_EQ(third.bitmap.bmHeight, 300);
    EXPECT_EQ(com().target.rect, (RECT{10, 20, 410, 520}));
    EXPECT_TRUE(view().picture().IsNull());
    EXPECT_EQ(view().shownWindow(), 0u);
}

TEST_F(PictureTest, RepliesWithoutPictureAreAnsweredAtOnceAndCountAsFrames)
{
    const MessageHeader first = start();
    const Bytes a = countingPicture(400, 300);
    showPicture(first, a);
    const struct {
        std::uint32_t status;
    } cases[] = {{IMAGE_OK}, {IMAGE_CAPTURE_FAILED}};
    std::size_t requests = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const MessageHeader request = nextRequest(requests++);
        const int frames = com().frameCount;
        host.send(ScriptedHost::statusReply(request, c.status, 1));
        const MessageHeader next = nextRequest(requests);
        // Each of these replies keeps the chain going. The next token is the previous one with the
        // follow-up bit set.
        EXPECT_EQ(next.frameToken, request.frameToken | FOLLOW_UP_TOKEN_BIT);
        EXPECT_EQ(com().frameCount, frames + 1);
        EXPECT_EQ(shownPixels(view()), a);
    }
    tick();
    // Three frames have been counted since the start: the shown picture and the two replies
    // without picture.
    EXPECT_EQ(text(IDC_FPS_TEXT), "3 f/s");
}

TEST_F(PictureTest, WithAutoUpdateOffAFinishedPictureStaysAndNoMoreIsAsked)
{
    const MessageHeader first = start();
    // Auto update is turned off while the first request is still out, so its answer is shown but
    // not followed up.
    com().autoUpdateCheck.SetCheck(BST_UNCHECKED);
    showPicture(first, countingPicture(400, 300));
    runLoopFor(300);
    EXPECT_EQ(host.imageRequests().size(), 1u);
    EXPECT_EQ(com().pictures.requestsOut(), false);
    EXPECT_FALSE(view().picture().IsNull());
}

TEST_F(PictureTest, AWindowGoneEmptiesTheTargetAndKeepsThePicture)
{
    const MessageHeader first = start();
    const Bytes a = countingPicture(400, 300);
    showPicture(first, a);
    host.send(ScriptedHost::statusReply(nextRequest(1), IMAGE_NO_WINDOW, 0));
    // A vanished window leaves handle 0, an empty title and a zero rectangle. The last picture
    // stays in the view.
    ASSERT_TRUE(runLoopUntil([&] { return com().target.handle == 0; }));
    EXPECT_TRUE(com().target.title.empty());
    EXPECT_EQ(com().target.rect, RECT{});
    EXPECT_EQ(com().pictures.requestsOut(), false);
    EXPECT_EQ(shownPixels(view()), a);
    // Even after 300 ms no third request is sent, because the target is empty.
    runLoopFor(300);
    EXPECT_EQ(host.imageRequests().size(), 2u);
}

TEST_F(PictureTest, AnAnswerAboutAnEarlierTargetLeavesTheNewOneAlone)
{
    const struct {
        const char* name;
        std::uint32_t status;
        std::uint32_t subCommand;
        RECT rect;
    } cases[] = {
        {"window gone", IMAGE_NO_WINDOW, 0, {}},
        {"size changed", IMAGE_SIZE_CHANGED, 1, {0, 0, 640, 480}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that this case's request counts do not include the previous case's.
        host.received.clear();
        const MessageHeader first = start();
        showPicture(first, countingPicture(400, 300));
        const MessageHeader request = nextRequest(1);
        const RemoteWindowEntry editor = window(0x20, u"Editor", 300, 200);
        // The target switches to the editor after the request for window 0x10 has gone out, so the
        // reply that follows speaks of the old target.
        com().target = editor;   // chosen while the request is out
        host.send(ScriptedHost::statusReply(request, c.status, c.subCommand, c.rect));
        // The loop waits until the reply has either ended the chain or caused a third request,
        // whichever comes first.
        ASSERT_TRUE(runLoopUntil([&] { return !com().pictures.requestsOut() || host.imageRequests().size() > 2; }));
        EXPECT_EQ(com().target.handle, 0x20u);
        EXPECT_EQ(com().target.rect, editor.rect) << "the new target's rectangle is its own";
        const MessageHeader next = nextRequest(2);
        EXPECT_EQ(next.hwnd, 0x20u);
        EXPECT_EQ(next.frameToken, 0u);
        EXPECT_EQ(next.windowRect, editor.rect);
        // The new target is asked for at its own shape: 300 x 200 fitted into the 400 x 300 view.
        EXPECT_EQ(next.bitmap.bmWidth, 400);
        EXPECT_EQ(next.bitmap.bmHeight, 266);
        // The receiver is reset and the connection closed before the next case. The wait for the
        // host to see the close lets the next start connect afresh.
        com().pictures.reset();
        manager().closeAll();
        ASSERT_TRUE(runLoopUntil([&] { return !host.connected(); }));
    }
}

// Each picture here cannot be put together. The view keeps its last good picture, nothing is
// written outside a buffer, and a fresh chain starts with token 0.
TEST_F(PictureTest, APictureThatCannotBePutTogetherIsDroppedWhole)
{
    const MessageHeader first = start();
    // The last good picture has seed 7. Every case below must leave it in both the view and the
    // receiver, and must not add a frame.
    const Bytes good = countingPicture(400, 300, 7);
    showPicture(first, good);
    nextRequest(1);
    const std::size_t length = good.size();

    // A run-length code standing for more words than the picture has.
    const std::vector<std::uint16_t> overrun = {0x87FF, 0x1234, 0x87FF, 0x1234, 0x87FF, 0x1234, 0x87FF, 0x1234,
                                                0x87FF, 0x1234, 0x87FF, 0x1234, 0x87FF, 0x1234, 0x87FF, 0x1234,
                                                0x87FF, 0x1234, 0x87FF, 0x1234, 0x87FF, 0x1234, 0x87FF, 0x1234,
                                                0x87FF, 0x1234, 0x87FF, 0x1234, 0x87FF, 0x1234, 0x87FF, 0x1234,
                                                0x87FF, 0x1234, 0x87FF, 0x1234, 0x87FF, 0x1234, 0x87FF, 0x1234,
                                                0x87FF, 0x1234, 0x87FF, 0x1234, 0x87FF, 0x1234, 0x87FF, 0x1234,
                                                0x87FF, 0x1234, 0x87FF, 0x1234, 0x87FF, 0x1234, 0x87FF, 0x1234,
                                                0x87FF, 0x1234, 0x87FF, 0x1234, 0x87FF, 0x1234, 0x87FF, 0x1234};
    // A whole-picture reply for the asked window and bitmap, marked as compressed.
    const auto wholeReply = [](const MessageHeader& request) {
        MessageHeader reply = newHeader(CMD_IMAGE);
        reply.hwnd = request.hwnd;
        reply.bitmap = bitmap16(request.bitmap.bmWidth, request.bitmap.bmHeight);
        reply.compressed = 1;
        return reply;
    };
    const struct Case {
        const char* what;
        std::function<std::vector<Bytes>(const MessageHeader&)> messages;
    } cases[] = {
        {"a chunk reaching past totalSize",
         [&](const MessageHeader& request) {
             std::vector<Bytes> m = ScriptedHost::pictureMessages(request, countingPicture(400, 300, 9));
             std::uint32_t totalSize = 1000;
             std::memcpy(m[0].data() + 144, &totalSize, 4);
             return m;
         }},
        {"a last chunk with nothing gathered",
         [&](const MessageHeader& request) {
             const Bytes code(200, 0);
             std::vector<Bytes> m = ScriptedHost::chunks(wholeReply(request), code.data(), code.size());
             const std::uint32_t offset = 100;
             const std::uint32_t size = 100;
             std::memcpy(m[0].data() + 148, &offset, 4);
             std::memcpy(m[0].data() + 152, &size, 4);
             // The first message is cut to CHUNK_BYTES_OFFSET plus 100 bytes, and its dataSize is
             // set to match, so the message length and the header agree.
             hv::headerOf(m[0].data()).dataSize = CHUNK_DESCRIPTOR_SIZE + size;
             m[0].resize(CHUNK_BYTES_OFFSET + size);
             return m;
         }},
        {"a totalSize beyond the picture",
         [&](const MessageHeader& request) {
             // 400 × 300 × 2 = 240000 bytes make the picture, so this uncompressed reply carries
             // two bytes too many.
             const Bytes code(length + 2, 0);
             MessageHeader reply = wholeReply(request);
             reply.compressed = 0;
             return ScriptedHost::chunks(reply, code.data(), code.size());
         }},
        {"a code that would overrun",
         [&](const MessageHeader& request) {
             return ScriptedHost::chunks(wholeReply(request), reinterpret_cast<const std::uint8_t*>(overrun.data()),
                                         overrun.size() * 2);
         }},
        {"a code that falls short",
         [&](const MessageHeader& request) {
             const std::vector<std::uint16_t> shortCode = {0x87FF, 0x0001};
             return ScriptedHost::chunks(wholeReply(request), reinterpret_cast<const std::uint8_t*>(shortCode.data()),
                                         shortCode.size() * 2);
         }},
        {"a descriptor other than the one asked for",
         [&](const MessageHeader& request) {
             MessageHeader other = request;
             // The reply describes a bitmap 402 wide, but the request asked for 400.
             other.bitmap = bitmap16(402, 300);
             return ScriptedHost::pictureMessages(other, countingPicture(402, 300));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = host.imageRequests().size();
        // Each case answers the latest request. For every case after the first, that is the
        // restart asked for by the case before.
        const MessageHeader request = host.imageRequests().back();
        const int frames = com().frameCount;
        host.sendAll(c.messages(request));
        // The dropped picture must bring a new request starting a fresh chain with token 0.
        const MessageHeader restart = nextRequest(before);
        EXPECT_EQ(restart.frameToken, 0u);
        EXPECT_EQ(shownPixels(view()), good);
        EXPECT_EQ(com().frameCount, frames);
        EXPECT_EQ(com().pictures.picture().bytes, good);
    }
    // The chain goes on: the next whole picture is shown.
    const Bytes next = countingPicture(400, 300, 11);
    // The next whole picture answers the pending restart request, and the view must show it.
    host.sendAll(ScriptedHost::pictureMessages(host.imageRequests().back(), next));
    EXPECT_TRUE(runLoopUntil([&] { return shownPixels(view()) == next; }));
}

TEST_F(PictureTest, ARequestWithoutReplyIsGivenUpAndAFreshChainStarts)
{
    // With a 300 ms time-out, the missing second chunk makes the viewer give up and ask again with
    // token 0.
    com().imageReplyTimeoutMs = 300;
    const MessageHeader first = start();
    // The first chunk of a two-chunk picture comes, the second never does.
    const std::vector<Bytes> chunks = ScriptedHost::pictureMessages(first, countingPicture(400, 300));
    ASSERT_GE(chunks.size(), 2u);
    host.send(chunks[0]);
    const MessageHeader second = nextRequest(1);
    EXPECT_EQ(second.frameToken, 0u);
    // The lost picture's late last chunk finds nothing to finish and is skipped.
    host.send(chunks.back());
    runLoopFor(100);
    EXPECT_EQ(host.imageRequests().size(), 2u);
    showPicture(second, countingPicture(400, 300, 3));
    // After the restart's picture is shown, the chain continues with the follow-up bit.
    EXPECT_EQ(nextRequest(2).frameToken, FOLLOW_UP_TOKEN_BIT);
}

TEST_F(PictureTest, ATargetWithoutAreaIsNotAskedForUntilAListGivesItASize)
{
    sizeView(400, 300);
    // The target window has no area, so no bitmap can be fitted to it.
    host.windows = {window(0x10, u"Starting", 0, 0)};
    connect();
    com().sendWindowListRequest();
    ASSERT_TRUE(runLoopUntil([&] { return !com().receivedWindows.empty(); }));
    tick();
    ASSERT_EQ(com().target.handle, 0x10u);
    // The target is chosen, but for 300 ms no request goes out and none is counted as outstanding.
    runLoopFor(300);
    EXPECT_TRUE(host.imageRequests().empty());
    EXPECT_EQ(com().pictures.requestsOut(), false);

    host.windows = {window(0x10, u"Starting", 800, 600)};
    com().sendWindowListRequest();
    // Once a later list gives the window 800 by 600, the first request goes out fitted to the
    // 400-wide view.
    const MessageHeader request = nextRequest(0);
    EXPECT_EQ(request.windowRect, (RECT{0, 0, 800, 600}));
    EXPECT_EQ(request.bitmap.bmWidth, 400);
}
