#include "platform/net/AsyncSocket.h"
#include "platform/net/SocketErrors.h"
#include "tests/support/EventLoop.h"
#include "tests/support/LoopbackSockets.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <netdb.h>
#include <sys/socket.h>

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
    closed.Close();   // nothing listens on the port any more

    PeerSocket client;
    ASSERT_TRUE(client.Create());
    EXPECT_FALSE(client.Connect("127.0.0.1", port));
    EXPECT_EQ(plat::CAsyncSocket::GetLastError(), plat::WSAEWOULDBLOCK);
    ASSERT_TRUE(runLoopUntil([&] { return client.connectError > 0; }));
    EXPECT_EQ(client.connectError, plat::WSAECONNREFUSED);
    EXPECT_EQ(client.sendNotifications, 0);
}

TEST(AsyncSocket, UnresolvableNameFailsAtOnce)
{
    PeerSocket client;
    ASSERT_TRUE(client.Create());
    EXPECT_FALSE(client.Connect("no-such-host.invalid", 80));
    EXPECT_EQ(plat::CAsyncSocket::GetLastError(), plat::WSAHOST_NOT_FOUND);
}

TEST(AsyncSocket, BindingAPortInUseFailsWithAddressInUse)
{
    AcceptingSocket first;
    const plat::UINT port = first.listenOnLoopback();
    plat::CAsyncSocket second;
    EXPECT_FALSE(second.Create(port, plat::WS_SOCK_STREAM, plat::FD_ALL_EVENTS, "127.0.0.1"));
    EXPECT_EQ(plat::CAsyncSocket::GetLastError(), plat::WSAEADDRINUSE);
}

TEST(AsyncSocket, ReceivesDataAndReportsPeerAddress)
{
    ConnectedPair pair;
    ASSERT_TRUE(pair.client.sendAll("hello", 5));
    ASSERT_TRUE(runLoopUntil([&] { return pair.server.received.size() == 5; }));
    EXPECT_EQ(std::string(pair.server.received.begin(), pair.server.received.end()), "hello");

    std::string address;
    plat::UINT port = 0;
    ASSERT_TRUE(pair.server.GetPeerName(address, port));
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_NE(port, 0u);
}

TEST(AsyncSocket, SendThatWouldBlockIsFollowedByOneOnSendOnceThePeerReads)
{
    ConnectedPair pair;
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
    EXPECT_EQ(pair.client.sendNotifications, before);
    ASSERT_TRUE(runLoopUntil([&] { return pair.client.sendNotifications == before + 1; }));
    ASSERT_TRUE(runLoopUntil([&] { return pair.server.received.size() == sent; }));
    runLoopFor(50);
    EXPECT_EQ(pair.client.sendNotifications, before + 1);
}

TEST(AsyncSocket, PeerCloseAndResetArriveAsOnClose)
{
    {
        ConnectedPair pair;
        pair.client.Close();
        ASSERT_TRUE(runLoopUntil([&] { return pair.server.closeError >= 0; }));
        EXPECT_EQ(pair.server.closeError, 0);
    }
    {
        ConnectedPair pair;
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
        void OnReceive(int) override { owner->reset(); }   // deletes this
    };
    auto client = std::make_unique<SelfDestroying>();
    client->owner = &client;
    ASSERT_TRUE(client->connectTo(port));
    ASSERT_TRUE(runLoopUntil([&] { return server->m_hSocket != plat::INVALID_SOCKET; }));
    ASSERT_TRUE(server->sendAll("x", 1));
    ASSERT_TRUE(runLoopUntil([&] { return client == nullptr; }));
    runLoopFor(50);
}
