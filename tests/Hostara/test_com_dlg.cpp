// The host's communication controller inside the whole host window on the simulated desktop,
// with a viewer over loopback: the INI settings, the wait-for-connection toggle and the
// settings refusal, the state labels and the minimising on a connection, and the dispatch of
// what the viewer sends (order, key-only messages, ignored mouse codes, held image requests),
// requests of a viewer that keeps several pictures asked for, and pictures larger than the
// send ring.
#include "Hostara/ComDlg.h"
#include "common/wire/ClipboardMessages.h"
#include "Hostara/ComPropatyDlg.h"
#include "Hostara/HostaraDlg.h"
#include "Hostara/HostaraTemplates.h"
#include "Hostara/InfoLine.h"
#include "common/app/Startup.h"
#include "common/net/TcpCom.h"
#include "common/wire/ExtensionBlock.h"
#include "platform/ui/Button.h"
#include "platform/ui/MainWindow.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "tests/Hostara/HostTestSupport.h"
#include "tests/Hostara/OrderRecordingDesktop.h"
#include "tests/support/EventLoop.h"
#include "tests/support/LoopbackSockets.h"
#include "tests/support/ProgramSandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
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

// The host's main window, counting the minimise commands it receives.
class TestHost : public CHostaraDlg {
public:
    int minimiseCommands = 0;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_MINIMIZE)
            ++minimiseCommands;
        return CHostaraDlg::WindowProc(message, wParam, lParam);
    }
};

class HostController : public testing::Test, protected hvtest::ProgramSandbox {
protected:
    void SetUp() override
    {
        open("hostara-test", hostaraResources());
        auto backend = std::make_unique<hosttest::OrderRecordingDesktop>();
        desktop = backend.get();
        previousBackend = desk::SetDesktopBackend(std::move(backend));
    }
    void TearDown() override
    {
        viewer.Close();
        if (host)
            host->DestroyWindow();
        host.reset();
        SetMainWindow(nullptr);
        desk::SetDesktopBackend(std::move(previousBackend));
        close();
    }

    void writeIni(const std::string& text) { std::ofstream(dir / HOST_INI_FILE_NAME) << text; }
    std::string readIni()
    {
        std::ifstream in(dir / HOST_INI_FILE_NAME);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void startHost()
    {
        host = std::make_unique<TestHost>();
        ASSERT_TRUE(host->Create(IDD_HOSTARA_DIALOG, nullptr));
        SetMainWindow(host.get());
        host->ShowWindow(SW_SHOW);
    }
    CComDlg& com() { return host->controlDlg.comDlg; }
    std::string label(int id) { return com().GetDlgItem(id)->GetWindowText(); }
    int toggleState() { return static_cast<CButton*>(com().GetDlgItem(IDC_WAIT_CONNECT))->GetCheck(); }
    void click(int id) { com().GetDlgItem(id)->SendMessage(BM_CLICK); }

    static UINT listeningPort() { return hosttest::listeningPort(); }

    // A host listening on a free port, and a viewer connected to it.
    void connectViewer()
    {
        writeIni("[SYSTEM]\nLISTENPORT=" + std::to_string(hvtest::freeLoopbackPort()) + "\nBCON=1\n");
        startHost();
        ASSERT_EQ(CTcpCom::instance()->comState, COM_WAITING);
        ASSERT_TRUE(viewer.connectTo(listeningPort()));
        ASSERT_TRUE(runLoopUntil([] { return CTcpCom::instance()->comState == COM_CONNECTED; }));
    }

    void send(std::initializer_list<MessageHeader> messages)
    {
        Bytes all;
        for (const MessageHeader& m : messages) {
            const Bytes bytes = hosttest::bytesOf(m);
            all.insert(all.end(), bytes.begin(), bytes.end());
        }
        ASSERT_TRUE(viewer.sendAll(all));
    }

    // The replies received so far, whole messages only.
    std::vector<Bytes> replies()
    {
        std::vector<Bytes> taken = hosttest::splitMessages(viewer.received);
        received.insert(received.end(), taken.begin(), taken.end());
        return received;
    }
    bool waitForReplies(std::size_t count, int timeoutMs = 3000)
    {
        return runLoopUntil([&] { return replies().size() >= count; }, timeoutMs);
    }

    desk::SimDesktop& sim() { return desktop->sim; }
    HWND addWindow(RECT rect)
    {
        desk::SimWindow w;
        w.title = u"target";
        w.rect = rect;
        return sim().addWindow(w);
    }
    std::vector<desk::INPUT> keyInputs()
    {
        std::vector<desk::INPUT> keys;
        for (const desk::INPUT& i : sim().inputs())
            if (i.type == desk::INPUT_KEYBOARD)
                keys.push_back(i);
        return keys;
    }

    hosttest::OrderRecordingDesktop* desktop = nullptr;
    std::unique_ptr<desk::DesktopBackend> previousBackend;
    std::unique_ptr<TestHost> host;
    hvtest::PeerSocket viewer;
    std::vector<Bytes> received;
};

MessageHeader keyMessage(std::uint32_t message, std::uint32_t virtualKey)
{
    MessageHeader m = hosttest::message(CMD_NONE);
    m.keyMessage = message;
    m.keyWParam = virtualKey;
    return m;
}

} // namespace

TEST_F(HostController, SettingsComeFromTheIniFileAndDefaultsWithoutOne)
{
    struct Case {
        const char* ini;   // nullptr: no file
        std::uint16_t port;
        int localOnly;
        const char* portLabel;
    };
    const Case cases[] = {
        {nullptr, 54000, 1, "54000"},
        {"[SYSTEM]\nLISTENPORT=70000\nLOCALONLY=0\nBCON=0\n", 4464, 0, "4464"},
        {"[system]\nlistenport=1234\nLOCALONLY=7\n", 1234, 1, "1234"},
        // A port that reads as 0 is no port: the default stays.
        {"[SYSTEM]\nLISTENPORT=abc\nLOCALONLY=\n", 54000, 1, "54000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini ? c.ini : "no file");
        fs::remove(dir / HOST_INI_FILE_NAME);
        if (c.ini)
            writeIni(c.ini);
        startHost();
        EXPECT_EQ(com().listenPort, c.port);
        EXPECT_EQ(com().localOnly, c.localOnly);
        EXPECT_EQ(com().waitForConnection, 0);
        EXPECT_EQ(label(IDC_PORT_TEXT), c.portLabel);
        EXPECT_EQ(label(IDC_STATE_TEXT), STATE_NOT_CONNECTED_TEXT);
        EXPECT_EQ(CTcpCom::instance()->comState, COM_IDLE);
        host->DestroyWindow();
        host.reset();
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(HostController, TheToggleListensAndStopsAndWritesAllThreeKeys)
{
    const std::string port = std::to_string(hvtest::freeLoopbackPort());
    writeIni("[SYSTEM]\nLISTENPORT=" + port + "\nLOCALONLY=1\n");
    startHost();
    click(IDC_WAIT_CONNECT);
    EXPECT_EQ(CTcpCom::instance()->comState, COM_WAITING);
    EXPECT_EQ(label(IDC_STATE_TEXT), STATE_ONLINE_TEXT);
    EXPECT_EQ(label(IDC_PEER_TEXT), "");
    EXPECT_EQ(readIni(), "[SYSTEM]\nLISTENPORT=" + port + "\nLOCALONLY=1\nBCON=1\n");

    // The settings cannot be changed while waiting.
    click(IDC_SETTINGS);
    EXPECT_EQ(boxes, std::vector<std::string>{SETTINGS_WHILE_WAITING_TEXT});

    click(IDC_WAIT_CONNECT);
    EXPECT_EQ(CTcpCom::instance()->comState, COM_IDLE);
    EXPECT_EQ(label(IDC_STATE_TEXT), STATE_OFFLINE_TEXT);
    EXPECT_EQ(readIni(), "[SYSTEM]\nLISTENPORT=" + port + "\nLOCALONLY=1\nBCON=0\n");
}

TEST_F(HostController, AListenThatFailsPopsTheToggleUpAndSaysWhy)
{
    hvtest::AcceptingSocket other;
    const UINT taken = other.listenOnLoopback();
    writeIni("[SYSTEM]\nLISTENPORT=" + std::to_string(taken) + "\nLOCALONLY=1\nBCON=1\n");
    startHost();
    EXPECT_EQ(CTcpCom::instance()->comState, COM_IDLE);
    EXPECT_EQ(toggleState(), BST_UNCHECKED);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], listenFailedText(static_cast<std::uint16_t>(taken), WSAEADDRINUSE));
    EXPECT_NE(readIni().find("BCON=1"), std::string::npos) << "start-up leaves the file as it was";

    click(IDC_WAIT_CONNECT);
    EXPECT_EQ(toggleState(), BST_UNCHECKED);
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_NE(readIni().find("BCON=0"), std::string::npos);
}

TEST_F(HostController, TheSettingsDialogKeepsThePortWithinRange)
{
    SetResources(&hostaraResources());
    CComPropatyDlg settings;
    settings.port = 4464;
    settings.localOnly = 1;
    ASSERT_TRUE(settings.Create(IDD_COM_PROPERTY, nullptr));
    EXPECT_EQ(settings.GetDlgItem(IDC_PORT_EDIT)->GetWindowText(), "4464");
    EXPECT_EQ(static_cast<CButton*>(settings.GetDlgItem(IDC_LOCAL_ONLY))->GetCheck(), BST_CHECKED);
    settings.GetDlgItem(IDC_PORT_EDIT)->SetWindowText("65536");
    static_cast<CButton*>(settings.GetDlgItem(IDC_LOCAL_ONLY))->SetCheck(BST_UNCHECKED);
    settings.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(settings.port, 65535);
    EXPECT_EQ(settings.localOnly, 0);
    settings.DestroyWindow();
}

TEST_F(HostController, AConnectionShowsThePeerAndMinimisesTheMainWindowOnce)
{
    connectViewer();
    EXPECT_EQ(label(IDC_STATE_TEXT), STATE_ONLINE_TEXT);
    EXPECT_EQ(label(IDC_PEER_TEXT), "127.0.0.1");
    ASSERT_TRUE(runLoopUntil([&] { return host->minimiseCommands == 1; }));
    ASSERT_TRUE(runLoopUntil([&] { return host->IsIconic(); }));

    // The viewer leaves: the label reads OFFLINE although the host still listens.
    viewer.Close();
    ASSERT_TRUE(runLoopUntil([] { return CTcpCom::instance()->comState == COM_IDLE; }));
    EXPECT_EQ(label(IDC_STATE_TEXT), STATE_OFFLINE_TEXT);
    EXPECT_EQ(label(IDC_PEER_TEXT), "");

    // A viewer connecting to the minimised host minimises nothing more.
    hvtest::PeerSocket second;
    ASSERT_TRUE(second.connectTo(listeningPort()));
    ASSERT_TRUE(runLoopUntil([] { return CTcpCom::instance()->comState == COM_CONNECTED; }));
    runLoopFor(50);
    EXPECT_EQ(host->minimiseCommands, 1);
    second.Close();
}

TEST_F(HostController, AnImageRequestCarryingAClickIsAnsweredFirstAndThenClicks)
{
    const HWND target = addWindow(RECT{100, 100, 300, 250});
    connectViewer();
    desktop->events.clear();
    MessageHeader request = hosttest::imageRequest(target, 100, 75, 16, 0, RECT{100, 100, 300, 250});
    request.mouseAction = MOUSE_LDOWN;
    request.mouseX = 50;
    request.mouseY = 60;
    send({request});
    ASSERT_TRUE(waitForReplies(1));

    EXPECT_EQ(headerOf(replies()[0]).imageStatus, IMAGE_OK);
    ASSERT_FALSE(desktop->events.empty());
    EXPECT_EQ(desktop->events.front(), "capture");
    EXPECT_EQ(desktop->events.back(), "input");
    EXPECT_EQ(sim().foregroundWindow(), target) << "brought to the foreground first";
    ASSERT_FALSE(sim().inputs().empty());
    EXPECT_EQ(sim().inputs().back().mi.dwFlags & desk::MOUSEEVENTF_LEFTDOWN, desk::MOUSEEVENTF_LEFTDOWN);
    EXPECT_EQ(infoText().rfind(messageSummary(request), 0), 0u) << "the summary, then the report";
    EXPECT_NE(infoText().find("Complerss="), std::string::npos);
}

TEST_F(HostController, KeysAreInjectedWhateverTheCommandAndUnknownMouseCodesAreIgnored)
{
    const HWND target = addWindow(RECT{100, 100, 300, 250});
    connectViewer();
    sim().clearRecords();
    std::vector<MessageHeader> ignored;
    for (std::uint32_t action : {4u, 7u, 8u, 9u, 10u, 12u}) {
        MessageHeader m = hosttest::message(CMD_NONE);
        m.hwnd = valueFromHandle(target);
        m.mouseAction = action;
        m.mouseX = m.mouseY = 40;
        send({m});
    }
    const MessageHeader keyDown = keyMessage(KEYMSG_KEYDOWN, 0x41);
    send({keyDown, keyMessage(KEYMSG_KEYUP, 0x41)});
    ASSERT_TRUE(runLoopUntil([&] { return keyInputs().size() == 2; }));

    EXPECT_EQ(sim().inputs().size(), 2u) << "the ignored mouse codes injected nothing";
    EXPECT_TRUE(sim().cursorMoves().empty());
    EXPECT_EQ(keyInputs()[0].ki.wVk, 0x41);
    EXPECT_EQ(keyInputs()[0].ki.dwFlags & desk::KEYEVENTF_KEYUP, 0u);
    EXPECT_EQ(keyInputs()[1].ki.dwFlags & desk::KEYEVENTF_KEYUP, desk::KEYEVENTF_KEYUP);
    EXPECT_TRUE(com().heldKeys.empty());
    EXPECT_NE(infoText().find("Command=0, "), std::string::npos);
    runLoopFor(50);
    EXPECT_TRUE(replies().empty()) << "input alone is not answered";
}

TEST_F(HostController, MessagesThatArriveTogetherAreHandledInOrderInOneGo)
{
    connectViewer();
    send({hosttest::message(CMD_GET_WINDOW_LIST), keyMessage(KEYMSG_KEYDOWN, 0x42), hosttest::message(CMD_RELEASE_KEYS)});
    ASSERT_TRUE(waitForReplies(1));
    EXPECT_EQ(headerOf(replies()[0]).command, CMD_WINDOW_LIST);
    ASSERT_EQ(keyInputs().size(), 2u) << "pressed, then released by the release command";
    EXPECT_EQ(keyInputs()[1].ki.dwFlags & desk::KEYEVENTF_KEYUP, desk::KEYEVENTF_KEYUP);
    EXPECT_EQ(infoText(), messageSummary(hosttest::message(CMD_RELEASE_KEYS)));
}

TEST_F(HostController, AFollowUpForAnUnchangedWindowWaitsForAChangeWhileInputGoesOn)
{
    const RECT rect{100, 100, 300, 250};
    const HWND target = addWindow(rect);
    sim().setForeground(target);
    connectViewer();
    send({hosttest::imageRequest(target, 100, 75, 16, 0, rect)});
    ASSERT_TRUE(waitForReplies(1));
    const std::size_t wholeMessages = replies().size();

    // Nothing changes: the follow-up is held, the key behind it goes through at once, and
    // the unchanged reply comes after the wait.
    const MessageHeader followUp = hosttest::imageRequest(target, 100, 75, 16, 0x80000001, rect);
    send({followUp, keyMessage(KEYMSG_KEYDOWN, 0x43)});
    ASSERT_TRUE(runLoopUntil([&] { return !keyInputs().empty(); }));
    EXPECT_TRUE(com().imageRequestHeld());
    ASSERT_TRUE(waitForReplies(wholeMessages + 1));
    const MessageHeader unchanged = headerOf(replies().back());
    EXPECT_EQ(unchanged.subCommand, 1u);
    EXPECT_EQ(unchanged.imageStatus, IMAGE_OK);
    EXPECT_EQ(unchanged.frameToken, followUp.frameToken);
    EXPECT_EQ(unchanged.dataSize, 0u);

    // The window changes while the next follow-up waits: it is captured and answered then.
    const MessageHeader next = hosttest::imageRequest(target, 100, 75, 16, 0x80000002, rect);
    send({next});
    ASSERT_TRUE(runLoopUntil([&] { return com().imageRequestHeld(); }));
    sim().window(target)->fill = 0x00FF0000;
    sim().touch(target);
    ASSERT_TRUE(waitForReplies(wholeMessages + 2));
    const MessageHeader difference = headerOf(replies().back());
    EXPECT_EQ(difference.subCommand, 0u);
    EXPECT_EQ(difference.frameToken, next.frameToken);
    EXPECT_GT(difference.dataSize, CHUNK_DESCRIPTOR_SIZE);
    EXPECT_FALSE(com().imageRequestHeld());
}

namespace {

// A request as a viewer that keeps several pictures asked for sends it.
MessageHeader offering(MessageHeader m, std::uint32_t serial)
{
    setExtension(m, ExtensionBlock{EXTENSION_MAGIC, FEATURE_PICTURES_IN_FLIGHT, serial, 0, {}});
    return m;
}

// The serial and features a reply carries; 0 and 0 without a block.
std::pair<std::uint32_t, std::uint32_t> blockOf(const Bytes& reply)
{
    const ExtensionBlock block = extensionOf(headerOf(reply));
    EXPECT_EQ(block.magic, EXTENSION_MAGIC);
    return {block.serial, block.features};
}

// The replies after the first `from`, each as serial and status (a picture's chunks once).
std::vector<std::pair<std::uint32_t, std::uint32_t>> answersAfter(const std::vector<Bytes>& replies, std::size_t from)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> answers;
    for (std::size_t i = from; i < replies.size(); ++i) {
        PictureChunk chunk{};
        const bool picture = readPictureChunk(replies[i].data(), replies[i].size(), chunk) == ChunkCheck::Valid;
        if (picture && chunk.descriptor.chunkOffset != 0)
            continue;
        answers.emplace_back(blockOf(replies[i]).first, picture ? 100 : headerOf(replies[i]).imageStatus);
    }
    return answers;
}

} // namespace

// A viewer that keeps several requests outstanding: they wait while the link has no room and
// are answered in order as it has, a follow-up for an unchanged window held until the window
// changes (and the link has room again) or the hold ends; every answer carries its request's
// serial, the window list serial 0.
TEST_F(HostController, PicturesInFlightAreAnsweredInOrderAsTheLinkHasRoom)
{
    const RECT rect{100, 100, 300, 250};
    const HWND target = addWindow(rect);
    sim().setForeground(target);
    connectViewer();
    LinkFigures link;
    link.queuedBytes = MIN_LINK_ROOM_BYTES + 1;
    com().readLinkFigures = [&] { return link; };

    send({offering(hosttest::message(CMD_GET_WINDOW_LIST), 0),
          offering(hosttest::imageRequest(target, 100, 75, 16, 0, rect), 1),
          offering(hosttest::imageRequest(target, 100, 75, 16, 0x80000001, rect), 2),
          offering(hosttest::imageRequest(target, 100, 75, 16, 0x80000002, rect), 3)});
    ASSERT_TRUE(waitForReplies(1));
    runLoopFor(60);
    ASSERT_EQ(replies().size(), 1u) << "only the window list: the link has no room";
    EXPECT_EQ(headerOf(replies()[0]).command, CMD_WINDOW_LIST);
    EXPECT_EQ(blockOf(replies()[0]), std::make_pair(0u, FEATURE_PICTURES_IN_FLIGHT));
    EXPECT_EQ(com().waitingImageRequests.size(), 3u);

    // Room up to the cap: the whole picture, then the follow-up is held (nothing changed).
    link.queuedBytes = MIN_LINK_ROOM_BYTES;
    ASSERT_TRUE(runLoopUntil([&] { return com().imageRequestHeld(); }));
    EXPECT_EQ(answersAfter(replies(), 1), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 100}}));
    const std::vector<Bytes> first = replies();
    EXPECT_FALSE(hosttest::decodeReply({first.begin() + 1, first.end()}).empty());

    // The window changes while the link is full: the answer waits for room.
    link.queuedBytes = 1 << 20;
    sim().window(target)->fill = 0x00FF0000;
    sim().touch(target);
    runLoopFor(150);
    EXPECT_EQ(answersAfter(replies(), 1).size(), 1u);
    link.queuedBytes = 0;
    // Then the difference, and after the hold the unchanged reply, in order.
    ASSERT_TRUE(runLoopUntil([&] { return answersAfter(replies(), 1).size() == 3; }));
    EXPECT_EQ(answersAfter(replies(), 1),
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 100}, {2, 100}, {3, IMAGE_OK}}));
    const MessageHeader last = headerOf(replies().back());
    EXPECT_EQ(last.subCommand, 1u);
    EXPECT_EQ(last.frameToken, 0x80000002u);
    EXPECT_TRUE(com().waitingImageRequests.empty());
}

// The view was resized while follow-ups for an unchanged window wait: the requests asked before
// are answered without their holds, so the picture at the new size comes at once, not after one
// hold per request in front of it (here a hold would last a minute).
TEST_F(HostController, ARequestForAnotherSizeIsNotKeptBehindTheHoldsOfTheOnesBefore)
{
    const RECT rect{100, 100, 300, 250};
    const HWND target = addWindow(rect);
    sim().setForeground(target);
    connectViewer();
    com().heldRequestMs = 60000;
    com().readLinkFigures = [] { return LinkFigures{}; };
    send({offering(hosttest::imageRequest(target, 100, 75, 16, 0, rect), 1)});
    ASSERT_TRUE(runLoopUntil([&] { return answersAfter(replies(), 0).size() == 1; }));
    send({offering(hosttest::imageRequest(target, 100, 75, 16, 0x80000000, rect), 2),
          offering(hosttest::imageRequest(target, 100, 75, 16, 0x80000000, rect), 3),
          offering(hosttest::imageRequest(target, 100, 75, 16, 0x80000000, rect), 4)});
    ASSERT_TRUE(runLoopUntil([&] { return com().imageRequestHeld(); }));
    send({offering(hosttest::imageRequest(target, 160, 120, 16, 0x80000000, rect), 5)});
    ASSERT_TRUE(runLoopUntil([&] { return answersAfter(replies(), 0).size() == 5; }))
        << "the new size waited behind the holds";
    EXPECT_EQ(answersAfter(replies(), 0),
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                  {1, 100}, {2, IMAGE_OK}, {3, IMAGE_OK}, {4, IMAGE_OK}, {5, 100}}));
}

// More requests than may wait: the one beyond is refused at once, the others answered in order.
TEST_F(HostController, ARequestBeyondTheWaitingOnesIsRefusedAtOnceAndTheRestAnsweredInOrder)
{
    const RECT rect{100, 100, 300, 250};
    const HWND target = addWindow(rect);
    sim().setForeground(target);
    connectViewer();
    LinkFigures link;
    link.queuedBytes = 1 << 20;
    com().readLinkFigures = [&] { return link; };
    const std::uint32_t count = CComDlg::MAX_WAITING_REQUESTS + 1;
    for (std::uint32_t serial = 1; serial <= count; ++serial)
        send({offering(hosttest::imageRequest(target, 20, 15, 16, 0, rect), serial)});
    ASSERT_TRUE(waitForReplies(1));
    runLoopFor(60);
    ASSERT_EQ(replies().size(), 1u);
    EXPECT_EQ(blockOf(replies()[0]).first, count);
    EXPECT_EQ(headerOf(replies()[0]).imageStatus, IMAGE_CAPTURE_FAILED);
    EXPECT_EQ(headerOf(replies()[0]).subCommand, 1u);

    link.queuedBytes = 0;
    ASSERT_TRUE(runLoopUntil([&] { return answersAfter(replies(), 1).size() == count - 1; }));
    const auto answers = answersAfter(replies(), 1);
    for (std::uint32_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers[i], std::make_pair(i + 1, 100u));
}

// A picture larger than the send ring goes out as the ring drains, for a viewer of the original
// format too; a window-list request that comes meanwhile is answered after its last chunk.
TEST_F(HostController, APictureLargerThanTheSendRingArrivesWholeWithTheWindowListAfterIt)
{
    constexpr int width = 2560, height = 1600;
    sim().setMonitors({RECT{0, 0, width, height}});
    desk::SimWindow noise;
    noise.rect = RECT{0, 0, width, height};
    std::mt19937 random(3);
    noise.pixels.resize(static_cast<std::size_t>(width) * height);
    for (std::uint32_t& p : noise.pixels)
        p = random() & 0x00FFFFFF;
    sim().addWindow(noise);
    connectViewer();

    const MessageHeader whole =
        hosttest::imageRequest(desk::GetDesktopWindow(), width, height, 32, 0, RECT{0, 0, width, height});
    // Both requests handled in one go, as when they arrive together.
    com().handleMessage(whole);
    com().handleMessage(hosttest::message(CMD_GET_WINDOW_LIST));
    const std::size_t chunks = (std::size_t{width} * height * 4 + MAX_CHUNK_SIZE - 1) / MAX_CHUNK_SIZE;
    ASSERT_GT(chunks, static_cast<std::size_t>(MessageRing::SLOT_COUNT));
    ASSERT_TRUE(waitForReplies(chunks + 1, 20000)) << replies().size() << " messages";
    const std::vector<Bytes> all = replies();
    ASSERT_EQ(all.size(), chunks + 1);
    EXPECT_EQ(headerOf(all.back()).command, CMD_WINDOW_LIST);
    const Bytes pixels = hosttest::decodeReply({all.begin(), all.end() - 1});
    ASSERT_EQ(pixels.size(), std::size_t{width} * height * 4);
    EXPECT_EQ(pixels[0], noise.pixels[0] & 0xFF);
    EXPECT_EQ(pixels[pixels.size() - 4 + 1], (noise.pixels.back() >> 8) & 0xFF);
}

// The clipboard with a viewer that shares it: what a program on the desktop copies goes to the
// viewer whole, the viewer's text is offered on the desktop until the viewer goes, and neither
// comes back to where it came from. A viewer of the original format gets no clipboard traffic.
TEST_F(HostController, TheClipboardIsSharedOnlyWithAViewerThatOffersIt)
{
    const auto clipboardTexts = [&] {
        std::vector<std::string> texts;
        ClipboardAssembler assembler;
        for (const Bytes& m : replies())
            if (headerOf(m).command == CMD_CLIPBOARD_TEXT &&
                assembler.add(m.data(), m.size()) == ClipboardAssembler::Step::Complete)
                texts.push_back(assembler.text());
        return texts;
    };
    const struct {
        const char* name;
        std::uint32_t offered;
    } viewers[] = {{"a viewer that shares the clipboard", FEATURE_CLIPBOARD}, {"a viewer of the original format", 0}};
    for (const auto& v : viewers) {
        SCOPED_TRACE(v.name);
        connectViewer();
        MessageHeader list = hosttest::message(CMD_GET_WINDOW_LIST);
        if (v.offered)
            setExtension(list, ExtensionBlock{EXTENSION_MAGIC, v.offered, 0, 0, {}});
        send({list});
        ASSERT_TRUE(waitForReplies(1));
        EXPECT_EQ(extensionFeatures(headerOf(replies()[0])), v.offered);

        const std::string big(100000, 'b');
        sim().simulateCopy("日本語 on the host");
        sim().simulateCopy(big);
        runLoopFor(100);
        // The viewer's text, in its messages.
        const auto messages = clipboardMessages("from the viewer \xF0\x9F\x98\x80", 1);
        Bytes all;
        for (const auto& m : messages)
            all.insert(all.end(), m.begin(), m.end());
        ASSERT_TRUE(viewer.sendAll(all));
        runLoopFor(100);
        if (v.offered) {
            EXPECT_EQ(clipboardTexts(), (std::vector<std::string>{"日本語 on the host", big}));
            EXPECT_TRUE(sim().ownsClipboard());
            EXPECT_EQ(sim().clipboardText(), "from the viewer \xF0\x9F\x98\x80");
        } else {
            EXPECT_TRUE(clipboardTexts().empty());
            EXPECT_FALSE(sim().ownsClipboard());
        }
        viewer.Close();
        ASSERT_TRUE(runLoopUntil([] { return CTcpCom::instance()->comState != COM_CONNECTED; }));
        EXPECT_FALSE(sim().ownsClipboard()) << "given up when the viewer goes";
        host->DestroyWindow();
        host.reset();
        SetMainWindow(nullptr);
        received.clear();
        viewer.received.clear();
    }
}
