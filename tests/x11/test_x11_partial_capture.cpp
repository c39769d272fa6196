// The host's answers made from the areas the display reports changed, on a real X display: a
// terminal prints a line, the follow-up reads only the part of the terminal around it, and
// the picture the viewer then holds equals a whole capture of the terminal.
#include "Hostara/FrameEncoder.h"
#include "Hostara/KeyInjection.h"
#include "common/picture/FrameDifference.h"
#include "common/wire/MessageRing.h"
#include "platform/core/VirtualKeys.h"
#include "platform/desktop/WindowChanges.h"
#include "tests/Hostara/HostTestSupport.h"
#include "tests/support/EventLoop.h"
#include "tests/x11/X11Session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace plat;
using hosttest::Bytes;
using hosttest::headerOf;
using hvtest::runLoopFor;

namespace {

class X11PartialCapture : public hvtest::X11Test {
protected:
    std::vector<Bytes> answer(std::int32_t width, std::int32_t height, std::uint16_t bitsPixel, std::uint32_t token)
    {
        profile = hv::hostara::AnswerProfile{};
        encoder.setProfile(&profile);
        encoder.answer(hosttest::imageRequest(term1, width, height, bitsPixel, token, rectOf(term1)), &ring);
        encoder.setProfile(nullptr);
        return hosttest::takeAll(ring);
    }

    // Types lower-case letters, digits, spaces, '-' and Return as the viewer sends them.
    void type(const std::string& text)
    {
        const auto send = [&](std::uint32_t message, std::uint32_t vk) {
            hv::MessageHeader m{};
            m.keyMessage = message;
            m.keyWParam = vk;
            hv::hostara::remoteKeyEvent(held, m);
        };
        for (char c : text) {
            const std::uint32_t vk = c >= 'a' && c <= 'z' ? static_cast<std::uint32_t>(c - 'a' + 'A')
                                     : c == ' '           ? VK_SPACE
                                     : c == '-'           ? VK_OEM_MINUS
                                     : c == '\n'          ? VK_RETURN
                                                          : static_cast<std::uint32_t>(c);
            send(hv::KEYMSG_KEYDOWN, vk);
            send(hv::KEYMSG_KEYUP, vk);
        }
    }

    // Lets the terminal finish drawing: no change for quietMs (at most 3 s).
    void awaitQuiet(int quietMs = 300)
    {
        for (int i = 0; i < 10; ++i) {
            const desk::ChangeStamp before = desk::GetDesktopChangeStamp();
            runLoopFor(quietMs);
            if (!desk::WindowChangedSince(term1, before))
                return;
        }
    }

    hv::hostara::FrameEncoder encoder;
    hv::MessageRing ring;
    hv::hostara::AnswerProfile profile;
    hv::hostara::HeldKeyList held;
};

} // namespace

TEST_F(X11PartialCapture, ATerminalPrintingALineIsFollowedInPartAndEqualsAWholeCapture)
{
    activate(term1);
    // A printed line at the bottom would scroll all of the terminal: start from the top.
    type("clear\n");
    awaitQuiet();
    const RECT r = rectOf(term1);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    struct Scale {
        const char* name;
        int width, height;
        std::uint16_t bitsPixel;
    };
    const Scale scales[] = {
        {"1:1 at 32 bits", width, height, 32},
        {"about 2:3 at 16 bits", width * 2 / 3 + 1, height * 2 / 3 + 1, 16},
    };
    int line = 0;
    for (const Scale& s : scales) {
        SCOPED_TRACE(s.name);
        // The first capture redirects the terminal, which then draws itself anew: the picture
        // to follow is the one taken once that has settled.
        answer(s.width, s.height, s.bitsPixel, 0);
        awaitQuiet();
        const Bytes before = hosttest::decodeReply(answer(s.width, s.height, s.bitsPixel, 0));
        ASSERT_FALSE(before.empty());

        type("echo partial-line-" + std::string(1, static_cast<char>('a' + line++)) + "\n");
        awaitQuiet();
        const std::vector<Bytes> replies = answer(s.width, s.height, s.bitsPixel, 0x80000001);
        ASSERT_FALSE(replies.empty());
        ASSERT_EQ(headerOf(replies[0]).frameToken, 0x80000001u) << "a difference";
        EXPECT_EQ(profile.partialAnswers, 1) << "made from the changed areas";
        EXPECT_GT(profile.pixelsRead, 0u);
        EXPECT_LT(profile.pixelsRead, static_cast<std::uint64_t>(width) * height / 2);
        Bytes incremental = before;
        const Bytes difference = hosttest::decodeReply(replies);
        ASSERT_EQ(difference.size(), before.size());
        hv::applyDifference(incremental.data(), difference.data(), incremental.size());

        const Bytes whole = hosttest::decodeReply(answer(s.width, s.height, s.bitsPixel, 0));
        ASSERT_EQ(whole.size(), incremental.size());
        EXPECT_NE(whole, before) << "the line should show";
        EXPECT_TRUE(whole == incremental) << "the picture differs from a whole capture";
    }
    type("clear\n");
    awaitQuiet();
}
