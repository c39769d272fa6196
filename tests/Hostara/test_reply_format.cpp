// The bytes of the host's replies to a scripted run of image requests (whole, difference after
// a whole change, difference from changed areas, unchanged, another depth, whole again, size
// changed, window gone), on the simulated desktop, against the bytes built as the original host built them from
// a capture of its own: exactly those to a viewer that offered nothing; those with the
// extension block (the features used and the request's serial) to a viewer that offered; and
// to one that takes compressed pictures, 16-bit pictures whose chunks carry the compressed
// run-length code, which decompresses, picture after picture, to the original code.
#include "Hostara/FrameEncoder.h"
#include "Hostara/WindowCapture.h"
#include "common/picture/FrameDifference.h"
#include "common/picture/PictureCompressor.h"
#include "common/wire/ExtensionBlock.h"
#include "platform/desktop/SimDesktop.h"
#include "platform/gdi/Bitmap.h"
#include "platform/gdi/CImage.h"
#include "platform/gdi/GdiObject.h"
#include "tests/Hostara/HostTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace plat;
using namespace hv;
using namespace hv::hostara;
using hosttest::Bytes;
using hosttest::headerOf;

namespace {

constexpr RECT kWindowRect{100, 100, 420, 340};

// A picture as the original host captured it.
struct Capture {
    BITMAP bitmap{};
    RECT rect{};
    Bytes pixels;
};

Capture captureOf(HWND hwnd, const BITMAP& wanted)
{
    Capture c;
    CImage surface;
    EXPECT_TRUE(surface.Create(wanted.bmWidth, wanted.bmHeight, wanted.bmBitsPixel));
    EXPECT_EQ(captureWindow(hwnd, surface, c.rect), 1);
    GetObjectW(static_cast<HBITMAP>(surface), sizeof c.bitmap, &c.bitmap);
    c.pixels.resize(static_cast<std::size_t>(c.bitmap.bmWidthBytes) * c.bitmap.bmHeight);
    GetBitmapBits(static_cast<HBITMAP>(surface), static_cast<LONG>(c.pixels.size()), c.pixels.data());
    return c;
}

Bytes messageBytes(const void* message, std::uint32_t length)
{
    const auto* b = static_cast<const std::uint8_t*>(message);
    return Bytes(b, b + length);
}

// The original reply header of a picture.
MessageHeader pictureReplyHeader(const MessageHeader& request, const Capture& c, std::uint32_t compressed,
                                 std::uint32_t token)
{
    MessageHeader reply = hosttest::message(CMD_IMAGE);
    reply.hwnd = request.hwnd;
    reply.bitmap = c.bitmap;
    reply.compressed = compressed;
    reply.frameToken = token;
    reply.imageStatus = IMAGE_OK;
    reply.windowRect = c.rect;
    return reply;
}

std::vector<Bytes> cut(const MessageHeader& reply, const Bytes& encoded)
{
    std::vector<Bytes> messages;
    Bytes buffer(MAX_PICTURE_MESSAGE_SIZE);
    sendPictureMessages(reply, encoded.data(), encoded.size(), buffer.data(),
                        [&](const void* m, std::uint32_t length) { messages.push_back(messageBytes(m, length)); });
    return messages;
}

// The chunks' bytes of a picture: the run-length code at 16 bits, the pixels at other depths.
Bytes encodedOf(const Bytes& picture, std::uint16_t bitsPixel)
{
    std::vector<std::uint16_t> out(picture.size() / 2 + 1);
    const EncodedPicture e = encodePicture(picture.data(), picture.size(), bitsPixel, reinterpret_cast<std::uint8_t*>(out.data()));
    const auto* b = reinterpret_cast<const std::uint8_t*>(out.data());
    return Bytes(b, b + e.size);
}

Bytes statusReply(const MessageHeader& request, std::uint32_t subCommand, std::uint32_t status, const BITMAP& bitmap,
                  const RECT& rect = {})
{
    MessageHeader reply = hosttest::message(CMD_IMAGE);
    reply.subCommand = subCommand;
    reply.hwnd = request.hwnd;
    reply.bitmap = bitmap;
    reply.frameToken = request.frameToken;
    reply.imageStatus = status;
    reply.windowRect = rect;
    return hosttest::bytesOf(reply);
}

void stamp(Bytes& message, std::uint32_t features, std::uint32_t serial, std::uint32_t codeSize = 0)
{
    MessageHeader header = headerOf(message);
    setExtension(header, ExtensionBlock{EXTENSION_MAGIC, features, serial, codeSize, {}});
    std::memcpy(message.data(), &header, HEADER_SIZE);
}

class ReplyFormat : public testing::Test {
protected:
    // A window whose pixels differ from point to point.
    void addWindow()
    {
        desk::SimWindow w;
        w.title = u"w";
        w.rect = kWindowRect;
        for (int y = w.rect.top; y < w.rect.bottom; ++y)
            for (int x = w.rect.left; x < w.rect.right; ++x)
                w.pixels.push_back(static_cast<std::uint32_t>((x * 8) & 0xFF) | static_cast<std::uint32_t>((y * 4) & 0xFF) << 8);
        window = sim->addWindow(w);
    }

    MessageHeader request(std::uint16_t bitsPixel, std::uint32_t token, const RECT& known = kWindowRect)
    {
        return hosttest::imageRequest(window, 160, 120, bitsPixel, token, known);
    }

    void changePixels(std::size_t from, std::size_t to)
    {
        std::vector<std::uint32_t>& pixels = sim->window(window)->pixels;
        for (std::size_t i = from; i < to; ++i)
            pixels[i] ^= 0x00F0F0F0;
    }

    desk::ScopedSimDesktop sim;
    HWND window = nullptr;
};

// One step of the script: what changes on the desktop, the request, and the replies the
// original host gave (pictures also with their raw bytes and whether whole).
struct Expected {
    explicit Expected(const MessageHeader& r) : request(r) {}

    MessageHeader request;
    std::vector<Bytes> messages;
    bool picture = false;
    bool whole = false;
    Bytes code;   // the chunks' bytes of a picture
};

} // namespace

TEST_F(ReplyFormat, RepliesAreTheOriginalBytesWithTheBlockOnlyForAViewerThatOffered)
{
    const struct {
        const char* name;
        std::uint32_t offered;
    } viewers[] = {
        {"a viewer of the original format", 0},
        {"a viewer that keeps several pictures asked for", FEATURE_PICTURES_IN_FLIGHT},
        {"a viewer that takes compressed pictures", FEATURE_COMPRESSED_PICTURES | FEATURE_PICTURES_IN_FLIGHT},
    };
    for (const auto& v : viewers) {
        SCOPED_TRACE(v.name);
        addWindow();   // a window of its own for each viewer
        FrameEncoder encoder;
        MessageRing ring;
        PictureDecompressor decompressor;
        Capture shown;   // the picture the viewer holds, as the original host kept it
        std::uint32_t serial = 0;
        // The answer to a follow-up after a change: the difference of a whole capture to the
        // picture the viewer holds, as the original host made it.
        const auto differenceAnswer = [&](std::uint32_t token) {
            Expected e{request(16, token)};
            const Capture now = captureOf(window, e.request.bitmap);
            Bytes difference(now.pixels.size());
            formDifference(shown.pixels.data(), now.pixels.data(), difference.data(), difference.size());
            e.code = encodedOf(difference, 16);
            e.messages = cut(pictureReplyHeader(e.request, now, 1, e.request.frameToken), e.code);
            e.picture = true;
            shown = now;
            return e;
        };

        // The script: each step changes the desktop, then names its request and the original
        // replies, built from a capture made here.
        const std::function<Expected()> steps[] = {
            [&] {   // whole
                Expected e{request(16, 0)};
                shown = captureOf(window, e.request.bitmap);
                e.code = encodedOf(shown.pixels, 16);
                e.messages = cut(pictureReplyHeader(e.request, shown, 1, 0), e.code);
                e.picture = e.whole = true;
                return e;
            },
            [&] {   // the whole window changed: a difference of a whole capture
                changePixels(0, 20000);
                sim->touch(window);
                return differenceAnswer(0x80000001);
            },
            [&] {   // a part changed: a difference made from the changed areas
                changePixels(40 * 320 + 10, 40 * 320 + 90);
                sim->touch(window, RECT{10, 40, 90, 41});
                return differenceAnswer(0x80000002);
            },
            [&] {   // nothing changed
                Expected e{request(16, 0x80000003)};
                e.messages = {statusReply(e.request, 1, IMAGE_OK, shown.bitmap)};
                return e;
            },
            [&] {   // another depth travels as it is
                Expected e{request(32, 0)};
                shown = captureOf(window, e.request.bitmap);
                e.code = shown.pixels;
                e.messages = cut(pictureReplyHeader(e.request, shown, 0, 0), e.code);
                e.picture = e.whole = true;
                return e;
            },
            [&] {   // whole again, at 16 bits: the compression starts afresh
                Expected e{request(16, 0)};
                shown = captureOf(window, e.request.bitmap);
                e.code = encodedOf(shown.pixels, 16);
                e.messages = cut(pictureReplyHeader(e.request, shown, 1, 0), e.code);
                e.picture = e.whole = true;
                return e;
            },
            [&] {   // the viewer knows another size
                const RECT wider{kWindowRect.left, kWindowRect.top, kWindowRect.right + 5, kWindowRect.bottom};
                Expected e{request(16, 0x80000004, wider)};
                e.messages = {statusReply(e.request, 1, IMAGE_SIZE_CHANGED, e.request.bitmap, kWindowRect)};
                return e;
            },
            [&] {   // the window is gone
                sim->removeWindow(window);
                Expected e{request(16, 0x80000005)};
                e.messages = {statusReply(e.request, 0, IMAGE_NO_WINDOW, e.request.bitmap)};
                return e;
            },
        };
        for (std::size_t i = 0; i < std::size(steps); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            Expected e = steps[i]();
            if (v.offered) {
                setExtension(e.request, ExtensionBlock{EXTENSION_MAGIC, v.offered, ++serial, 0, {}});
                encoder.useFeatures(extensionFeatures(e.request));
            }
            encoder.answer(e.request, &ring);
            const std::vector<Bytes> got = hosttest::takeAll(ring);

            const bool compressed = e.picture && e.request.bitmap.bmBitsPixel == 16 &&
                                    (v.offered & FEATURE_COMPRESSED_PICTURES);
            std::vector<Bytes> expected = e.messages;
            if (compressed) {
                // The compressed code the chunks carry must stand for the original code, with
                // the context kept from picture to picture and started afresh with a whole one.
                const Bytes sent = hosttest::assemblePicture(got);
                ASSERT_FALSE(sent.empty());
                if (e.whole)
                    decompressor.restart();
                Bytes code(e.code.size());
                ASSERT_TRUE(decompressor.decompress(sent.data(), sent.size(), code.data(), code.size()));
                EXPECT_TRUE(code == e.code) << "decompresses to other code";
                MessageHeader reply = headerOf(e.messages.front());
                reply.compressed = COMPRESSED_ZSTD_RUNS;
                expected = cut(reply, sent);
            }
            if (v.offered) {
                for (Bytes& m : expected)
                    stamp(m, v.offered, serial, compressed ? static_cast<std::uint32_t>(e.code.size()) : 0);
            }
            ASSERT_EQ(got.size(), expected.size());
            for (std::size_t m = 0; m < got.size(); ++m)
                EXPECT_TRUE(got[m] == expected[m]) << "message " << m << " differs";
        }
    }
}

// Compression turned on in the middle of a connection: the next picture is whole, so that
// the viewer's decompression starts with it.
TEST_F(ReplyFormat, AViewerThatStartsTakingCompressedPicturesGetsAWholeOneFirst)
{
    addWindow();
    FrameEncoder encoder;
    MessageRing ring;
    encoder.answer(request(16, 0), &ring);
    ASSERT_EQ(headerOf(hosttest::takeAll(ring).front()).compressed, 1u);
    changePixels(0, 100);
    sim->touch(window);

    MessageHeader followUp = request(16, 0x80000001);
    setExtension(followUp, ExtensionBlock{EXTENSION_MAGIC, FEATURE_COMPRESSED_PICTURES, 9, 0, {}});
    encoder.useFeatures(extensionFeatures(followUp));
    encoder.answer(followUp, &ring);
    const std::vector<Bytes> replies = hosttest::takeAll(ring);
    ASSERT_FALSE(replies.empty());
    const MessageHeader reply = headerOf(replies.front());
    EXPECT_EQ(reply.frameToken, 0u) << "whole";
    EXPECT_EQ(reply.compressed, COMPRESSED_ZSTD_RUNS);
    EXPECT_EQ(extensionOf(reply).serial, 9u);

    PictureDecompressor decompressor;
    const Bytes sent = hosttest::assemblePicture(replies);
    Bytes code(extensionOf(reply).codeSize);
    ASSERT_TRUE(decompressor.decompress(sent.data(), sent.size(), code.data(), code.size()));
    EXPECT_EQ(code, encodedOf(captureOf(window, followUp.bitmap).pixels, 16));
}
