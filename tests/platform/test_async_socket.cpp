/*
 * Exercises the asynchronous socket class over loopback: connection set-up, the connect, send,
 * receive and close notifications, errno and resolver error mapping, queue and link figures,
 * keep-alive settings, deferred calls, and the behaviour when descriptors run out or a socket is
 * deleted inside its own notification. Notifications arrive only while the tests run the event
 * loop through runLoopUntil or runLoopFor, so a test can act between loop turns, for example
 * filling a connection before the server gets any chance to read. ConnectedPair supplies a
 * connected client and server through the listener's onAccept hook, and NoDescriptorsLeft uses up
 * the process's descriptors for the accept-failure test.
 */
#include "platform/net/AsyncSocket.h"
#include "platform/net/SocketErrors.h"
#include "tests/support/EventLoop.h"
#include "tests/support/LoopbackSockets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using hvtest::AcceptingSocket;
using hvtest::PeerSocket;
using hvtest::runLoopFor;
using hvtest::runLoopUntil;

namespace {

// A connected pair: client made with Connect, server side from Accept.
struct ConnectedPair {
    AcceptingSocket listener;
    PeerSocket client;
    PeerSocket server;

    // onAccept is set before listening, so the first accept notification is already handled;
    // failures are recorded as test failures but the object is still built.
    ConnectedPair()
    {
        bool accepted = false;
        listener.onAccept = [&] { accepted = listener.Accept(server) == plat::TRUE; };
        const plat::UINT port = listener.listenOnLoopback();
        EXPECT_TRUE(client.connectTo(port));
        EXPECT_TRUE(runLoopUntil([&] { return accepted; }));
    }
};

} // namespace

// Table-driven: each errno is mapped and compared; EPIPE folds into connection reset, and 12345, a
// number with no entry, falls back to invalid argument.
TEST(SocketErrors, MapsErrnoAndResolverResultsToTheSocketLibrarysNumbers)
{
    const struct {
        int errnoValue;
        int expected;
    } rows[] = {
        {EAGAIN, plat::WSAEWOULDBLOCK},     {EINPROGRESS, plat::WSAEWOULDBLOCK},
        {ECONNRESET, plat::WSAECONNRESET},  {ECONNREFUSED, plat::WSAECONNREFUSED},
        {ETIMEDOUT, plat::WSAETIMEDOUT},    {EADDRINUSE, plat::WSAEADDRINUSE},
        {EPIPE, plat::WSAECONNRESET},       {ENOTCONN, plat::WSAENOTCONN},
        {EHOSTUNREACH, plat::WSAEHOSTUNREACH}, {12345, plat::WSAEINVAL},
    };
    for (const auto& row : rows)
        EXPECT_EQ(plat::SocketErrorFromErrno(row.errnoValue), row.expected) << row.errnoValue;
    EXPECT_EQ(plat::SocketErrorFromResolver(EAI_NONAME), plat::WSAHOST_NOT_FOUND);
    EXPECT_EQ(plat::SocketErrorFromResolver(EAI_AGAIN), plat::WSATRY_AGAIN);
}

TEST(AsyncSocket, ConnectReportsWouldBlockThenOnConnectAndOneOnSend)
{
    AcceptingSocket listener;
    PeerSocket server;
    listener.onAccept = [&] { listener.Accept(server); };
    const plat::UINT port = listener.listenOnLoopback();

    PeerSocket client;
    ASSERT_TRUE(client.Create());
    // A non-blocking connect cannot finish inside the call, so it reports failure with would-block
    // and the result comes later as a notification.
    EXPECT_FALSE(client.Connect("127.0.0.1", port));
    EXPECT_EQ(plat::CAsyncSocket::GetLastError(), plat::WSAEWOULDBLOCK);
    ASSERT_TRUE(runLoopUntil([&] { return client.connected; }));
    EXPECT_EQ(client.connectError, 0);
    // One send notification after the connect, not one per loop turn.
    runLoopFor(100);
    EXPECT_EQ(client.sendNotifications, 1);
}

TEST(AsyncSocket, RefusedConnectArrivesAsOnConnectWithTheError)
{
    AcceptingSocket closed;
    const plat::UINT port = closed.listenOnLoopback();
    // The port was real a moment ago, so a connect to it is refused rather than left unanswered.
    closed.Close();   // nothing listens on the port any more

    PeerSocket client;
    ASSERT_TRUE(client.Create());
    EXPECT_FALSE(client.Connect("127.0.0.1", port));
    EXPECT_EQ(plat::CAsyncSocket::GetLastError(), plat::WSAEWOULDBLOCK);
    // The wait ends only once a positive error arrives through the connect notification.
    ASSERT_TRUE(runLoopUntil([&] { return client.connectError > 0; }));
    EXPECT_EQ(client.connectError, plat::WSAECONNREFUSED);
    // A refused connect brings no send notification.
    EXPECT_EQ(client.sendNotifications, 0);
}

TEST(AsyncSocket, UnresolvableNameFailsAtOnce)
{
    PeerSocket client;
    ASSERT_TRUE(client.Create());
    // The reserved .invalid name never resolves; name lookup fails inside Connect itself, so the
    // error is known at once and no notification follows.
    EXPECT_FALSE(client.Connect("no-such-host.invalid", 80));
    EXPECT_EQ(plat::CAsyncSocket::GetLastError(), plat::WSAHOST_NOT_FOUND);
}

TEST(AsyncSocket, BindingAPortInUseFailsWithAddressInUse)
{
    AcceptingSocket first;
    const plat::UINT port = first.listenOnLoopback();
    plat::CAsyncSocket second;
    // Create with a port binds it, so a second socket on the first one's port fails.
    EXPECT_FALSE(second.Create(port, plat::WS_SOCK_STREAM, plat::FD_ALL_EVENTS, "127.0.0.1"));
    EXPECT_EQ(plat::CAsyncSocket::GetLastError(), plat::WSAEADDRINUSE);
}

TEST(AsyncSocket, ReceivesDataAndReportsPeerAddress)
{
    ConnectedPair pair;
    ASSERT_TRUE(pair.client.sendAll("hello", 5));
    // The five bytes may arrive over several receive notifications; the loop runs until all are
    // in.
    ASSERT_TRUE(runLoopUntil([&] { return pair.server.received.size() == 5; }));
    EXPECT_EQ(std::string(pair.server.received.begin(), pair.server.received.end()), "hello");

    std::string address;
    plat::UINT port = 0;
    ASSERT_TRUE(pair.server.GetPeerName(address, port));
    EXPECT_EQ(address, "127.0.0.1");
    // The peer port is the client's port the kernel picked, so only non-zero is checked.
    EXPECT_NE(port, 0u);
}

TEST(AsyncSocket, SendThatWouldBlockIsFollowedByOneOnSendOnceThePeerReads)
{
    ConnectedPair pair;
    // Lets the send notification that follows the connect arrive first, so before already counts
    // it.
    runLoopFor(20);
    const int before = pair.client.sendNotifications;
    // Fill the connection without letting the server read.
    std::vector<std::uint8_t> block(65536, 0x42);
    std::size_t sent = 0;
    while (true) {
        const int n = pair.client.Send(block.data(), static_cast<int>(block.size()));
        if (n == plat::SOCKET_ERROR) {
            EXPECT_EQ(plat::CAsyncSocket::GetLastError(), plat::WSAEWOULDBLOCK);
            break;
        }
        sent += static_cast<std::size_t>(n);
        ASSERT_LT(sent, std::size_t{256} << 20) << "the socket never blocked";
    }
    // No notification comes while the loop does not run.
    EXPECT_EQ(pair.client.sendNotifications, before);
    // Running the loop lets the server read, space opens and exactly one send notification
    // follows.
    ASSERT_TRUE(runLoopUntil([&] { return pair.client.sendNotifications == before + 1; }));
    ASSERT_TRUE(runLoopUntil([&] { return pair.server.received.size() == sent; }));
    // Another 50 ms shows no second notification follows the first.
    runLoopFor(50);
    EXPECT_EQ(pair.client.sendNotifications, before + 1);
}

// The figures a sender paces by: what waits for the peer on both ends of a connection whose
// peer stops reading, and the kernel's estimate of the link once data has gone through.
TEST(AsyncSocket, QueueFiguresFollowAPeerThatStopsReadingAndThenReads)
{
    ConnectedPair pair;
    // Starting at 1 proves the call wrote the 0.
    std::uint64_t bytes = 1;
    ASSERT_TRUE(pair.client.GetUnacknowledgedBytes(bytes));
    EXPECT_EQ(bytes, 0u);

    // Without the loop running the server reads nothing: fill until the client would block.
    std::vector<std::uint8_t> block(65536, 0x42);
    std::size_t sent = 0;
    while (true) {
        const int n = pair.client.Send(block.data(), static_cast<int>(block.size()));
        if (n == plat::SOCKET_ERROR)
            break;
        sent += static_cast<std::size_t>(n);
        ASSERT_LT(sent, std::size_t{256} << 20) << "the socket never blocked";
    }
    std::uint64_t unacknowledged = 0;
    std::uint64_t receivable = 0;
    ASSERT_TRUE(pair.client.GetUnacknowledgedBytes(unacknowledged));
    ASSERT_TRUE(pair.server.GetReceivableBytes(receivable));
    EXPECT_GT(unacknowledged, 0u);
    EXPECT_GT(receivable, 0u);
    // Unacknowledged bytes are a part of what was sent, so they can never exceed it.
    EXPECT_LE(unacknowledged, sent);
    // Every byte is on its way or waiting to be read (bytes received but not acknowledged
    // yet are both).
    EXPECT_GE(unacknowledged + receivable, sent);

    ASSERT_TRUE(runLoopUntil([&] { return pair.server.received.size() == sent; }));
    // The acknowledgement of the last bytes can trail the server's read of them, so the count is
    // polled until it reaches 0.
    ASSERT_TRUE(runLoopUntil([&] { return pair.client.GetUnacknowledgedBytes(bytes) && bytes == 0; }));
    ASSERT_TRUE(pair.server.GetReceivableBytes(receivable));
    EXPECT_EQ(receivable, 0u);

    plat::TcpLinkEstimate link;
    ASSERT_TRUE(pair.client.GetLinkEstimate(link));
    EXPECT_GT(link.smoothedRttUs, 0u);
    EXPECT_GT(link.minRttUs, 0u);
    // Round-trip times are in microseconds, so 1000000 is one second.
    EXPECT_LT(link.minRttUs, 1000000u) << "a loopback round trip under a second";
    EXPECT_GT(link.deliveryRateBytesPerSec, 0u);
}

TEST(AsyncSocket, LinkCallsWithoutASocketFail)
{
    plat::CAsyncSocket none;
    std::uint64_t bytes = 0;
    plat::TcpLinkEstimate link;
    EXPECT_FALSE(none.GetUnacknowledgedBytes(bytes));
    EXPECT_FALSE(none.GetReceivableBytes(bytes));
    EXPECT_FALSE(none.GetLinkEstimate(link));
    // Fields as the next test reads them back: idle 5 s, probe interval 2 s, 3 probes, 10000 ms
    // user timeout. All four calls fail with no socket and leave a non-zero last error.
    EXPECT_FALSE(none.WatchForDeadPeer({5, 2, 3, 10000}));
    EXPECT_NE(plat::CAsyncSocket::GetLastError(), 0);
}

TEST(AsyncSocket, WatchForDeadPeerSetsKeepAliveProbesAndTheUserTimeout)
{
    ConnectedPair pair;
    ASSERT_TRUE(pair.server.WatchForDeadPeer({7, 3, 4, 12000}));
    const auto option = [&](int level, int name) {
        int value = -1;
        socklen_t length = sizeof value;
        // Reads the option straight from the kernel through the socket handle, so the test checks
        // what was really set.
        EXPECT_EQ(getsockopt(pair.server.m_hSocket, level, name, &value, &length), 0);
        return value;
    };
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 7);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 3);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 4);
    // TCP_USER_TIMEOUT is in milliseconds, unlike the keep-alive values in seconds.
    EXPECT_EQ(option(IPPROTO_TCP, TCP_USER_TIMEOUT), 12000);
}

TEST(AsyncSocket, CallFromLoopRunsOnceTheLoopIsBackAndNeverAfterClose)
{
    // The using-declaration makes the protected CallFromLoop callable from the test.
    struct Caller : PeerSocket {
        using CAsyncSocket::CallFromLoop;
    };
    Caller socket;
    ASSERT_TRUE(socket.Create());
    int calls = 0;
    socket.CallFromLoop([&] { ++calls; });
    // The call is queued, not run inside CallFromLoop; it runs once control is back in the loop.
    EXPECT_EQ(calls, 0) << "called inside the caller's call";
    ASSERT_TRUE(runLoopUntil([&] { return calls == 1; }));

    socket.CallFromLoop([&] { ++calls; });
    // Close also drops the call queued just before it, so the count stays 1.
    socket.Close();
    socket.CallFromLoop([&] { ++calls; });   // no socket: nothing is queued
    runLoopFor(30);
    EXPECT_EQ(calls, 1);
}

TEST(AsyncSocket, PeerCloseAndResetArriveAsOnClose)
{
    {
        ConnectedPair pair;
        pair.client.Close();
        // Waits until a close error has been recorded; 0 means an orderly close by the peer.
        ASSERT_TRUE(runLoopUntil([&] { return pair.server.closeError >= 0; }));
        EXPECT_EQ(pair.server.closeError, 0);
    }
    {
        ConnectedPair pair;
        // Linger on with a zero timeout makes close send a reset instead of an orderly shutdown.
        linger abortive{1, 0};   // close with a reset
        ASSERT_EQ(setsockopt(pair.client.m_hSocket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive), 0);
        pair.client.Close();
        ASSERT_TRUE(runLoopUntil([&] { return pair.server.closeError >= 0; }));
        EXPECT_EQ(pair.server.closeError, plat::WSAECONNRESET);
    }
}

TEST(AsyncSocket, SocketDestroyedInsideItsOwnNotificationIsSafe)
{
    AcceptingSocket listener;
    std::unique_ptr<PeerSocket> server = std::make_unique<PeerSocket>();
    listener.onAccept = [&] { listener.Accept(*server); };
    const plat::UINT port = listener.listenOnLoopback();

    struct SelfDestroying : PeerSocket {
        std::unique_ptr<SelfDestroying>* owner = nullptr;
        // Deletes the socket from within its own receive notification; the test passes if the code
        // that called OnReceive touches nothing of it afterwards.
        void OnReceive(int) override { owner->reset(); }   // deletes this
    };
    auto client = std::make_unique<SelfDestroying>();
    client->owner = &client;
    ASSERT_TRUE(client->connectTo(port));
    // The server is accepted once its handle is valid; only then can it send.
    ASSERT_TRUE(runLoopUntil([&] { return server->m_hSocket != plat::INVALID_SOCKET; }));
    ASSERT_TRUE(server->sendAll("x", 1));
    ASSERT_TRUE(runLoopUntil([&] { return client == nullptr; }));
    // Gives any late notification meant for the deleted socket time to arrive.
    runLoopFor(50);
}

TEST(AsyncSocket, SocketOptionBeforeBindThenListen)
{
    AcceptingSocket listener;
    // Socket creates the socket without binding it, so options can be set before Bind.
    ASSERT_TRUE(listener.Socket(plat::WS_SOCK_STREAM, plat::FD_ALL_EVENTS));
    const plat::BOOL reuse = plat::TRUE;
    ASSERT_TRUE(listener.SetSockOpt(plat::WS_SO_REUSEADDR, &reuse, sizeof reuse));
    int value = 0;
    socklen_t length = sizeof value;
    ASSERT_EQ(getsockopt(listener.m_hSocket, SOL_SOCKET, SO_REUSEADDR, &value, &length), 0);
    EXPECT_EQ(value, 1);
    // Port 0 lets the kernel choose; GetSockName reports the port it chose.
    ASSERT_TRUE(listener.Bind(0, "127.0.0.1"));
    ASSERT_TRUE(listener.Listen(5));
    std::string address;
    plat::UINT port = 0;
    ASSERT_TRUE(listener.GetSockName(address, port));
    EXPECT_EQ(address, "127.0.0.1");

    PeerSocket server;
    bool accepted = false;
    // Set after Listen but before the connect; notifications come only while the loop runs, so
    // none is missed.
    listener.onAccept = [&] { accepted = listener.Accept(server) == plat::TRUE; };
    PeerSocket client;
    ASSERT_TRUE(client.connectTo(port));
    ASSERT_TRUE(runLoopUntil([&] { return accepted; }));
}

TEST(AsyncSocket, CreateWhoseBindFailsLeavesNoSocket)
{
    AcceptingSocket first;
    const plat::UINT port = first.listenOnLoopback();
    plat::CAsyncSocket second;
    EXPECT_FALSE(second.Create(port, plat::WS_SOCK_STREAM, plat::FD_ALL_EVENTS, "127.0.0.1"));
    EXPECT_EQ(plat::CAsyncSocket::GetLastError(), plat::WSAEADDRINUSE);
    // A Create whose bind fails closes the socket it made, so a later Create on the same object,
    // once the port is free, succeeds.
    EXPECT_EQ(second.m_hSocket, plat::INVALID_SOCKET);
    first.Close();
    EXPECT_TRUE(second.Create(port, plat::WS_SOCK_STREAM, plat::FD_ALL_EVENTS, "127.0.0.1"));
}

namespace {

// Uses up every descriptor the process may open (the soft limit is lowered to just above the
// descriptors in use, then filled); gives them back when it goes.
class NoDescriptorsLeft {
public:
    NoDescriptorsLeft()
    {
        getrlimit(RLIMIT_NOFILE, &saved_);
        int highest = 0;
        // Finds the highest open descriptor number; the iterator's own descriptor is listed too,
        // and names that are not numbers are skipped by the catch.
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            try {
                highest = std::max(highest, std::stoi(entry.path().filename().string()));
            } catch (...) {
            }
        }
        rlimit low = saved_;
        // The soft limit becomes at most 32 above the highest descriptor: with highest 9 it is 41,
        // never more than the saved limit.
        low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, static_cast<rlim_t>(highest) + 32);
        setrlimit(RLIMIT_NOFILE, &low);
        while (true) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                // Only running into the limit counts as exhausted; any other open failure leaves
                // it false.
                exhausted_ = errno == EMFILE;
                break;
            }
            held_.push_back(fd);
        }
    }
    ~NoDescriptorsLeft() { release(); }
    bool exhausted() const { return exhausted_; }
    void release()
    {
        for (int fd : held_)
            ::close(fd);
        held_.clear();
        // Closes first, then restores the saved limit; the destructor calls this again, which then
        // closes nothing and only sets the limit once more.
        setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    rlimit saved_{};
    std::vector<int> held_;
    bool exhausted_ = false;
};

} // namespace

TEST(AsyncSocket, AcceptWithNoDescriptorLeftDropsTheWaitingConnectionWithoutSpinning)
{
    AcceptingSocket listener;
    int notifications = 0;
    int failures = 0;
    int lastError = 0;
    std::vector<std::unique_ptr<PeerSocket>> accepted;
    // Each notification tries to accept into a fresh socket; a failure is counted and its error
    // kept.
    listener.onAccept = [&] {
        ++notifications;
        auto socket = std::make_unique<PeerSocket>();
        if (listener.Accept(*socket)) {
            accepted.push_back(std::move(socket));
        } else {
            ++failures;
            lastError = plat::CAsyncSocket::GetLastError();
        }
    };
    const plat::UINT port = listener.listenOnLoopback();
    // A first connection is taken and let go while descriptors are plentiful, so that all the
    // accept path does has run once: the sanitizers' own checks need a descriptor the first
    // time they meet a type, and would fail for want of one below.
    {
        PeerSocket first;
        ASSERT_TRUE(first.connectTo(port));
        ASSERT_TRUE(runLoopUntil([&] { return !accepted.empty(); }, 2000));
        accepted.clear();
        notifications = 0;
    }

    PeerSocket client;
    ASSERT_TRUE(client.Create());
    // The kernel completes the handshake into the listen queue without an accept, so the listener
    // is notified while descriptors are gone.
    EXPECT_FALSE(client.Connect("127.0.0.1", port));   // under way; the kernel completes it
    {
        NoDescriptorsLeft full;
        ASSERT_TRUE(full.exhausted());
        // The client learns within a bounded time that it was not served.
        ASSERT_TRUE(runLoopUntil([&] { return client.closeError >= 0 || client.connectError > 0; }, 2000))
            << "the waiting connection was neither taken nor dropped";
        EXPECT_GE(failures, 1);
        // Running out of per-process descriptors is reported as WSAEMFILE.
        EXPECT_EQ(lastError, plat::WSAEMFILE);
        EXPECT_TRUE(accepted.empty());
        // And the listener is not woken again and again for it.
        const int before = notifications;
        runLoopFor(200);
        // At most three notifications in 200 ms, and five in all, where a notification that fired
        // in a loop would run up far more.
        EXPECT_LE(notifications - before, 3) << "the accept notification fires in a loop";
        EXPECT_LE(notifications, 5);
    }
    // Descriptors are back: the listener still takes connections.
    PeerSocket next;
    // full has gone out of scope, so its descriptors and limit are back.
    ASSERT_TRUE(next.connectTo(port));
    ASSERT_TRUE(runLoopUntil([&] { return !accepted.empty(); }, 2000));
    ASSERT_TRUE(next.sendAll("ok", 2));
    ASSERT_TRUE(runLoopUntil([&] { return accepted[0]->received.size() == 2; }));
}

TEST(AsyncSocket, DeleteLaterInsideItsOwnNotificationDeletesOnlyOnceTheLoopIsBack)
{
    // Static because the local struct's destructor cannot capture locals; reset so a repeated run
    // starts from 0.
    static int destroyed = 0;
    destroyed = 0;
    struct Counted : PeerSocket {
        bool aliveAtEndOfNotification = false;
        bool* report = nullptr;
        ~Counted() override { ++destroyed; }
        void OnClose(int errorCode) override
        {
            closeError = errorCode;
            Close();
            // Deletion is deferred, so the next line may still write through this and read
            // destroyed as 0.
            plat::DeleteLater(this);
            *report = destroyed == 0;   // still here at the end of its own notification
        }
    };
    AcceptingSocket listener;
    // Created with new and never deleted by the test: DeleteLater frees it.
    auto* server = new Counted();
    bool aliveAtEnd = false;
    server->report = &aliveAtEnd;
    bool accepted = false;
    listener.onAccept = [&] { accepted = listener.Accept(*server) == plat::TRUE; };
    PeerSocket client;
    ASSERT_TRUE(client.connectTo(listener.listenOnLoopback()));
    ASSERT_TRUE(runLoopUntil([&] { return accepted; }));
    client.Close();
    // destroyed reaching 1 shows the deferred deletion ran once the loop was back.
    ASSERT_TRUE(runLoopUntil([&] { return destroyed == 1; }));
    EXPECT_TRUE(aliveAtEnd);
}
