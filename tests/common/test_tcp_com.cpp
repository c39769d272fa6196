/*
 * These tests cover CTcpCom, the connection manager used on both ends. A host calls startListening
 * and holds one viewer at a time; a viewer calls connectTo. Each change of comState reaches the
 * registered listener through onComStateChanged. Messages travel through each stream's sendRing
 * and receiveRing, each arrival is announced with WM_TCP_RECEIVED to the window handed in, and a
 * timer per manager pumps sending. The tests drive a local event loop against loopback peer
 * sockets. The fixture records message boxes instead of showing them and destroys the process-wide
 * instance after each test.
 */
#include "common/wire/MessageHeader.h"
#include "common/net/TcpCom.h"
#include "platform/net/SocketErrors.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ThreadTimer.h"
#include "platform/ui/WindowObject.h"
#include "tests/support/EventLoop.h"
#include "tests/support/LoopbackSockets.h"
#include "tests/support/MessageBuilders.h"

#include <gtest/gtest.h>

#include <ifaddrs.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include <string>
#include <vector>

using hv::CTcpCom;
using hvtest::makeMessage;
using hvtest::runLoopFor;
using hvtest::runLoopUntil;

namespace {

// Registers itself as the manager's listener and logs comState at every notification. This lets
// tests compare the exact sequence, repeated states included.
struct StateRecorder : hv::CTcpComListener {
    explicit StateRecorder(CTcpCom& c) : com(c) { com.listener = this; }
    void onComStateChanged() override { states.push_back(com.comState); }
    CTcpCom& com;
    std::vector<std::int32_t> states;
};

// Counts only WM_TCP_RECEIVED messages, one per message a manager announces to this window.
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
        // Every box's text is kept in `boxes` and answered with IDOK, so tests can assert that a
        // box was or was not shown.
        plat::SetMessageBoxHook([this](const std::string& text, const std::string&, plat::UINT) {
            boxes.push_back(text);
            return plat::IDOK;
        });
    }
    void TearDown() override
    {
        plat::SetMessageBoxHook({});
        // Destroying the shared instance gives each test a fresh manager from CTcpCom::instance().
        // The "no manager yet" check relies on this.
        CTcpCom::destroyInstance();
    }

    // Tests listen on port 0 so the system picks one. This reads back the bound address and port,
    // and the address is returned only when asked for.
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
    // The loop stops at the first IPv4 address found. Entries without an address or of another
    // family are skipped.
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
    // Freed on every path after a successful getifaddrs, including when nothing was found.
    freeifaddrs(list);
    return found;
}

// True when a plain socket without SO_REUSEADDR cannot bind 127.0.0.1:port (the port is still
// held, e.g. by a connection in TIME_WAIT).
bool plainBindRefused(plat::UINT port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Only EADDRINUSE counts as refused, so any other bind failure reads as "not held".
    // SO_REUSEADDR is never set, which is why a TIME_WAIT connection blocks this bind.
    const bool refused = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 && errno == EADDRINUSE;
    ::close(fd);
    return refused;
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
        // Waits until the connect attempt reports its outcome, success or failure, and then checks
        // that it was refused.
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

// Only 0 opens every address. Any other value, negative or large, falls back to loopback.
TEST_F(ConnectionManagerTest, OnlyZeroListensOnEveryAddressAnyOtherLocalOnlyValueFailsClosed)
{
    const struct {
        int localOnly;
        const char* address;
    } rows[] = {{0, "0.0.0.0"}, {1, "127.0.0.1"}, {2, "127.0.0.1"}, {-1, "127.0.0.1"}, {54000, "127.0.0.1"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.localOnly);
        // A local manager per row, closed with closeAll, so each row binds afresh.
        CTcpCom host;
        ASSERT_EQ(host.startListening(0, row.localOnly, window.GetSafeHwnd()), 1);
        std::string address;
        listeningPort(host, &address);
        EXPECT_EQ(address, row.address);
        host.closeAll();
    }
}

// A port held by another program leaves the host IDLE, with no notification and no box. Telling
// the user is left to the caller.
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

// The failed bind returns the socket error code instead of 1 and closes listenStream, so the retry
// creates a new socket. This is checked for both localOnly values.
TEST_F(ConnectionManagerTest, FailedBindIsReportedWithItsCodeAndClosedSoThatARetryBinds)
{
    auto other = std::make_unique<hvtest::AcceptingSocket>();
    const plat::UINT port = other->listenOnLoopback();
    CTcpCom* host = CTcpCom::instance();
    StateRecorder recorder(*host);
    for (int localOnly : {1, 0}) {
        SCOPED_TRACE(localOnly);
        EXPECT_EQ(host->startListening(static_cast<std::uint16_t>(port), localOnly, window.GetSafeHwnd()),
                  plat::WSAEADDRINUSE);
        EXPECT_EQ(host->listenStream.m_hSocket, plat::INVALID_SOCKET);
        EXPECT_EQ(host->comState, hv::COM_IDLE);
    }
    EXPECT_TRUE(recorder.states.empty());
    EXPECT_TRUE(boxes.empty());

    // Destroying the other listener frees the port.
    other.reset();   // the other program lets the port go: the next attempt binds
    EXPECT_EQ(host->startListening(static_cast<std::uint16_t>(port), 1, window.GetSafeHwnd()), 1);
    EXPECT_EQ(recorder.states, std::vector<std::int32_t>{hv::COM_WAITING});
    // The new socket is marked as the listener by its role, which later tests rely on.
    EXPECT_EQ(host->listenStream.role, hv::StreamRole::Listener);
}

// The host closes first, so its end of the connection holds the port in TIME_WAIT.
// plainBindRefused confirms that, so a successful startListening here shows the manager binds
// where a plain socket cannot.
TEST_F(ConnectionManagerTest, ListensAgainAtOnceOnThePortOfAConnectionTheHostClosedItself)
{
    CTcpCom* host = CTcpCom::instance();
    ASSERT_EQ(host->startListening(0, 1, window.GetSafeHwnd()), 1);
    const plat::UINT port = listeningPort(*host);
    hvtest::PeerSocket viewer;
    ASSERT_TRUE(viewer.connectTo(port));
    ASSERT_TRUE(runLoopUntil([&] { return host->comState == hv::COM_CONNECTED; }));

    // The host closes the connection first (its end goes to TIME_WAIT) and stops listening.
    host->closeAll();
    ASSERT_TRUE(runLoopUntil([&] { return viewer.closeError >= 0; }));
    viewer.Close();
    ASSERT_TRUE(runLoopUntil([&] { return plainBindRefused(port); }, 1000))
        << "the port is not held by the closed connection: the test would prove nothing";

    EXPECT_EQ(host->startListening(static_cast<std::uint16_t>(port), 1, window.GetSafeHwnd()), 1);
    EXPECT_EQ(host->comState, hv::COM_WAITING);
    hvtest::PeerSocket next;
    ASSERT_TRUE(next.connectTo(port));
    ASSERT_TRUE(runLoopUntil([&] { return host->comState == hv::COM_CONNECTED; }));
}

// A name that cannot be resolved fails at once: a box is shown, no stream is kept and no state
// change is reported.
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

// A refused connect fails later in the loop: WAITING is reported when it starts and IDLE when it
// fails, and no box appears, unlike for an unresolvable name.
TEST_F(ConnectionManagerTest, ClosedPortGoesWaitingThenIdleWithTwoNotificationsAndNoBox)
{
    hvtest::AcceptingSocket closed;
    const plat::UINT port = closed.listenOnLoopback();
    // Closing the listener frees the port, so the connect below is refused.
    closed.Close();
    CTcpCom* viewer = CTcpCom::instance();
    StateRecorder recorder(*viewer);
    viewer->connectTo("127.0.0.1", static_cast<std::uint16_t>(port), window.GetSafeHwnd());
    ASSERT_TRUE(runLoopUntil([&] { return recorder.states.size() == 2; }));
    EXPECT_EQ(recorder.states, (std::vector<std::int32_t>{hv::COM_WAITING, hv::COM_IDLE}));
    EXPECT_EQ(viewer->activeStream, nullptr);
    EXPECT_TRUE(boxes.empty());
}

// closeAll reports IDLE even when the state does not change, so listeners can count on one
// notification per call.
TEST_F(ConnectionManagerTest, CloseAllInIdleStillNotifiesOnce)
{
    CTcpCom* com = CTcpCom::instance();
    StateRecorder recorder(*com);
    com->closeAll();
    EXPECT_EQ(recorder.states, std::vector<std::int32_t>{hv::COM_IDLE});
}

// A second connection is accepted and closed at once. activeStream and the recorded states stay as
// the first viewer left them.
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
    // Nothing here calls pumpSend: the host's own timer must send the reply.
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
    // Destroying the peer closes its socket. The host goes IDLE and keeps listening with no
    // further call.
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

    // Both managers share this process and event loop, one window each.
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
    // Sends both queued requests now, in the order they were put.
    viewer.activeStream->pumpSend();
    ASSERT_TRUE(runLoopUntil([&] { return window.received == 2; }));
    std::vector<std::uint8_t> slot(hv::MAX_MESSAGE_SIZE);
    // take copies one whole message into slot and returns 1. Sequence 0 then 1 shows the requests
    // arrive in queued order.
    ASSERT_EQ(host->activeStream->receiveRing.take(slot.data()), 1);
    EXPECT_EQ(hv::headerOf(slot.data()).command, 2u);
    EXPECT_EQ(hv::headerOf(slot.data()).sequence, 0u);
    ASSERT_EQ(host->activeStream->receiveRing.take(slot.data()), 1);
    EXPECT_EQ(hv::headerOf(slot.data()).sequence, 1u);

    // A large reply must arrive whole: the length in its header equals the size sent, and every
    // byte after the first 16 matches. The first 16 bytes are left out of the comparison.
    const auto reply = makeMessage(24576 + 16, 5);
    host->activeStream->sendRing.put(static_cast<std::uint32_t>(reply.size()), reply.data());
    ASSERT_TRUE(runLoopUntil([&] { return viewerWindow.received == 1; }));
    ASSERT_EQ(viewer.activeStream->receiveRing.take(slot.data()), 1);
    EXPECT_EQ(hv::messageLength(hv::headerOf(slot.data())), reply.size());
    EXPECT_TRUE(std::equal(reply.begin() + 16, reply.end(), slot.begin() + 16));

    viewer.closeAll();
    ASSERT_TRUE(runLoopUntil([&] { return host->comState == hv::COM_IDLE; }));
}

// A picture leaves as several messages one after the other; coalescing small writes would
// hold the last back until the peer's delayed acknowledgement (up to 40 ms a picture). And a
// peer that vanished (a machine that left the network) must not hold the connection for the
// kernel's default quarter of an hour.
TEST_F(ConnectionManagerTest, BothEndsSendWithoutCoalescingDelayAndWatchForAVanishedPeer)
{
    CTcpCom* host = CTcpCom::instance();
    host->startListening(0, 1, window.GetSafeHwnd());
    CTcpCom viewer;
    CountingWindow viewerWindow;
    viewer.connectTo("127.0.0.1", static_cast<std::uint16_t>(listeningPort(*host)), viewerWindow.GetSafeHwnd());
    ASSERT_TRUE(runLoopUntil([&] { return viewer.comState == hv::COM_CONNECTED && host->comState == hv::COM_CONNECTED; }));
    const struct {
        int level;
        int name;
        int expected;
        const char* what;
    } options[] = {
        {IPPROTO_TCP, TCP_NODELAY, 1, "TCP_NODELAY"},       {SOL_SOCKET, SO_KEEPALIVE, 1, "SO_KEEPALIVE"},
        {IPPROTO_TCP, TCP_KEEPIDLE, 5, "TCP_KEEPIDLE"},     {IPPROTO_TCP, TCP_KEEPINTVL, 2, "TCP_KEEPINTVL"},
        {IPPROTO_TCP, TCP_KEEPCNT, 3, "TCP_KEEPCNT"},       {IPPROTO_TCP, TCP_USER_TIMEOUT, 10000, "TCP_USER_TIMEOUT"},
    };
    // The same options are checked on both the accepted and the connected socket.
    for (const hv::CTcpSockStream* stream : {host->activeStream, viewer.activeStream}) {
        SCOPED_TRACE(stream == host->activeStream ? "accepted" : "connected");
        // With idle 5 s, interval 2 s and 3 probes, a silent peer is found dead after about 5 + 3
        // × 2 = 11 seconds. TCP_USER_TIMEOUT caps unacknowledged data at 10000 ms.
        for (const auto& option : options) {
            int value = -1;
            socklen_t length = sizeof value;
            ASSERT_EQ(getsockopt(stream->m_hSocket, option.level, option.name, &value, &length), 0) << option.what;
            // The system may report TCP_NODELAY as any non-zero value, so it is compared as a
            // flag.
            EXPECT_EQ(option.name == TCP_NODELAY ? value != 0 : value, option.expected) << option.what;
        }
    }
    viewer.closeAll();
}

// connectedStream, and the static connectedSendRing, give a result only while a stream exists and
// comState is COM_CONNECTED. They give null before any manager exists, while listening, while
// connecting and after the peer leaves.
TEST_F(ConnectionManagerTest, ConnectedStreamAndSendRingOnlyWhileConnected)
{
    EXPECT_EQ(CTcpCom::connectedSendRing(), nullptr) << "no manager yet";
    CTcpCom* host = CTcpCom::instance();
    EXPECT_EQ(host->connectedStream(), nullptr);
    host->startListening(0, 1, window.GetSafeHwnd());
    EXPECT_EQ(host->connectedStream(), nullptr);
    EXPECT_EQ(CTcpCom::connectedSendRing(), nullptr);

    auto viewer = std::make_unique<hvtest::PeerSocket>();
    ASSERT_TRUE(viewer->connectTo(listeningPort(*host)));
    ASSERT_TRUE(runLoopUntil([&] { return host->comState == hv::COM_CONNECTED; }));
    ASSERT_NE(host->activeStream, nullptr);
    EXPECT_EQ(host->connectedStream(), host->activeStream);
    EXPECT_EQ(CTcpCom::connectedSendRing(), &host->activeStream->sendRing);
    // A stream that is still connecting is not a connected one.
    host->comState = hv::COM_WAITING;
    EXPECT_EQ(host->connectedStream(), nullptr);
    EXPECT_EQ(CTcpCom::connectedSendRing(), nullptr);
    host->comState = hv::COM_CONNECTED;

    viewer.reset();
    ASSERT_TRUE(runLoopUntil([&] { return host->comState == hv::COM_IDLE; }));
    EXPECT_EQ(host->connectedStream(), nullptr);
    EXPECT_EQ(CTcpCom::connectedSendRing(), nullptr);
}

namespace {

// A short silence limit keeps the drop tests quick.
constexpr int kShortSilenceMs = 300;

// Waits until the manager reports the end of its connection; the time it took since start.
std::chrono::milliseconds waitForIdle(const CTcpCom& com, std::chrono::steady_clock::time_point start)
{
    // A timeout is reported as a failure, but the elapsed time is still returned.
    EXPECT_TRUE(runLoopUntil([&] { return com.comState == hv::COM_IDLE; }, 5000));
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

} // namespace

TEST_F(ConnectionManagerTest, HostDropsASilentViewerLikeOneThatResetAndTakesTheNextOne)
{
    CTcpCom* host = CTcpCom::instance();
    // Set before listening, so the first accepted viewer is already watched with the short limit.
    host->silenceLimitMs = kShortSilenceMs;
    StateRecorder recorder(*host);
    host->startListening(0, 1, window.GetSafeHwnd());
    const plat::UINT port = listeningPort(*host);

    // The first viewer says nothing and never closes, as a machine gone from the network.
    hvtest::PeerSocket vanished;
    ASSERT_TRUE(vanished.connectTo(port));
    ASSERT_TRUE(runLoopUntil([&] { return host->comState == hv::COM_CONNECTED; }));
    const auto connectedAt = std::chrono::steady_clock::now();
    // Stdout is captured to find the debug line the host writes when it drops a silent peer.
    testing::internal::CaptureStdout();
    const auto took = waitForIdle(*host, connectedAt);
    const std::string debug = testing::internal::GetCapturedStdout();
    // 25 ms of slack: with the 300 ms limit, a drop after 275 ms or more passes.
    EXPECT_GE(took.count(), kShortSilenceMs - 25) << "dropped before the limit";
    EXPECT_NE(debug.find("PEER SILENT 127.0.0.1"), std::string::npos) << debug;
    EXPECT_EQ(host->activeStream, nullptr);
    ASSERT_TRUE(runLoopUntil([&] { return vanished.closeError >= 0; })) << "the silent viewer's connection stays open";

    // The next viewer is taken, and is kept as long as it speaks, however long that is.
    hvtest::PeerSocket next;
    ASSERT_TRUE(next.connectTo(port));
    ASSERT_TRUE(runLoopUntil([&] { return host->comState == hv::COM_CONNECTED; }));
    // Eight messages 100 ms apart last about 800 ms, well past the 300 ms limit. The viewer stays
    // only if each message restarts the silence clock.
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(next.sendAll(makeMessage(0, 7)));
        runLoopFor(kShortSilenceMs / 3);
        ASSERT_EQ(host->comState, hv::COM_CONNECTED) << "dropped after " << i << " messages";
    }
    EXPECT_EQ(recorder.states, (std::vector<std::int32_t>{hv::COM_WAITING, hv::COM_CONNECTED, hv::COM_IDLE,
                                                          hv::COM_CONNECTED}));
}

TEST_F(ConnectionManagerTest, ViewerDropsASilentHostLikeOneThatReset)
{
    hvtest::AcceptingSocket listener;
    hvtest::PeerSocket silentHost;
    // The accepted socket never sends, so the viewer hears nothing after connecting.
    listener.onAccept = [&] { listener.Accept(silentHost); };
    const plat::UINT port = listener.listenOnLoopback();

    CTcpCom viewer;
    // Set before connectTo, so the new connection uses the short limit.
    viewer.silenceLimitMs = kShortSilenceMs;
    StateRecorder recorder(viewer);
    viewer.connectTo("127.0.0.1", static_cast<std::uint16_t>(port), window.GetSafeHwnd());
    ASSERT_TRUE(runLoopUntil([&] { return viewer.comState == hv::COM_CONNECTED; }));
    const auto connectedAt = std::chrono::steady_clock::now();
    testing::internal::CaptureStdout();
    const auto took = waitForIdle(viewer, connectedAt);
    const std::string debug = testing::internal::GetCapturedStdout();
    EXPECT_GE(took.count(), kShortSilenceMs - 25);
    EXPECT_NE(debug.find("PEER SILENT"), std::string::npos) << debug;
    EXPECT_EQ(viewer.activeStream, nullptr);
    EXPECT_EQ(recorder.states, (std::vector<std::int32_t>{hv::COM_WAITING, hv::COM_CONNECTED, hv::COM_IDLE}));
}

// Streams are told apart by role. An error on the listener leaves the connection alone even when
// it carries a misleading name, and a close on the active stream ends it even with an empty name.
TEST_F(ConnectionManagerTest, ListenerIsToldApartByItsRoleNotByItsName)
{
    CTcpCom* host = CTcpCom::instance();
    StateRecorder recorder(*host);
    ASSERT_EQ(host->startListening(0, 1, window.GetSafeHwnd()), 1);
    hvtest::PeerSocket viewer;
    ASSERT_TRUE(viewer.connectTo(listeningPort(*host)));
    ASSERT_TRUE(runLoopUntil([&] { return host->comState == hv::COM_CONNECTED; }));

    // An error of the listening socket, whatever it is called, leaves the connection alone.
    host->listenStream.setStreamName("listen()");
    // Calling the handlers directly mimics the notifications the sockets would deliver.
    host->onSocketError(host->listenStream, host->listenStream.streamName, plat::WSAECONNRESET);
    EXPECT_EQ(host->comState, hv::COM_CONNECTED);
    // A connection's close ends it even if the stream has no name.
    host->activeStream->setStreamName("");
    host->onClosed(*host->activeStream, "");
    EXPECT_EQ(host->comState, hv::COM_IDLE);
    EXPECT_EQ(host->activeStream, nullptr);
    EXPECT_EQ(recorder.states, (std::vector<std::int32_t>{hv::COM_WAITING, hv::COM_CONNECTED, hv::COM_IDLE}));
}

namespace {

// Looks at the manager when it reports the end of a connection: from inside the ending
// stream's own notification.
struct TeardownWatcher : hv::CTcpComListener {
    // Records what the manager holds at the moment it reports IDLE, from inside the ending
    // stream's own notification.
    explicit TeardownWatcher(CTcpCom& c) : com(c) { com.listener = this; }
    void onComStateChanged() override
    {
        if (com.comState != hv::COM_IDLE)
            return;
        liveAtEnd = hv::CTcpSockStream::liveStreams();
        activeAtEnd = com.activeStream;
    }
    CTcpCom& com;
    int liveAtEnd = -1;
    // The markers -1 and 1 differ from any real result, so a missing notification is not mistaken
    // for a recorded null.
    hv::CTcpSockStream* activeAtEnd = reinterpret_cast<hv::CTcpSockStream*>(1);
};

} // namespace

// Three ways a connection can end: an orderly close, a reset, and bytes whose header cannot be
// framed. In each case the stream must be detached before the listener hears of it, and deleted
// only after control is back in the loop.
TEST_F(ConnectionManagerTest, StreamEndingInsideItsOwnNotificationIsDeletedOnlyOnceTheLoopIsBack)
{
    const char* endings[] = {"peer closes", "peer resets", "bytes cannot be framed"};
    for (const std::string ending : endings) {
        SCOPED_TRACE(ending);
        CTcpCom host;
        TeardownWatcher watcher(host);
        ASSERT_EQ(host.startListening(0, 1, window.GetSafeHwnd()), 1);
        auto viewer = std::make_unique<hvtest::PeerSocket>();
        ASSERT_TRUE(viewer->connectTo(listeningPort(host)));
        ASSERT_TRUE(runLoopUntil([&] { return host.comState == hv::COM_CONNECTED; }));
        // 20 ms lets deletions from earlier rounds finish, so live is a steady baseline.
        runLoopFor(20);   // streams given up earlier are gone
        const int live = hv::CTcpSockStream::liveStreams();

        testing::internal::CaptureStdout();
        if (ending == "peer closes") {
            viewer->Close();
        } else if (ending == "peer resets") {
            // SO_LINGER on with a zero timeout makes close send a reset instead of an orderly
            // shutdown.
            linger abortive{1, 0};
            ASSERT_EQ(setsockopt(viewer->m_hSocket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive), 0);
            viewer->Close();
        } else {
            auto bad = makeMessage(0, 1);
            // A header size of 100 makes the header unframeable, so the host ends the connection
            // itself.
            hv::headerOf(bad.data()).headerSize = 100;
            ASSERT_TRUE(viewer->sendAll(bad));
        }
        ASSERT_TRUE(runLoopUntil([&] { return watcher.liveAtEnd >= 0; }));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(watcher.activeAtEnd, nullptr) << "the stream is detached before the listener hears";
        EXPECT_EQ(watcher.liveAtEnd, live) << "the stream was deleted inside its own notification";
        // The count drops by exactly one, the ending stream, once the loop runs again.
        ASSERT_TRUE(runLoopUntil([&] { return hv::CTcpSockStream::liveStreams() == live - 1; }))
            << "the stream was not deleted once the loop was back";
    }
}

// The viewer is a local manager, not the process-wide one, so only its own timer can send the
// queued message.
TEST_F(ConnectionManagerTest, EachManagersPumpTimerDrivesItsOwnStream)
{
    hvtest::AcceptingSocket listener;
    hvtest::PeerSocket server;
    listener.onAccept = [&] { listener.Accept(server); };
    const plat::UINT port = listener.listenOnLoopback();

    CTcpCom viewer;   // not the process-wide manager
    viewer.connectTo("127.0.0.1", static_cast<std::uint16_t>(port), window.GetSafeHwnd());
    ASSERT_TRUE(runLoopUntil([&] { return viewer.comState == hv::COM_CONNECTED && server.m_hSocket != plat::INVALID_SOCKET; }));
    // 30 ms lets the send notification that follows the connect arrive and find the ring empty.
    runLoopFor(30);   // the send notification after the connect has come and found nothing

    // Only the timer starts this message: nothing makes the socket notify a send.
    const auto request = makeMessage(0, 6);
    // put returns 1 when the message is queued.
    ASSERT_EQ(viewer.activeStream->sendRing.put(140, request.data()), 1);
    ASSERT_TRUE(runLoopUntil([&] { return server.received.size() == request.size(); }, 1000))
        << "the manager's timer did not pump its own stream";
}

TEST_F(ConnectionManagerTest, PumpTimerStopsWithTheManager)
{
    plat::UINT_PTR id = 0;
    {
        CTcpCom com;
        id = com.timerId;
        // The timer exists from construction on, before any listen or connect.
        ASSERT_NE(id, 0u);
        runLoopFor(50);   // the timer runs
    }
    // KillTimer fails because the destructor has already removed this timer.
    EXPECT_FALSE(plat::KillTimer(nullptr, id)) << "the timer outlived its manager";
    // The loop runs past the next tick, so a timer left behind would call into the destroyed
    // manager.
    runLoopFor(60);       // and nothing calls into the manager that is gone
}
