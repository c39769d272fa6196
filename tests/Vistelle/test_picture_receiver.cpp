// The viewer's picture reception on its own, fed the replies of a host written out here: of
// the original format (one request out, answers by token) or one that takes several requests
// and compresses (serials, the extension block). What it hands back as a picture must always
// be the host's picture of that answer, through late answers, time-outs, dropped pictures and
// restarts, and exactly one chain of requests must remain after any of them.
#include "Vistelle/PictureReceiver.h"

#include "common/picture/FrameDifference.h"
#include "common/picture/RunLengthCode.h"
#include "tests/Vistelle/ScriptedHost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

namespace hv::vistelle {
namespace {

using vtest::Bytes;
using Clock = PictureReceiver::Clock;

constexpr std::uint32_t kWindow = 0x10;
constexpr int kWidth = 96;
constexpr int kHeight = 64;

Bytes frame(int n)
{
    Bytes raw(static_cast<std::size_t>(plat::PixelArrayRowBytes(kWidth, 16)) * kHeight);
    auto* words = reinterpret_cast<std::uint16_t*>(raw.data());
    for (std::size_t i = 0; i < raw.size() / 2; ++i)
        words[i] = static_cast<std::uint16_t>(((i / 7 + static_cast<std::size_t>(n) * 3) % 29) * 0x421 & 0x7FFF);
    // Something that changes every frame, so no answer is "unchanged".
    words[static_cast<std::size_t>(n) % (raw.size() / 2)] ^= 0x1F;
    return raw;
}

// A host as the viewer meets it: it answers requests in order, whole for token 0 or when it has
// no previous picture, else the difference; an extended one echoes serials and compresses.
class Host {
public:
    explicit Host(bool extended) : extended(extended) {}

    std::vector<Bytes> answer(const MessageHeader& request, const Bytes& raw)
    {
        const bool whole = request.frameToken == 0 || previous.empty();
        Bytes payload = raw;
        if (!whole)
            formDifference(previous.data(), raw.data(), payload.data(), raw.size());
        previous = raw;
        Bytes code(payload.size());
        const std::size_t codeBytes =
            encodeRuns(reinterpret_cast<const std::uint16_t*>(payload.data()), payload.size() / 2,
                       reinterpret_cast<std::uint16_t*>(code.data())) * 2;
        MessageHeader reply = vtest::newHeader(CMD_IMAGE);
        reply.hwnd = request.hwnd;
        reply.bitmap = vtest::bitmap16(kWidth, kHeight);
        reply.imageStatus = IMAGE_OK;
        reply.frameToken = whole ? 0 : request.frameToken;
        reply.compressed = 1;
        if (!extended)
            return vtest::ScriptedHost::chunks(reply, code.data(), codeBytes);
        if (whole)
            compressor.restart(raw.size());
        Bytes packed;
        EXPECT_TRUE(compressor.compress(code.data(), codeBytes, packed));
        reply.compressed = COMPRESSED_ZSTD_RUNS;
        setExtension(reply, ExtensionBlock{EXTENSION_MAGIC, KNOWN_FEATURES, extensionOf(request).serial,
                                           static_cast<std::uint32_t>(codeBytes), {}});
        return vtest::ScriptedHost::chunks(reply, packed.data(), packed.size());
    }

    MessageHeader unchanged(const MessageHeader& request) const
    {
        MessageHeader reply = vtest::ScriptedHost::statusReply(request, IMAGE_OK, 1);
        if (extended)
            setExtension(reply, ExtensionBlock{EXTENSION_MAGIC, KNOWN_FEATURES, extensionOf(request).serial, 0, {}});
        return reply;
    }

private:
    bool extended;
    Bytes previous;
    PictureCompressor compressor;
};

// The viewer's side as the controller drives it: it sends what the receiver wants, and feeds
// it the host's messages.
struct Viewer {
    PictureReceiver receiver;
    Clock::time_point now = Clock::now();
    std::deque<MessageHeader> atHost;   // requests the host has not answered yet

    // Sends what the receiver wants, as the controller does.
    void topUp()
    {
        for (int n = receiver.requestsWanted(); n > 0; --n) {
            MessageHeader request = vtest::newHeader(CMD_GET_IMAGE);
            request.hwnd = kWindow;
            request.bitmap = vtest::bitmap16(kWidth, kHeight);
            request.frameToken = receiver.nextToken();
            receiver.requestSent(request, now);
            atHost.push_back(request);
        }
    }

    MessageHeader takeRequest()
    {
        EXPECT_FALSE(atHost.empty());
        const MessageHeader request = atHost.front();
        atHost.pop_front();
        return request;
    }

    // Feeds the messages; the last answer's result.
    PictureReceiver::Answer feed(const std::vector<Bytes>& messages)
    {
        PictureReceiver::Answer last;
        for (const Bytes& m : messages) {
            const PictureReceiver::Answer a = receiver.takeReply(m.data(), m.size(), now);
            if (a.event != PictureReceiver::Event::Progress)
                last = a;
        }
        return last;
    }

    void timeOut()
    {
        now += std::chrono::seconds(3);
        ASSERT_TRUE(receiver.giveUpIfSilent(now, std::chrono::seconds(2)));
    }
};

TEST(PictureReceiver, AnAnswerLaterThanTheTimeOutLeavesOneChainWithAHostOfTheOriginalFormat)
{
    Viewer v;
    Host host(false);
    v.topUp();
    ASSERT_EQ(v.atHost.size(), 1u);
    EXPECT_EQ(v.atHost.front().frameToken, 0u);
    auto answer = v.feed(host.answer(v.takeRequest(), frame(0)));
    ASSERT_EQ(answer.event, PictureReceiver::Event::Picture);
    ASSERT_TRUE(answer.current);
    v.topUp();
    ASSERT_EQ(v.atHost.size(), 1u);
    EXPECT_EQ(v.atHost.front().frameToken, FOLLOW_UP_TOKEN_BIT);

    // The host is late: the request is given up and a fresh chain asked for.
    const MessageHeader late = v.takeRequest();
    v.timeOut();
    EXPECT_EQ(v.receiver.state(), PictureReceiver::State::TimedOut);
    v.topUp();
    ASSERT_EQ(v.atHost.size(), 1u);
    EXPECT_EQ(v.atHost.front().frameToken, 0u);

    // The late difference arrives first: taken as the given-up request's, no follow-up.
    answer = v.feed(host.answer(late, frame(1)));
    EXPECT_FALSE(answer.current);
    EXPECT_EQ(v.receiver.requestsWanted(), 0);
    // The fresh request's whole picture follows and continues the one chain.
    answer = v.feed(host.answer(v.takeRequest(), frame(2)));
    EXPECT_EQ(answer.event, PictureReceiver::Event::Picture);
    EXPECT_TRUE(answer.current);
    EXPECT_EQ(v.receiver.picture().bytes, frame(2));
    EXPECT_EQ(v.receiver.requestsWanted(), 1);
}

TEST(PictureReceiver, AHostThatTakesSeveralGetsThemAndLateAnswersToGivenUpOnesStartNothing)
{
    Viewer v;
    Host host(true);
    v.topUp();
    ASSERT_EQ(v.atHost.size(), 1u) << "nothing beyond the original format before the host shows it";
    ASSERT_TRUE(v.feed(host.answer(v.takeRequest(), frame(0))).current);
    EXPECT_EQ(v.receiver.hostFeatures(), VIEWER_FEATURES);
    v.topUp();
    ASSERT_EQ(v.atHost.size(), static_cast<std::size_t>(MAX_REQUESTS_IN_FLIGHT));
    for (std::size_t i = 1; i < v.atHost.size(); ++i)
        EXPECT_EQ(extensionOf(v.atHost[i]).serial, extensionOf(v.atHost[i - 1]).serial + 1);

    // Three are answered in order, each with the host's picture.
    for (int n = 1; n <= 3; ++n) {
        const auto answer = v.feed(host.answer(v.takeRequest(), frame(n)));
        ASSERT_EQ(answer.event, PictureReceiver::Event::Picture);
        EXPECT_TRUE(answer.current);
        EXPECT_EQ(v.receiver.picture().bytes, frame(n));
    }
    EXPECT_EQ(v.receiver.requestsWanted(), 3);

    // The rest go unanswered too long: given up, and one whole picture asked for.
    v.timeOut();
    v.topUp();
    ASSERT_EQ(v.receiver.requestsWanted(), 0);
    const std::size_t abandoned = static_cast<std::size_t>(MAX_REQUESTS_IN_FLIGHT) - 3;
    ASSERT_EQ(v.atHost.size(), abandoned + MAX_REQUESTS_IN_FLIGHT);
    EXPECT_EQ(v.atHost[abandoned].frameToken, 0u);
    for (std::size_t i = abandoned + 1; i < v.atHost.size(); ++i)
        EXPECT_NE(v.atHost[i].frameToken, 0u) << "only one whole picture is asked for";

    // Their late answers come first: none counts.
    for (std::size_t i = 0; i < abandoned; ++i)
        EXPECT_FALSE(v.feed(host.answer(v.takeRequest(), frame(10 + static_cast<int>(i)))).current);
    EXPECT_EQ(v.receiver.requestsWanted(), 0);
    // The whole picture and the differences after it count, one new request for each.
    for (int n = 20; n < 24; ++n) {
        const auto answer = v.feed(host.answer(v.takeRequest(), frame(n)));
        ASSERT_EQ(answer.event, PictureReceiver::Event::Picture) << n;
        EXPECT_TRUE(answer.current);
        EXPECT_EQ(v.receiver.picture().bytes, frame(n)) << n;
        EXPECT_EQ(v.receiver.requestsWanted(), 1);
        v.topUp();
    }
}

// Damage done to the pictures on their way, and what the receiver must make of them.
struct Damage {
    const char* name;
    bool extended;
    int damagedAnswer;   // which answer's second chunk is garbled, -1 none
    int lateAnswer;      // which request is given up and answered late, -1 none
};

TEST(PictureReceiver, PicturesThroughDropsTimeOutsAndRestartsAreAlwaysTheHostsPictures)
{
    const Damage cases[] = {
        {"original, a damaged picture", false, 3, -1},
        {"compressed, a damaged picture", true, 3, -1},
        {"compressed, a late answer", true, -1, 4},
        {"compressed, both", true, 2, 5},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        Viewer v;
        Host host(c.extended);
        int shown = 0;
        int dropped = 0;
        PictureReceiver::Event last = PictureReceiver::Event::None;
        for (int n = 0; n < 40; ++n) {
            v.topUp();
            if (v.atHost.empty())
                break;
            const MessageHeader request = v.takeRequest();
            if (n == c.lateAnswer) {
                v.timeOut();
                v.topUp();
            }
            const Bytes raw = frame(n);
            std::vector<Bytes> messages = host.answer(request, raw);
            if (n == c.damagedAnswer) {
                // A run of the code made longer than the picture: the code no longer fits.
                Bytes& m = messages.back();
                for (std::size_t i = CHUNK_BYTES_OFFSET; i < m.size(); i += 5)
                    m[i] ^= 0xA5;
            }
            const auto answer = v.feed(messages);
            last = answer.event;
            if (answer.event == PictureReceiver::Event::Picture) {
                ++shown;
                EXPECT_EQ(v.receiver.picture().bytes, raw) << "answer " << n;
            } else if (answer.event == PictureReceiver::Event::Dropped) {
                ++dropped;
            }
        }
        // Answers to requests already out when a picture was lost are refused until the whole
        // picture asked for after it; then the pictures go on.
        EXPECT_GE(shown, 20);
        EXPECT_EQ(last, PictureReceiver::Event::Picture);
        EXPECT_EQ(dropped, c.damagedAnswer >= 0 ? 1 : 0);
        EXPECT_LE(v.receiver.requestsWanted(), c.extended ? MAX_REQUESTS_IN_FLIGHT : 1);
    }
}

} // namespace
} // namespace hv::vistelle
