// The viewer under faults of its host, against a scripted host: a host that goes (closes or
// resets) while a picture is half received, a host that reads but falls silent, and INI files
// that are damaged. The viewer lets the connection go cleanly, gives a silent request up once
// per time-out, keeps its own window working, and shows pictures again once answers come.
#include "tests/Vistelle/ViewerFixture.h"

#include "platform/ui/Button.h"

#include <chrono>
#include <fstream>
#include <random>

using namespace hv;
using namespace hv::vistelle;
using namespace plat;
using namespace vtest;

namespace {

using Clock = std::chrono::steady_clock;

class ViewerFaults : public ViewerTest {
protected:
    // The target: an 800 x 600 window shown in a 400 x 300 view.
    MessageHeader start()
    {
        sizeView(400, 300);
        return startPictures({window(0x10, u"Desktop", 800, 600, u"DESKTOP")});
    }
    int toggleCheck() { return static_cast<int>(com().GetDlgItem(IDC_CONNECT)->SendMessage(BM_GETCHECK)); }
};

} // namespace

TEST_F(ViewerFaults, AHostGoingWhileAPictureIsHalfReceivedLeavesACleanViewerThatConnectsAgain)
{
    const struct {
        const char* name;
        void (ScriptedHost::*leave)();
    } cases[] = {
        {"closes", &ScriptedHost::drop},
        {"resets", &ScriptedHost::reset},
    };
    const MessageHeader first = start();
    showPicture(first, countingPicture(400, 300, 1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MessageHeader request = host.imageRequests().back();
        // A whole picture of ten chunks, of which three arrive.
        const std::vector<Bytes> chunks = ScriptedHost::pictureMessages(request, countingPicture(400, 300, 5));
        ASSERT_GE(chunks.size(), 4u);
        for (int i = 0; i < 3; ++i)
            host.send(chunks[i]);
        ASSERT_TRUE(runLoopUntil([&] { return com().progress.GetPos() == 30; }));

        (host.*c.leave)();
        ASSERT_TRUE(runLoopUntil([&] { return manager().comState == COM_IDLE; }, IMAGE_REPLY_TIMEOUT_MS));
        EXPECT_EQ(manager().activeStream, nullptr);
        EXPECT_EQ(toggleCheck(), BST_UNCHECKED);
        EXPECT_EQ(text(IDC_STATE_TEXT), "OFFLINE");
        EXPECT_EQ(com().progress.GetPos(), 0);
        EXPECT_EQ(com().pictures.requestsOut(), false);
        EXPECT_EQ(com().target.handle, 0u);
        EXPECT_TRUE(view().picture().IsNull());
        // A few polls: nothing is asked of a connection that is gone.
        const std::size_t asked = host.imageRequests().size();
        runLoopFor(250);
        EXPECT_EQ(host.imageRequests().size(), asked);

        // Connected again, the viewer starts a fresh chain and shows its picture whole.
        connect();
        com().sendWindowListRequest();
        ASSERT_TRUE(runLoopUntil([&] { return !com().receivedWindows.empty(); }));
        tick();
        const MessageHeader fresh = nextRequest(asked);
        EXPECT_EQ(fresh.frameToken, 0u);
        showPicture(fresh, countingPicture(400, 300, 9));
        EXPECT_EQ(nextRequest(asked + 1).frameToken, FOLLOW_UP_TOKEN_BIT);
    }
    EXPECT_TRUE(boxes.empty());
}

// The real time-out is two seconds; here it is shortened, and the real program is checked with
// the real one end to end.
TEST_F(ViewerFaults, AHostThatFallsSilentIsAskedAgainOncePerTimeOutAndPicturesComeBackWithItsAnswers)
{
    constexpr int kTimeoutMs = 400;
    com().imageReplyTimeoutMs = kTimeoutMs;
    const MessageHeader first = start();
    showPicture(first, countingPicture(400, 300, 1));
    nextRequest(1);

    // Silent: neither pictures nor lists are answered, though everything is read.
    host.answerWindowLists = false;
    const std::size_t asked = host.imageRequests().size();
    const std::size_t lists = host.listRequests().size();
    const auto silentFrom = Clock::now();
    std::vector<Clock::time_point> arrivals;
    while (Clock::now() < silentFrom + std::chrono::milliseconds(2500)) {
        const std::size_t before = host.imageRequests().size();
        runLoopFor(10);
        if (host.imageRequests().size() > before)
            arrivals.push_back(Clock::now());
    }
    const std::vector<MessageHeader> all = host.imageRequests();
    const std::vector<MessageHeader> requests(all.begin() + static_cast<std::ptrdiff_t>(asked), all.end());
    ASSERT_GE(requests.size(), 2u) << "the viewer stopped asking";
    ASSERT_EQ(arrivals.size(), requests.size());
    const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    EXPECT_LE(ms(arrivals[0] - silentFrom), kTimeoutMs + 2000);
    for (std::size_t i = 1; i < arrivals.size(); ++i) {
        // Never before the time-out (less the test's own polling), and not long after it.
        EXPECT_GE(ms(arrivals[i] - arrivals[i - 1]), kTimeoutMs - 100) << "request " << i;
        EXPECT_LE(ms(arrivals[i] - arrivals[i - 1]), kTimeoutMs + 2000) << "request " << i;
    }
    for (const MessageHeader& r : requests)
        EXPECT_EQ(r.frameToken, 0u) << "each given-up request starts a fresh chain";
    // The viewer's own timer goes on asking for the list once a second, no more.
    EXPECT_GE(host.listRequests().size(), lists + 1);
    EXPECT_LE(host.listRequests().size(), lists + 4);
    EXPECT_EQ(manager().comState, COM_CONNECTED);
    EXPECT_LE(manager().activeStream->sendRing.size(), 1);

    // The host answers again, at once after a fresh request: the picture is shown and the
    // chain goes on.
    host.answerWindowLists = true;
    const std::size_t count = host.imageRequests().size();
    const MessageHeader fresh = nextRequest(count);
    showPicture(fresh, countingPicture(400, 300, 21));
    EXPECT_EQ(nextRequest(count + 1).frameToken, FOLLOW_UP_TOKEN_BIT);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ViewerFaults, ADamagedIniFileGivesTheDefaultsOrWhatItsReadableLinesSay)
{
    std::string junk;
    std::mt19937 random(5);
    for (int i = 0; i < 70000; ++i)
        junk.push_back(static_cast<char>(random()));
    const struct {
        const char* name;
        std::string text;
        bool directory;
        std::string hostName;
        std::uint16_t port;
    } cases[] = {
        {"binary junk", junk, false, DEFAULT_HOST_NAME, DEFAULT_CONNECT_PORT},
        {"junk before the section", junk + "\n[SYSTEM]\nHOSTNAME=viewer.test\nCONNECTPORT=5901\n", false, "viewer.test",
         5901},
        {"a very long line", "[SYSTEM]\nNOTE=" + std::string(200000, 'x') + "\nCONNECTPORT=5901\n", false,
         DEFAULT_HOST_NAME, 5901},
        // The name is cut to the 258 characters its buffer holds.
        {"a very long host name", "[SYSTEM]\nHOSTNAME=" + std::string(10000, 'h') + "\n", false, std::string(258, 'h'),
         DEFAULT_CONNECT_PORT},
        {"no '='", "[SYSTEM]\nHOSTNAME viewer.test\nCONNECTPORT\n", false, DEFAULT_HOST_NAME, DEFAULT_CONNECT_PORT},
        {"no section", "HOSTNAME=viewer.test\nCONNECTPORT=5901\n", false, DEFAULT_HOST_NAME, DEFAULT_CONNECT_PORT},
        // A port that reads as 0 is no port: the default stays. A number keeps its low 16 bits,
        // unless they are 0; a number beyond 32 bits reads as 0.
        {"a word for the port", "[SYSTEM]\nCONNECTPORT=port\n", false, DEFAULT_HOST_NAME, DEFAULT_CONNECT_PORT},
        {"a port of 0", "[SYSTEM]\nCONNECTPORT=0\n", false, DEFAULT_HOST_NAME, DEFAULT_CONNECT_PORT},
        {"a port whose low 16 bits are 0", "[SYSTEM]\nCONNECTPORT=65536\n", false, DEFAULT_HOST_NAME,
         DEFAULT_CONNECT_PORT},
        {"a wide port", "[SYSTEM]\nCONNECTPORT=70000\n", false, DEFAULT_HOST_NAME, 4464},
        {"a huge port", "[SYSTEM]\nCONNECTPORT=99999999999999999999\n", false, DEFAULT_HOST_NAME, DEFAULT_CONNECT_PORT},
        {"a negative port", "[SYSTEM]\nCONNECTPORT=-1\n", false, DEFAULT_HOST_NAME, 65535},
        {"a folder where the file should be", "", true, DEFAULT_HOST_NAME, DEFAULT_CONNECT_PORT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        main.reset();
        std::filesystem::remove_all(iniPath());
        if (c.directory)
            std::filesystem::create_directories(iniPath());
        else
            std::ofstream(iniPath(), std::ios::binary) << c.text;
        openMainWindow();
        EXPECT_EQ(com().hostName, c.hostName);
        EXPECT_EQ(com().port, c.port);
        EXPECT_EQ(text(IDC_HOST_TEXT), c.hostName);
        EXPECT_EQ(text(IDC_PORT_TEXT), std::to_string(c.port));
        EXPECT_EQ(manager().comState, COM_IDLE);
    }
    EXPECT_TRUE(boxes.empty());

    // A host name of control bytes cannot be resolved: the viewer says so and stays unconnected.
    main.reset();
    std::filesystem::remove_all(iniPath());
    std::ofstream(iniPath(), std::ios::binary) << "[SYSTEM]\nHOSTNAME=\x01\x02\xff\xfe\x7f\nCONNECTPORT=1\n";
    openMainWindow();
    pressConnect();
    ASSERT_TRUE(runLoopUntil([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes[0], CONNECT_FAILED_TEXT);
    EXPECT_EQ(manager().comState, COM_IDLE);
}

// A host of the original format that answers one request later than the viewer's time-out: only
// the fresh request's answer is followed up, not the late one, so one chain of requests remains
// (never more than one request out that the host has not answered).
TEST_F(ViewerFaults, AnAnswerLaterThanTheTimeOutLeavesOneChainOfRequests)
{
    com().imageReplyTimeoutMs = 300;
    const MessageHeader first = start();
    const Bytes a = countingPicture(400, 300, 1);
    showPicture(first, a);
    const MessageHeader late = nextRequest(1);
    // The host is silent past the time-out: a fresh chain is asked for.
    const MessageHeader fresh = nextRequest(2);
    EXPECT_EQ(fresh.frameToken, 0u);
    // The late answer, then the fresh one's whole picture.
    const Bytes b = countingPicture(400, 300, 2);
    host.sendAll(ScriptedHost::pictureMessages(late, b, &a));
    host.sendAll(ScriptedHost::pictureMessages(fresh, countingPicture(400, 300, 3)));
    // From here every request is answered at once, as a live host would; each answer may bring
    // one request and no more.
    std::size_t answered = 3;
    const auto until = Clock::now() + std::chrono::milliseconds(800);
    while (Clock::now() < until) {
        runLoopFor(5);
        const std::vector<MessageHeader> requests = host.imageRequests();
        ASSERT_LE(requests.size(), answered + 1) << "a second chain of requests";
        if (requests.size() == answered + 1) {
            host.send(ScriptedHost::statusReply(requests.back(), IMAGE_OK, 1));
            ++answered;
        }
    }
    EXPECT_GT(answered, 10u) << "the one chain stopped";
}
