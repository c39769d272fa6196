// A non-blocking TCP socket whose readiness arrives as notifications on the user-interface
// thread, with the socket library's semantics:
//  - OnReceive when data can be read; it comes again only after Receive was called.
//  - OnAccept when a connection waits; it comes again only after Accept was called.
//  - OnConnect when a connect in progress ends (0, or the error), then OnSend once.
//  - OnSend after a Send that would block, once the socket can take data again. It does not
//    come on every turn of the loop. AsyncSelect with FD_WRITE asks for one more OnSend,
//    delivered from the message loop as soon as the socket can take data.
//  - OnClose when the peer closed the connection (0) or reset it (the error).
// Errors are the socket library's numbers (SocketErrors.h), read with GetLastError().
#pragma once

#include "platform/core/Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace plat {

using SOCKET = int;
inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;

// Socket types, levels and options in the socket library's numbering.
inline constexpr int WS_SOCK_STREAM = 1;
inline constexpr int WS_SOL_SOCKET = 0xFFFF;
inline constexpr int WS_SO_REUSEADDR = 0x0004;
inline constexpr int WS_IPPROTO_TCP = 6;
inline constexpr int WS_TCP_NODELAY = 0x0001;

// ShutDown directions.
inline constexpr int SD_RECEIVE = 0;
inline constexpr int SD_SEND = 1;
inline constexpr int SD_BOTH = 2;

// Keep-alive probes and a bound on unacknowledged data, so that the kernel itself gives a
// connection up when its peer has vanished (a machine that left the network sends no reset).
struct DeadPeerTimeouts {
    int keepAliveIdleSeconds;       // silence before the first probe
    int keepAliveIntervalSeconds;   // between probes
    int keepAliveProbes;            // unanswered probes before the connection is dropped
    unsigned userTimeoutMs;         // how long sent data may stay unacknowledged
};

// The kernel's estimate of a connection's link. 0 where the kernel has no figure yet.
struct TcpLinkEstimate {
    std::uint32_t smoothedRttUs = 0;
    std::uint32_t minRttUs = 0;
    std::uint64_t deliveryRateBytesPerSec = 0;
};

class CAsyncSocket {
public:
    CAsyncSocket();
    virtual ~CAsyncSocket();
    CAsyncSocket(const CAsyncSocket&) = delete;
    CAsyncSocket& operator=(const CAsyncSocket&) = delete;

    // Creates the socket and binds it to address (dotted IPv4, nullptr = every local address)
    // and port (0 = any port). events selects the notifications wanted (FD_...). Socket and
    // Bind in one step; on a failed bind the socket is closed again.
    BOOL Create(UINT port = 0, int socketType = WS_SOCK_STREAM, long events = FD_ALL_EVENTS,
                const char* address = nullptr);
    // The two halves of Create, for options that must be set before the bind (SO_REUSEADDR):
    // Socket makes the unbound socket, Bind gives it its address and port.
    BOOL Socket(int socketType = WS_SOCK_STREAM, long events = FD_ALL_EVENTS);
    BOOL Bind(UINT port, const char* address = nullptr);
    // Connects to a host name or dotted address. A connection under way returns FALSE with
    // GetLastError() = WSAEWOULDBLOCK; its end comes as OnConnect. A name that cannot be
    // resolved returns FALSE with WSAHOST_NOT_FOUND (or another resolver error).
    BOOL Connect(const char* hostAddress, UINT port);
    BOOL Listen(int backlog = 5);
    // Accepts a waiting connection into connected, which must not hold a socket yet. When no
    // descriptor is left (WSAEMFILE), the waiting connection is reset and dropped, so that it
    // does not wake the listener again and again; the listener goes on listening.
    BOOL Accept(CAsyncSocket& connected);
    // recv/send: bytes moved, 0 (receive: peer closed, or a zero-length request), or
    // SOCKET_ERROR with GetLastError().
    int Receive(void* buffer, int length, int flags = 0);
    int Send(const void* buffer, int length, int flags = 0);
    void Close();
    BOOL ShutDown(int how = SD_SEND);
    BOOL GetPeerName(std::string& address, UINT& port) const;
    BOOL GetSockName(std::string& address, UINT& port) const;
    BOOL SetSockOpt(int optionName, const void* optionValue, int optionLength, int level = WS_SOL_SOCKET);
    // Selects the notifications wanted from now on. With FD_WRITE, an OnSend follows from the
    // message loop once the socket can take data (at once when it can already), as selecting
    // again does with the socket library.
    BOOL AsyncSelect(long events = FD_ALL_EVENTS);

    // The connection's link (SocketLink.cpp). Each returns FALSE with GetLastError() when the
    // socket cannot answer (none, or not a connection).
    // Turns on keep-alive probes and the bound on unacknowledged data.
    BOOL WatchForDeadPeer(const DeadPeerTimeouts& timeouts);
    // Bytes written to the socket that the peer has not acknowledged yet, sent or not.
    BOOL GetUnacknowledgedBytes(std::uint64_t& bytes) const;
    // Bytes that arrived and wait to be received.
    BOOL GetReceivableBytes(std::uint64_t& bytes) const;
    BOOL GetLinkEstimate(TcpLinkEstimate& estimate) const;

    static int GetLastError();
    // Sets the number GetLastError() returns on this thread.
    static void SetLastError(int code);

    SOCKET m_hSocket = INVALID_SOCKET;

protected:
    virtual void OnReceive(int errorCode) {}
    virtual void OnSend(int errorCode) {}
    virtual void OnAccept(int errorCode) {}
    virtual void OnConnect(int errorCode) {}
    virtual void OnClose(int errorCode) {}

    // Calls call from the message loop once it is back, unless this socket was closed or
    // destroyed meanwhile: a notification of the owner's own that never runs inside the
    // owner's call.
    void CallFromLoop(std::function<void()> call);

private:
    void attach(SOCKET fd, long events, bool readable = true);
    void armRead();
    void armWrite();
    void onReadable();
    void onWritable();
    void deliverDeferredConnectError(int errorCode);
    // Accept without a descriptor: resets and drops the waiting connection with the spare
    // descriptor; false when there was none to drop it with.
    bool dropWaitingConnection();
    // Arms reading again after a pause (accept could not take the waiting connection).
    void armReadLater();

    long events_ = 0;
    bool listening_ = false;
    bool connecting_ = false;
    bool readRetryPending_ = false;
    // A listening socket keeps one descriptor in reserve, given up only to drop a waiting
    // connection when no other descriptor is left.
    int spareDescriptor_ = -1;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    // Shared with queued callbacks, which must not touch a socket that was destroyed.
    std::shared_ptr<bool> alive_;
};

// Deletes the socket once the message loop is back (at once when there is no application
// object), so that a socket can be given up from inside its own notification, as its
// notifiers are. Close it first: until then it still delivers notifications.
void DeleteLater(CAsyncSocket* socket);

} // namespace plat
