// The host under faults of its viewer, on the simulated desktop with viewers over loopback: a
// viewer that leaves (closes, half-closes or resets) while a picture is on its way or with keys
// held down, a viewer that stops reading while it keeps asking, requests no viewer should send,
// lengths that cannot be framed, and INI files that are damaged. The host keeps serving its own
// window, frees the connection, and answers the next good request or the next viewer.
#include "Hostara/ComDlg.h"
#include "Hostara/HostaraDlg.h"
#include "Hostara/HostaraTemplates.h"
#include "common/app/Startup.h"
#include "common/net/TcpCom.h"
#include "common/wire/WindowList.h"
#include "platform/desktop/SimDesktop.h"
#include "platform/ui/MainWindow.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/ThreadTimer.h"
#include "tests/Hostara/HostTestSupport.h"
#include "tests/Hostara/OrderRecordingDesktop.h"
#include "tests/support/EventLoop.h"
#include "tests/support/LoopbackSockets.h"
#include "tests/support/ProgramSandbox.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace plat;
using namespace hv;
using namespace hv::hostara;
using hosttest::Bytes;
using hosttest::headerOf;
using hvtest::runLoopFor;
using hvtest::runLoopUntil;
namespace fs = std::filesystem;

namespace {

// How long the viewer waits for an answer before it gives a request up: the host reacts to a
// fault well within it.
constexpr int kViewerTimeoutMs = 2000;

// A viewer whose receive window is small and which reads only when asked to, so that what the
// host sends backs up in the host.
class SlowViewer : public hvtest::PeerSocket {
public:
    bool connectWithSmallWindow(UINT port)
    {
        Create();
        const int size = 4096;
        setsockopt(m_hSocket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        if (Connect("127.0.0.1", port))
            connected = true;
        return runLoopUntil([&] { return connected || connectError > 0; }) && connected;
    }

    // Reads what has arrived, up to `limit` bytes, without waiting.
    Bytes readNow(std::size_t limit)
    {
        Bytes bytes(limit);
        std::size_t got = 0;
        while (got < limit) {
            const int n = Receive(bytes.data() + got, static_cast<int>(limit - got));
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        return bytes;
    }

    // Closes with a reset instead of an orderly end.
    void reset()
    {
        linger abortive{1, 0};
        setsockopt(m_hSocket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        Close();
    }

protected:
    void OnReceive(int) override {}
};

class HostFaults : public testing::Test, protected hvtest::ProgramSandbox {
protected:
    void SetUp() override
    {
        open("hostara-faults", hostaraResources());
        sim->addProcess(kEditorProcess, desk::SimProcess{u"editor", u"/usr/bin/editor"});
    }
    void TearDown() override
    {
        if (host)
            host->DestroyWindow();
        host.reset();
        SetMainWindow(nullptr);
        close();
    }

    void writeIni(const std::string& text) { std::ofstream(dir / HOST_INI_FILE_NAME, std::ios::binary) << text; }

    void startHost()
    {
        host = std::make_unique<CHostaraDlg>();
        ASSERT_TRUE(host->Create(IDD_HOSTARA_DIALOG, nullptr));
        SetMainWindow(host.get());
        host->ShowWindow(SW_SHOW);
    }
    // A host listening on a free port.
    void startListeningHost()
    {
        writeIni("[SYSTEM]\nLISTENPORT=" + std::to_string(hvtest::freeLoopbackPort()) + "\nLOCALONLY=1\nBCON=1\n");
        startHost();
        ASSERT_EQ(manager().comState, COM_WAITING);
    }
    static CTcpCom& manager() { return *CTcpCom::instance(); }
    CComDlg& com() { return host->controlDlg.comDlg; }
    std::string label(int id) { return com().GetDlgItem(id)->GetWindowText(); }
    static UINT listeningPort() { return hosttest::listeningPort(); }
    bool hostConnected() { return runLoopUntil([] { return CTcpCom::instance()->comState == COM_CONNECTED; }); }
    // The host's end of the connection keeps a small system buffer, as over a slow link, so
    // that what the viewer does not read backs up in the host's own queue at once (on
    // loopback the system would otherwise take megabytes first).
    static void keepHostBufferSmall()
    {
        const int size = 16384;
        setsockopt(CTcpCom::instance()->activeStream->m_hSocket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }

    // The host has ended the connection and freed its stream.
    void expectConnectionFreed()
    {
        EXPECT_TRUE(runLoopUntil([] { return CTcpCom::instance()->comState == COM_IDLE; }, kViewerTimeoutMs))
            << "the host did not notice the viewer had gone";
        EXPECT_EQ(manager().activeStream, nullptr);
        // The listening stream is the only one left.
        EXPECT_TRUE(runLoopUntil([] { return CTcpSockStream::liveStreams() == 1; }, kViewerTimeoutMs))
            << CTcpSockStream::liveStreams() << " streams are alive";
        EXPECT_EQ(label(IDC_STATE_TEXT), STATE_OFFLINE_TEXT);
        EXPECT_NE(manager().listenStream.m_hSocket, INVALID_SOCKET) << "the host still listens";
    }

    // A new viewer connects and gets a whole picture of the window.
    void expectNextViewerGetsAPicture(HWND window)
    {
        hvtest::PeerSocket next;
        ASSERT_TRUE(next.connectTo(listeningPort()));
        ASSERT_TRUE(hostConnected());
        const RECT rect = sim->window(window)->rect;
        const MessageHeader request = hosttest::imageRequest(window, 120, 90, 16, 0, rect);
        ASSERT_TRUE(next.sendAll(hosttest::bytesOf(request)));
        std::vector<Bytes> replies;
        Bytes pixels;
        ASSERT_TRUE(runLoopUntil([&] {
            for (Bytes& m : hosttest::splitMessages(next.received))
                replies.push_back(std::move(m));
            pixels = hosttest::decodeReply(replies);
            return !pixels.empty();
        })) << replies.size() << " messages, no whole picture";
        EXPECT_EQ(headerOf(replies[0]).imageStatus, IMAGE_OK);
        EXPECT_EQ(pixels.size(), static_cast<std::size_t>(headerOf(replies[0]).bitmap.bmWidthBytes) * 90);
    }

    // A listed window whose pixels are noise, so that its picture codes to about its own size.
    HWND addNoiseWindow(RECT rect, const std::u16string& title = u"noise")
    {
        desk::SimWindow w;
        w.title = title;
        w.processId = kEditorProcess;
        w.rect = rect;
        std::mt19937 random(7);
        w.pixels.resize(static_cast<std::size_t>(rect.right - rect.left) * (rect.bottom - rect.top));
        for (std::uint32_t& p : w.pixels)
            p = random() & 0x00FFFFFF;
        const HWND hwnd = sim->addWindow(w);
        sim->setForeground(hwnd);
        return hwnd;
    }
    bool listedByTheHost(HWND hwnd)
    {
        const std::vector<RemoteWindowEntry>& entries = host->controlDlg.windowEntries;
        return std::any_of(entries.begin(), entries.end(),
                           [&](const RemoteWindowEntry& e) { return e.handle == valueFromHandle(hwnd); });
    }

    static constexpr DWORD kEditorProcess = 0x2000;
    desk::ScopedSimDesktop sim;
    std::unique_ptr<CHostaraDlg> host;
};

// The largest pause between the turns of a 20 ms timer while it runs.
class LoopWatch {
public:
    LoopWatch()
        : last(Clock::now()), id(SetTimer(nullptr, 0, 20, [this] {
              const auto now = Clock::now();
              longest = std::max(longest, now - last);
              last = now;
          }))
    {
    }
    ~LoopWatch() { KillTimer(nullptr, id); }
    long long longestPauseMs() const { return std::chrono::duration_cast<std::chrono::milliseconds>(longest).count(); }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point last;
    Clock::duration longest{};
    UINT_PTR id;
};

} // namespace

TEST_F(HostFaults, AViewerLeavingWhileAPictureIsOnItsWayIsLetGoAndTheNextOneIsServed)
{
    const struct {
        const char* name;
        std::function<void(SlowViewer&)> leave;
    } cases[] = {
        {"closes its sending side", [](SlowViewer& v) { v.ShutDown(SD_SEND); }},
        // With the picture's bytes unread, the system ends the connection with a reset.
        {"closes", [](SlowViewer& v) { v.Close(); }},
        {"resets", [](SlowViewer& v) { v.reset(); }},
    };
    startListeningHost();
    const HWND window = addNoiseWindow(RECT{0, 0, 800, 600});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SlowViewer viewer;
        ASSERT_TRUE(viewer.connectWithSmallWindow(listeningPort()));
        ASSERT_TRUE(hostConnected());
        keepHostBufferSmall();
        ASSERT_TRUE(viewer.sendAll(hosttest::bytesOf(hosttest::imageRequest(window, 800, 600, 16, 0, RECT{0, 0, 800, 600}))));

        // About forty chunks: most of them wait in the host behind the viewer's small window.
        const CTcpSockStream* stream = manager().activeStream;
        ASSERT_TRUE(runLoopUntil([&] { return stream->sendRing.size() > 0; }));
        runLoopFor(50);
        ASSERT_GT(stream->sendRing.size(), 0) << "the picture is still on its way";
        const Bytes start = viewer.readNow(CHUNK_BYTES_OFFSET);
        ASSERT_EQ(start.size(), CHUNK_BYTES_OFFSET);
        EXPECT_EQ(headerOf(start).command, CMD_IMAGE);

        c.leave(viewer);
        expectConnectionFreed();
        expectNextViewerGetsAPicture(window);
        ASSERT_TRUE(runLoopUntil([] { return CTcpCom::instance()->comState == COM_IDLE; }));
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(HostFaults, AViewerResettingWithKeysDownLeavesNoKeyDownOnTheHost)
{
    startListeningHost();
    SlowViewer viewer;
    ASSERT_TRUE(viewer.connectWithSmallWindow(listeningPort()));
    ASSERT_TRUE(hostConnected());
    Bytes messages;
    for (const std::uint32_t key : {0x10u, 0x41u}) {   // Shift and A
        MessageHeader down = hosttest::message(CMD_NONE);
        down.keyMessage = KEYMSG_KEYDOWN;
        down.keyWParam = key;
        const Bytes bytes = hosttest::bytesOf(down);
        messages.insert(messages.end(), bytes.begin(), bytes.end());
    }
    ASSERT_TRUE(viewer.sendAll(messages));
    ASSERT_TRUE(runLoopUntil([&] { return com().heldKeys.size() == 2; }));

    sim->clearRecords();
    viewer.reset();
    expectConnectionFreed();
    EXPECT_TRUE(com().heldKeys.empty());
    std::vector<std::uint16_t> released;
    for (const desk::INPUT& i : sim->inputs())
        if (i.type == desk::INPUT_KEYBOARD && (i.ki.dwFlags & desk::KEYEVENTF_KEYUP))
            released.push_back(i.ki.wVk);
    std::sort(released.begin(), released.end());
    EXPECT_EQ(released, (std::vector<std::uint16_t>{0x10, 0x41})) << "a key stayed down on the host";
}

// Buttons the viewer pressed go up where the pointer is when the viewer leaves, or when it
// loses the focus (the message that releases its keys), as its keys do; once only.
TEST_F(HostFaults, AViewerLeavingOrLosingTheFocusWithButtonsDownLeavesNoButtonDownOnTheHost)
{
    startListeningHost();
    desk::SimWindow w;
    w.rect = RECT{100, 100, 500, 400};
    const HWND window = sim->addWindow(w);
    const auto mouseFlags = [&] {
        std::vector<DWORD> flags;
        for (const desk::INPUT& i : sim->inputs())
            if (i.type == desk::INPUT_MOUSE)
                flags.push_back(i.mi.dwFlags);
        return flags;
    };
    for (const bool leaves : {true, false}) {
        SCOPED_TRACE(leaves ? "the viewer leaves" : "the viewer loses the focus");
        SlowViewer viewer;
        ASSERT_TRUE(viewer.connectWithSmallWindow(listeningPort()));
        ASSERT_TRUE(hostConnected());
        sim->clearRecords();
        Bytes messages;
        for (const std::uint32_t action : {MOUSE_LDOWN, MOUSE_RDOWN}) {
            MessageHeader down = hosttest::message(CMD_NONE);
            down.hwnd = valueFromHandle(window);
            down.mouseAction = action;
            down.mouseX = 50;   // in the client area
            down.mouseY = 60;
            const Bytes bytes = hosttest::bytesOf(down);
            messages.insert(messages.end(), bytes.begin(), bytes.end());
        }
        ASSERT_TRUE(viewer.sendAll(messages));
        ASSERT_TRUE(runLoopUntil([&] { return mouseFlags().size() == 2; }));

        sim->clearRecords();
        if (leaves) {
            viewer.reset();
            expectConnectionFreed();
        } else {
            ASSERT_TRUE(viewer.sendAll(hosttest::bytesOf(hosttest::message(CMD_RELEASE_KEYS))));
            ASSERT_TRUE(runLoopUntil([&] { return mouseFlags().size() >= 2; }));
        }
        // Both go up where the pointer is: the records carry no move.
        EXPECT_EQ(mouseFlags(), (std::vector<DWORD>{desk::MOUSEEVENTF_LEFTUP, desk::MOUSEEVENTF_RIGHTUP}))
            << "a button stayed down on the host";
        if (!leaves) {
            viewer.Close();
            expectConnectionFreed();
            EXPECT_EQ(mouseFlags().size(), 2u) << "released twice";
        }
    }
}

TEST_F(HostFaults, AViewerThatAsksButNeverReadsLeavesTheHostServingItsWindowAndIsFreedWhenItGoes)
{
    startListeningHost();
    const HWND window = addNoiseWindow(RECT{0, 0, 800, 600});
    SlowViewer viewer;
    ASSERT_TRUE(viewer.connectWithSmallWindow(listeningPort()));
    ASSERT_TRUE(hostConnected());
    keepHostBufferSmall();
    const CTcpSockStream* stream = manager().activeStream;

    // Whole pictures asked for again and again, each about forty chunks, none read: the send
    // ring fills, and every further request finds no room.
    LoopWatch watch;
    const Bytes request = hosttest::bytesOf(hosttest::imageRequest(window, 800, 600, 16, 0, RECT{0, 0, 800, 600}));
    Bytes burst;
    for (int i = 0; i < 40; ++i)
        burst.insert(burst.end(), request.begin(), request.end());
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(viewer.sendAll(burst));
        runLoopFor(30);
    }
    ASSERT_TRUE(runLoopUntil([&] { return stream->sendRing.freeSlots() == 0; })) << "the send ring never filled";

    // The host's own window goes on following the desktop.
    const HWND late = addNoiseWindow(RECT{10, 10, 110, 110}, u"late");
    EXPECT_TRUE(runLoopUntil([&] { return listedByTheHost(late); }, 3000));
    runLoopFor(200);
    EXPECT_LT(watch.longestPauseMs(), kViewerTimeoutMs) << "the host's message loop stalled";
    EXPECT_EQ(manager().comState, COM_CONNECTED);

    viewer.reset();
    expectConnectionFreed();
    expectNextViewerGetsAPicture(window);
    EXPECT_LT(watch.longestPauseMs(), kViewerTimeoutMs);
}

TEST_F(HostFaults, ManyRequestsAtOnceForAWindowThatWillNotComeForwardDoNotHoldUpTheHost)
{
    // A window manager that will not bring the window forward: each request waits for it.
    auto backend = std::make_unique<hosttest::OrderRecordingDesktop>();
    hosttest::OrderRecordingDesktop& desktop = *backend;
    desktop.refuseForeground = true;
    desktop.sim.addProcess(kEditorProcess, desk::SimProcess{u"editor", u"/usr/bin/editor"});
    desk::SimWindow w;
    w.title = u"stubborn";
    w.processId = kEditorProcess;
    w.rect = RECT{100, 100, 300, 250};
    const HWND target = desktop.sim.addWindow(w);
    struct Restore {
        std::unique_ptr<desk::DesktopBackend> previous;
        ~Restore() { desk::SetDesktopBackend(std::move(previous)); }
    } restore{desk::SetDesktopBackend(std::move(backend))};
    startListeningHost();
    hvtest::PeerSocket viewer;
    ASSERT_TRUE(viewer.connectTo(listeningPort()));
    ASSERT_TRUE(hostConnected());

    // Thirty requests in one go, as a viewer that has lost count of its requests sends them:
    // carried out one after the other, they would keep the loop waiting for three seconds.
    LoopWatch watch;
    const Bytes request = hosttest::bytesOf(hosttest::imageRequest(target, 40, 30, 16, 0, w.rect));
    Bytes burst;
    for (int i = 0; i < 30; ++i)
        burst.insert(burst.end(), request.begin(), request.end());
    ASSERT_TRUE(viewer.sendAll(burst));
    std::vector<Bytes> replies;
    EXPECT_TRUE(runLoopUntil(
        [&] {
            for (Bytes& m : hosttest::splitMessages(viewer.received))
                replies.push_back(std::move(m));
            return replies.size() >= 30;
        },
        15000));
    runLoopFor(50);
    EXPECT_EQ(replies.size(), 30u) << "each request is answered once";
    EXPECT_LT(watch.longestPauseMs(), kViewerTimeoutMs) << "the host's message loop stalled";
    host->DestroyWindow();
    host.reset();
}

namespace {

enum class Answer {
    Nothing,      // no reply
    Status,       // one reply without picture, of the given status
    Picture,      // a whole picture
    WindowList,   // the window list
};

// A message of exactly these bytes: a header-only request, then its length fields and payload
// set as given (the payload is junk).
Bytes rawMessage(MessageHeader header, std::uint32_t headerSize, std::uint32_t dataSize, std::size_t bytesOnWire)
{
    header.headerSize = headerSize;
    header.dataSize = dataSize;
    Bytes bytes(std::max<std::size_t>(bytesOnWire, HEADER_SIZE), 0xA5);
    std::memcpy(bytes.data(), &header, HEADER_SIZE);
    bytes.resize(bytesOnWire);
    return bytes;
}

} // namespace

TEST_F(HostFaults, RequestsNoViewerShouldSendAreAnsweredOrDroppedAndTheNextGoodOneIsServed)
{
    startListeningHost();
    desk::SimWindow w;
    w.title = u"target";
    w.processId = kEditorProcess;
    w.rect = RECT{100, 100, 300, 250};
    const HWND target = sim->addWindow(w);
    sim->setForeground(target);
    const RECT known = w.rect;
    // Any sides: the row length is worked out in 64 bits and kept in its low 32.
    const auto request = [&](std::int32_t width, std::int32_t height, std::uint16_t bits = 16) {
        MessageHeader m = hosttest::imageRequest(target, 1, 1, bits, 0, known);
        m.bitmap.bmWidth = width;
        m.bitmap.bmHeight = height;
        m.bitmap.bmWidthBytes = static_cast<std::int32_t>(std::int64_t{width} * bits / 8);
        return m;
    };
    const auto withHandle = [&](std::uint32_t hwnd) {
        MessageHeader m = request(100, 75);
        m.hwnd = hwnd;
        return m;
    };
    const auto withCommand = [](std::uint32_t command) { return hosttest::message(command); };
    const auto withMouse = [&](std::uint32_t action, std::int32_t x, std::int32_t y) {
        MessageHeader m = hosttest::message(CMD_NONE);
        m.hwnd = valueFromHandle(target);
        m.mouseAction = action;
        m.mouseX = x;
        m.mouseY = y;
        return m;
    };
    const auto withKey = [](std::uint32_t message, std::uint32_t key) {
        MessageHeader m = hosttest::message(CMD_NONE);
        m.keyMessage = message;
        m.keyWParam = key;
        m.keyLParam = 0xFFFFFFFF;
        return m;
    };
    MessageHeader followUp = request(100, 75);
    followUp.frameToken = 0x80000005;
    MessageHeader oddRows = request(100, 75);
    oddRows.bitmap.bmWidthBytes = -1;
    oddRows.bitmap.bmPlanes = 0;
    MessageHeader anywhere = request(100, 75);
    anywhere.windowRect = RECT{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    MessageHeader desktopAnywhere = anywhere;
    desktopAnywhere.hwnd = valueFromHandle(desk::GetDesktopWindow());
    const auto bytes = [](const MessageHeader& m) { return hosttest::bytesOf(m); };

    const struct {
        const char* name;
        Bytes message;
        Answer answer;
        std::uint32_t status = 0;
    } cases[] = {
        // Asked for the first time, a follow-up gets a whole picture.
        {"a follow-up with no picture before", bytes(followUp), Answer::Picture},
        {"no width", bytes(request(0, 75)), Answer::Status, IMAGE_CAPTURE_FAILED},
        {"negative height", bytes(request(100, -75)), Answer::Status, IMAGE_CAPTURE_FAILED},
        {"the smallest sides", bytes(request(INT_MIN, INT_MIN)), Answer::Status, IMAGE_CAPTURE_FAILED},
        {"the largest sides", bytes(request(INT_MAX, INT_MAX)), Answer::Status, IMAGE_CAPTURE_FAILED},
        {"65536 x 65536", bytes(request(65536, 65536)), Answer::Status, IMAGE_CAPTURE_FAILED},
        {"no depth", bytes(request(100, 75, 0)), Answer::Status, IMAGE_CAPTURE_FAILED},
        {"1 bit", bytes(request(100, 75, 1)), Answer::Status, IMAGE_CAPTURE_FAILED},
        {"65535 bits", bytes(request(100, 75, 0xFFFF)), Answer::Status, IMAGE_CAPTURE_FAILED},
        // The host describes its pictures itself.
        {"rows that do not fit the width", bytes(oddRows), Answer::Picture},
        {"no handle", bytes(withHandle(0)), Answer::Status, IMAGE_NO_WINDOW},
        {"a handle of no window", bytes(withHandle(0xFFFFFFFF)), Answer::Status, IMAGE_NO_WINDOW},
        {"a window everywhere", bytes(anywhere), Answer::Status, IMAGE_SIZE_CHANGED},
        {"a desktop everywhere", bytes(desktopAnywhere), Answer::Status, IMAGE_SIZE_CHANGED},
        {"an unknown command", bytes(withCommand(6)), Answer::Nothing},
        {"the largest command", bytes(withCommand(0xFFFFFFFF)), Answer::Nothing},
        {"a reply sent to the host", bytes(withCommand(CMD_IMAGE)), Answer::Nothing},
        {"an unknown mouse action", bytes(withMouse(0xFFFFFFFF, 10, 10)), Answer::Nothing},
        {"a press far off the screen", bytes(withMouse(MOUSE_LDOWN, INT_MIN, INT_MAX)), Answer::Nothing},
        {"its release", bytes(withMouse(MOUSE_LUP, INT_MAX, INT_MIN)), Answer::Nothing},
        {"a wheel turned to the end", bytes([&] {
             MessageHeader m = withMouse(MOUSE_WHEEL, 10, 10);
             m.wheelDelta = INT_MIN;
             return m;
         }()),
         Answer::Nothing},
        {"key 0", bytes(withKey(KEYMSG_KEYDOWN, 0)), Answer::Nothing},
        {"key 2^32 - 1", bytes(withKey(KEYMSG_KEYDOWN, 0xFFFFFFFF)), Answer::Nothing},
        {"an unknown key message", bytes(withKey(0xFFFFFFFF, 0x41)), Answer::Nothing},
        // Lengths: the message is skipped whole, and the next one is framed where it starts.
        {"a header of 1000 bytes", rawMessage(withCommand(6), 1000, 0, 1000), Answer::Nothing},
        {"a header of 0 bytes", rawMessage(withCommand(6), 0, HEADER_SIZE, HEADER_SIZE), Answer::Nothing},
        {"lengths that wrap to 140", rawMessage(withCommand(6), 0xFFFFFFFF, HEADER_SIZE + 1, HEADER_SIZE),
         Answer::Nothing},
        {"a list request with a payload", rawMessage(withCommand(CMD_GET_WINDOW_LIST), HEADER_SIZE, 500, HEADER_SIZE + 500),
         Answer::WindowList},
        // Too long for a queue slot: taken off the wire and refused.
        {"a list request of 40000 bytes",
         rawMessage(withCommand(CMD_GET_WINDOW_LIST), HEADER_SIZE, 40000, HEADER_SIZE + 40000), Answer::Nothing},
    };

    hvtest::PeerSocket viewer;
    ASSERT_TRUE(viewer.connectTo(listeningPort()));
    ASSERT_TRUE(hostConnected());
    // The good request behind each case: a picture of a size no case asks for.
    const Bytes good = bytes(request(50, 40));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes both = c.message;
        both.insert(both.end(), good.begin(), good.end());
        ASSERT_TRUE(viewer.sendAll(both));
        std::vector<Bytes> replies;
        const auto answeredGood = [&] {
            for (Bytes& m : hosttest::splitMessages(viewer.received))
                replies.push_back(std::move(m));
            const auto first = std::find_if(replies.begin(), replies.end(),
                                            [](const Bytes& m) { return headerOf(m).bitmap.bmWidth == 50; });
            return first != replies.end() && !hosttest::decodeReply({first, replies.end()}).empty();
        };
        ASSERT_TRUE(runLoopUntil(answeredGood)) << "the good request was not answered";
        // Nothing more comes after it.
        runLoopFor(60);
        ASSERT_TRUE(answeredGood());
        const std::vector<Bytes> answer(replies.begin(),
                                        std::find_if(replies.begin(), replies.end(),
                                                     [](const Bytes& m) { return headerOf(m).bitmap.bmWidth == 50; }));
        switch (c.answer) {
        case Answer::Nothing:
            EXPECT_TRUE(answer.empty()) << answer.size() << " replies";
            break;
        case Answer::Status:
            ASSERT_EQ(answer.size(), 1u);
            EXPECT_EQ(answer[0].size(), HEADER_SIZE);
            EXPECT_EQ(headerOf(answer[0]).command, CMD_IMAGE);
            EXPECT_EQ(headerOf(answer[0]).imageStatus, c.status);
            break;
        case Answer::Picture:
            EXPECT_FALSE(hosttest::decodeReply(answer).empty()) << answer.size() << " messages, no whole picture";
            break;
        case Answer::WindowList:
            ASSERT_EQ(answer.size(), 1u);
            EXPECT_EQ(headerOf(answer[0]).command, CMD_WINDOW_LIST);
            EXPECT_FALSE(readWindowListMessage(answer[0].data(), answer[0].size()).empty());
            break;
        }
    }
    EXPECT_EQ(manager().comState, COM_CONNECTED);
    EXPECT_TRUE(com().heldKeys.empty()) << "keys outside the keyboard are not held";
}

TEST_F(HostFaults, LengthsThatCannotBeFramedEndTheConnectionAndTheNextViewerIsServed)
{
    startListeningHost();
    desk::SimWindow w;
    w.title = u"target";
    w.processId = kEditorProcess;
    w.rect = RECT{100, 100, 300, 250};
    const HWND target = sim->addWindow(w);
    const MessageHeader list = hosttest::message(CMD_GET_WINDOW_LIST);
    const struct {
        const char* name;
        Bytes message;
    } cases[] = {
        {"shorter than a header", rawMessage(list, 100, 0, HEADER_SIZE)},
        {"lengths that wrap below a header", rawMessage(list, 0xFFFFFFFF, 100, HEADER_SIZE)},
        {"longer than the receive buffer", rawMessage(list, HEADER_SIZE, 0x7FFFFFFF, HEADER_SIZE)},
        {"the longest", rawMessage(list, 0xFFFFFFFF, 0xFFFFFF00, HEADER_SIZE)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            hvtest::PeerSocket viewer;
            ASSERT_TRUE(viewer.connectTo(listeningPort()));
            ASSERT_TRUE(hostConnected());
            ASSERT_TRUE(viewer.sendAll(c.message));
            expectConnectionFreed();
            EXPECT_TRUE(runLoopUntil([&] { return viewer.closeError >= 0; }, kViewerTimeoutMs))
                << "the viewer was not told";
            EXPECT_TRUE(hosttest::splitMessages(viewer.received).empty());
        }
        expectNextViewerGetsAPicture(target);
        ASSERT_TRUE(runLoopUntil([] { return CTcpCom::instance()->comState == COM_IDLE; }));
    }
}

TEST_F(HostFaults, ADamagedIniFileGivesTheDefaultsOrWhatItsReadableLinesSay)
{
    std::string junk;
    std::mt19937 random(11);
    for (int i = 0; i < 70000; ++i)
        junk.push_back(static_cast<char>(random()));
    // The cases that listen do so on a free port.
    const UINT free = hvtest::freeLoopbackPort();
    const std::string port = std::to_string(free);
    const auto freePort = static_cast<std::uint16_t>(free);
    const struct {
        const char* name;
        std::string text;   // the file's bytes
        bool directory;     // a folder stands where the file should be
        std::uint16_t port;
        int localOnly;
        int listens;
    } cases[] = {
        {"binary junk", junk, false, 54000, 1, 0},
        {"junk before the section", junk + "\n[SYSTEM]\nLISTENPORT=" + port + "\nLOCALONLY=1\nBCON=1\n", false, freePort,
         1, 1},
        {"a very long line", "[SYSTEM]\nNOTE=" + std::string(200000, 'x') + "\nLISTENPORT=1234\n", false, 1234, 1, 0},
        {"keys past the first MiB", "[SYSTEM]\nNOTE=" + std::string(1100000, 'x') + "\nLISTENPORT=1234\nBCON=1\n",
         false, 54000, 1, 0},
        {"no '='", "[SYSTEM]\nLISTENPORT 1234\nLOCALONLY\nBCON:1\n", false, 54000, 1, 0},
        {"no section", "LISTENPORT=1234\nLOCALONLY=0\nBCON=1\n", false, 54000, 1, 0},
        {"another section", "[OTHER]\nLISTENPORT=1234\nLOCALONLY=0\nBCON=1\n", false, 54000, 1, 0},
        // Numbers keep their low 32 bits (the port its low 16); a number beyond 32 bits reads
        // as 0 (4294967297 would otherwise be 1), and a number that only wraps to 0 does not
        // open the connection to other machines.
        {"huge numbers", "[SYSTEM]\nLISTENPORT=99999999999999999999\nLOCALONLY=4294967296\nBCON=4294967297\n", false,
         54000, 1, 0},
        {"negative numbers", "[SYSTEM]\nLISTENPORT=-1\nLOCALONLY=-1\nBCON=-1\n", false, 65535, 1, 0},
        // Words where numbers belong: a port that reads as 0 keeps the default, the
        // connection stays local whatever word stands there, and the host does not listen at
        // start.
        {"words", "[SYSTEM]\nLISTENPORT=port\nLOCALONLY=yes\nBCON=on\n", false, 54000, 1, 0},
        {"other words", "[SYSTEM]\nLISTENPORT=" + port + "\nLOCALONLY=false\nBCON=1\n", false, freePort, 1, 1},
        {"a zero that says so", "[SYSTEM]\nLISTENPORT=" + port + "\nLOCALONLY= 0 \nBCON=1\n", false, freePort, 0, 1},
        {"a port of 0", "[SYSTEM]\nLISTENPORT=0\n", false, 54000, 1, 0},
        {"a port whose low 16 bits are 0", "[SYSTEM]\nLISTENPORT=65536\n", false, 54000, 1, 0},
        {"a folder where the file should be", "", true, 54000, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / HOST_INI_FILE_NAME);
        if (c.directory)
            fs::create_directories(dir / HOST_INI_FILE_NAME);
        else
            writeIni(c.text);
        startHost();
        EXPECT_EQ(com().listenPort, c.port);
        EXPECT_EQ(com().localOnly, c.localOnly);
        EXPECT_EQ(com().waitForConnection, c.listens);
        EXPECT_EQ(label(IDC_PORT_TEXT), std::to_string(c.port));
        EXPECT_EQ(manager().comState, c.listens ? COM_WAITING : COM_IDLE);
        if (c.listens) {
            std::string address;
            UINT port = 0;
            manager().listenStream.GetSockName(address, port);
            EXPECT_EQ(address, c.localOnly ? "127.0.0.1" : "0.0.0.0");
        }
        host->DestroyWindow();
        host.reset();
        CTcpCom::destroyInstance();
    }
    EXPECT_TRUE(boxes.empty());
}
