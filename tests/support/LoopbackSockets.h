// Loopback helpers for socket tests: a listening socket on 127.0.0.1 that accepts into a
// socket the test provides, and a peer socket that records what it receives.
#pragma once

#include "platform/net/AsyncSocket.h"
#include "platform/net/SocketErrors.h"
#include "tests/support/EventLoop.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hvtest {

// Accepts every waiting connection with the function the test gives.
class AcceptingSocket : public plat::CAsyncSocket {
public:
    std::function<void()> onAccept;

    plat::UINT listenOnLoopback()
    {
        Create(0, plat::WS_SOCK_STREAM, plat::FD_ALL_EVENTS, "127.0.0.1");
        Listen(5);
        std::string address;
        plat::UINT port = 0;
        GetSockName(address, port);
        return port;
    }

protected:
    void OnAccept(int errorCode) override
    {
        if (onAccept)
            onAccept();
    }
};

// A loopback port free at the time of the call, for a program that must be told which port
// to listen on (a port setting of 0 is no "any port" choice).
inline plat::UINT freeLoopbackPort()
{
    plat::CAsyncSocket probe;
    plat::UINT port = 0;
    if (probe.Create(0, plat::WS_SOCK_STREAM, 0, "127.0.0.1")) {
        std::string address;
        probe.GetSockName(address, port);
    }
    probe.Close();
    return port;
}

// A plain peer: records every byte and every notification.
class PeerSocket : public plat::CAsyncSocket {
public:
    std::vector<std::uint8_t> received;
    bool connected = false;
    int connectError = -1;
    int closeError = -1;
    int sendNotifications = 0;

    bool connectTo(plat::UINT port)
    {
        Create();
        if (Connect("127.0.0.1", port))
            connected = true;
        return runLoopUntil([&] { return connected || connectError > 0; });
    }

    // Sends every byte, running the loop while the socket would block.
    bool sendAll(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        std::size_t done = 0;
        while (done < size) {
            const int n = Send(bytes + done, static_cast<int>(size - done));
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n == plat::SOCKET_ERROR && GetLastError() == plat::WSAEWOULDBLOCK) {
                runLoopFor(5);
            } else {
                return false;
            }
        }
        return true;
    }
    bool sendAll(const std::vector<std::uint8_t>& data) { return sendAll(data.data(), data.size()); }

protected:
    void OnConnect(int errorCode) override
    {
        connected = errorCode == 0;
        connectError = errorCode;
    }
    void OnSend(int) override { ++sendNotifications; }
    void OnReceive(int) override
    {
        std::uint8_t buffer[65536];
        const int n = Receive(buffer, sizeof buffer);
        if (n > 0)
            received.insert(received.end(), buffer, buffer + n);
    }
    void OnClose(int errorCode) override { closeError = errorCode; }
};

} // namespace hvtest
