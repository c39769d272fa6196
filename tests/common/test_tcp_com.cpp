#include "common/wire/MessageHeader.h"
#include "common/net/TcpCom.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowObject.h"
#include "tests/support/EventLoop.h"
#include "tests/support/LoopbackSockets.h"
#include "tests/support/MessageBuilders.h"

#include <gtest/gtest.h>

#include <ifaddrs.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <string>
#include <vector>

using hv::CTcpCom;
using hvtest::makeMessage;
using hvtest::runLoopFor;
using hvtest::runLoopUntil;

namespace {

struct StateRecorder : hv::CTcpComListener {
    explicit StateRecorder(CTcpCom& c) : com(c) { com.listener = this; }
    void onComStateChanged() override { states.push_back(com.comState); }
    CTcpCom& com;
    std::vector<std::int32_t> states;
};

struct CountingWindow : plat::WindowObject {
    int received = 0;
    plat::LRESULT WindowProc(plat::UINT message, plat::WPARAM, plat::LPARAM) override
    {
        if (message == hv::WM_TCP_RECEIVED)
            ++received;
        return 0;
    }
};

// Records message boxes instead of showing them.
class ConnectionManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        plat::SetMessageBoxHook([this](const std::string& text, const std::string&, plat::UINT) {
            boxes.push_back(text);
            return plat::IDOK;
        });
    }
    void TearDown() override
    {
        plat::SetMessageBoxHook({});
        CTcpCom::destroyInstance();
    }

    static plat::UINT listeningPort(const CTcpCom& com, std::string* address = nullptr)
    {
        std::string a;
        plat::UINT port = 0;
        com.listenStream.GetSockName(a, port);
        if (address)
            *address = a;
        return port;
    }

    std::vector<std::string> boxes;
    CountingWindow window;
};

// A non-loopback IPv4 address of this machine, or empty.
std::string externalAddress()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::string found;
    for (ifaddrs* it = list; it && found.empty(); it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET)
            continue;
        const auto* sin = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
        if ((ntohl(sin->sin_addr.s_addr) >> 24) == 127)
            continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text);
        found = text;
    }
    freeifaddrs(list);
    return found;
}

} // namespace

TEST_F(ConnectionManagerTest, LocalOnlyListensOnLoopbackOnly)
{
    CTcpCom* host = CTcpCom::instance();
    StateRecorder recorder(*host);
    host->startListening(0, 1, window.GetSafeHwnd());
    EXPECT_EQ(recorder.states, std::vector<std::int32_t>{hv::COM_WAITING});
    std::string address;
    const plat::UINT port = listeningPort(*host, &address);
    EXPECT_EQ(address, "127.0.0.1");

    const std::string external = externalAddress();
    if (!external.empty()) {
        hvtest::PeerSocket outsider;
        outsider.Create();
        outsider.Connect(external.c_str(), port);
        ASSERT_TRUE(runLoopUntil([&] { return outsider.connectError >= 0; }));
        EXPECT_EQ(outsider.connectError, plat::WSAECONNREFUSED) << "reached from " << external;
    }
    hvtest::PeerSocket local;
    ASSERT_TRUE(local.connectTo(port));
    ASSERT_TRUE(runLoopUntil([&] { return host->comState == hv::COM_CONNECTED; }));
    EXPECT_EQ(host->peerAddressText(), "127.0.0.1");
}

TEST_F(ConnectionManagerTest, ListeningOnEveryAddressWhenNotLocalOnly)
{
    CTcpCom* host = CTcpCom::instance();
    host->startListening(0, 0, window.GetSafeHwnd());
    std::string address;
    listeningPort(*host, &address);
    EXPECT_EQ(address, "0.0.0.0");
}

TEST_F(ConnectionManagerTest, PortInUseChangesNothingAndSaysNothing)
{
    hvtest::AcceptingSocket other;
    const plat::UINT port = other.listenOnLoopback();
    CTcpCom* host = CTcpCom::instance();
    StateRecorder recorder(*host);
    host->startListening(static_cast<std::uint16_t>(port), 1, window.GetSafeHwnd());
    EXPECT_EQ(host->comState, hv::COM_IDLE);
    EXPECT_TRUE(recorder.states.empty());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ConnectionManagerTest, UnresolvableNameShowsTheMessageBoxAndStaysIdle)
{
    CTcpCom* viewer = CTcpCom::instance();
    StateRecorder recorder(*viewer);
    viewer->connectTo("no-such-host.invalid", 54000, window.GetSafeHwnd());
    EXPECT_EQ(boxes, std::vector<std::string>{"接続できません接続先のホスト名、ポート番号を確認してください"});
    EXPECT_EQ(viewer->comState, hv::COM_IDLE);
    EXPECT_EQ(viewer->activeStream, nullptr);
    EXPECT_TRUE(recorder.states.empty());
}

TEST_F(ConnectionManagerTest, ClosedPortGoesWaitingThenIdleWithTwoNotificationsAndNoBox)
{
    hvtest::AcceptingSocket closed;
    const plat::UINT port = closed.listenOnLoopback();
    closed.Close();
    CTcpCom* viewer = CTcpCom::instance();
    StateRecorder recorder(*viewer);
    viewer->connectTo("127.0.0.1", static_cast<std::uint16_t>(port), window.GetSafeHwnd());
    ASSERT_TRUE(runLoopUntil([&] { return recorder.states.size() == 2; }));
    EXPECT_EQ(recorder.states, (std::vector<std::int32_t>{hv::COM_WAITING, hv::COM_IDLE}));
    EXPECT_EQ(viewer->activeStream, nullptr);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ConnectionManagerTest, CloseAllInIdleStillNotifiesOnce)
{
    CTcpCom* com = CTcpCom::instance();
    StateRecorder recorder(*com);
    com->closeAll();
    EXPECT_EQ(recorder.states, std::vector<std::int32_t>{hv::COM_IDLE});
}

TEST_F(ConnectionManagerTest, SecondViewerIsClosedAtOnceWhileTheFirstKeepsWorking)
{
    CTcpCom* host = CTcpCom::instance();
    StateRecorder recorder(*host);
    host->startListening(0, 1, window.GetSafeHwnd());
    const plat::UINT port = listeningPort(*host);

    hvtest::PeerSocket first;
    ASSERT_TRUE(first.connectTo(port));
    ASSERT_TRUE(runLoopUntil([&] { return host->comState == hv::COM_CONNECTED; }));
    hv::CTcpSockStream* active = host->activeStream;

    hvtest::PeerSocket second;
    ASSERT_TRUE(second.connectTo(port));
    ASSERT_TRUE(runLoopUntil([&] { return second.closeError >= 0; })) << "the second viewer was not closed";
    EXPECT_EQ(host->activeStream, active);
    EXPECT_EQ(recorder.states, (std::vector<std::int32_t>{hv::COM_WAITING, hv::COM_CONNECTED}));

    // The first connection still carries messages both ways.
    ASSERT_TRUE(first.sendAll(makeMessage(0, 7)));
    ASSERT_TRUE(runLoopUntil([&] { return window.received == 1; }));
    const auto reply = makeMessage(4, 3);
    host->activeStream->sendRing.put(static_cast<std::uint32_t>(reply.size()), reply.data());
    ASSERT_TRUE(runLoopUntil([&] { return first.received.size() == reply.size(); }));
}

TEST_F(ConnectionManagerTest, ViewerLeavingLetsTheNextOneInWithoutAnyAction)
{
    CTcpCom* host = CTcpCom::instance();
    StateRecorder recorder(*host);
    host->startListening(0, 1, window.GetSafeHwnd());
    const plat::UINT port = listeningPort(*host);

    auto first = std::make_unique<hvtest::PeerSocket>();
    ASSERT_TRUE(first->connectTo(port));
    ASSERT_TRUE(runLoopUntil([&] { return host->comState == hv::COM_CONNECTED; }));
    first.reset();
    ASSERT_TRUE(runLoopUntil([&] { return host->comState == hv::COM_IDLE; }));
    EXPECT_EQ(host->activeStream, nullptr);

    hvtest::PeerSocket next;
    ASSERT_TRUE(next.connectTo(port));
    ASSERT_TRUE(runLoopUntil([&] { return host->comState == hv::COM_CONNECTED; }));
    EXPECT_EQ(recorder.states, (std::vector<std::int32_t>{hv::COM_WAITING, hv::COM_CONNECTED, hv::COM_IDLE,
                                                          hv::COM_CONNECTED}));
}

TEST_F(ConnectionManagerTest, ViewerAndHostExchangeMessagesThroughTheirManagers)
{
    CTcpCom* host = CTcpCom::instance();
    host->startListening(0, 1, window.GetSafeHwnd());
    const plat::UINT port = listeningPort(*host);

    CTcpCom viewer;   // a second manager in this process plays the viewer
    StateRecorder viewerStates(viewer);
    CountingWindow viewerWindow;
    viewer.connectTo("127.0.0.1", static_cast<std::uint16_t>(port), viewerWindow.GetSafeHwnd());
    ASSERT_TRUE(runLoopUntil([&] { return viewer.comState == hv::COM_CONNECTED && host->comState == hv::COM_CONNECTED; }));
    EXPECT_EQ(viewerStates.states, (std::vector<std::int32_t>{hv::COM_WAITING, hv::COM_CONNECTED}));
    EXPECT_EQ(viewer.peerAddress, "127.0.0.1");
    EXPECT_EQ(viewer.peerPort, port);

    // The host's timer pumps its stream; the viewer's stream is pumped here by hand.
    for (std::uint32_t tag : {2u, 4u}) {
        const auto request = makeMessage(0, tag);
        viewer.activeStream->sendRing.put(140, request.data());
    }
    viewer.activeStream->pumpSend();
    ASSERT_TRUE(runLoopUntil([&] { return window.received == 2; }));
    std::vector<std::uint8_t> slot(hv::MAX_MESSAGE_SIZE);
    ASSERT_EQ(host->activeStream->receiveRing.take(slot.data()), 1);
    EXPECT_EQ(hv::headerOf(slot.data()).command, 2u);
    EXPECT_EQ(hv::headerOf(slot.data()).sequence, 0u);
    ASSERT_EQ(host->activeStream->receiveRing.take(slot.data()), 1);
    EXPECT_EQ(hv::headerOf(slot.data()).sequence, 1u);

    const auto reply = makeMessage(24576 + 16, 5);
    host->activeStream->sendRing.put(static_cast<std::uint32_t>(reply.size()), reply.data());
    ASSERT_TRUE(runLoopUntil([&] { return viewerWindow.received == 1; }));
    ASSERT_EQ(viewer.activeStream->receiveRing.take(slot.data()), 1);
    EXPECT_EQ(hv::messageLength(hv::headerOf(slot.data())), reply.size());
    EXPECT_TRUE(std::equal(reply.begin() + 16, reply.end(), slot.begin() + 16));

    viewer.closeAll();
    ASSERT_TRUE(runLoopUntil([&] { return host->comState == hv::COM_IDLE; }));
}
