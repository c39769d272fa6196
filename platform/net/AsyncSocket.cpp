#include "platform/net/AsyncSocket.h"

#include "platform/net/SocketErrors.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace plat {

namespace {

thread_local int t_lastError = 0;

void setLastError(int code) { t_lastError = code; }
void setLastErrorFromErrno() { t_lastError = SocketErrorFromErrno(errno); }

// Resolves a host name or dotted address to an IPv4 address; 0 or a resolver error code.
int resolveIPv4(const char* host, in_addr& out)
{
    if (host == nullptr || *host == '\0')
        return WSAHOST_NOT_FOUND;
    if (inet_pton(AF_INET, host, &out) == 1)
        return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host, nullptr, &hints, &found);
    if (rc != 0)
        return SocketErrorFromResolver(rc);
    out = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return 0;
}

BOOL addressOf(SOCKET fd, bool peer, std::string& address, UINT& port)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    const int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len)
                        : getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    if (rc != 0) {
        setLastErrorFromErrno();
        return FALSE;
    }
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
    address = text;
    port = ntohs(sa.sin_port);
    return TRUE;
}

// Errors of a non-blocking connect that the socket library reports later, through the
// connect notification, rather than from the call.
bool isDeferredConnectError(int err)
{
    return err == ECONNREFUSED || err == ENETUNREACH || err == EHOSTUNREACH || err == ETIMEDOUT;
}

// Accept errors that leave the waiting connection where it is: without a pause the listener
// would be woken for it again at once.
bool isResourceShortage(int err)
{
    return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
}

// How long a listener that could not take a waiting connection sleeps before it looks again.
constexpr int kAcceptRetryMs = 100;

int openSpareDescriptor()
{
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

} // namespace

CAsyncSocket::CAsyncSocket() = default;

CAsyncSocket::~CAsyncSocket()
{
    Close();
}

int CAsyncSocket::GetLastError()
{
    return t_lastError;
}

void CAsyncSocket::SetLastError(int code)
{
    t_lastError = code;
}

BOOL CAsyncSocket::Create(UINT port, int socketType, long events, const char* address)
{
    if (m_hSocket != INVALID_SOCKET || socketType != WS_SOCK_STREAM) {
        setLastError(WSAEINVAL);
        return FALSE;
    }
    if (address) {
        in_addr checked{};
        if (inet_pton(AF_INET, address, &checked) != 1) {
            setLastError(WSAEINVAL);
            return FALSE;
        }
    }
    if (!Socket(socketType, events))
        return FALSE;
    if (!Bind(port, address)) {
        const int code = GetLastError();
        Close();
        setLastError(code);
        return FALSE;
    }
    return TRUE;
}

BOOL CAsyncSocket::Socket(int socketType, long events)
{
    if (m_hSocket != INVALID_SOCKET || socketType != WS_SOCK_STREAM) {
        setLastError(WSAEINVAL);
        return FALSE;
    }
    const SOCKET fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        setLastErrorFromErrno();
        return FALSE;
    }
    // Not connected and not listening yet: reading is armed by Listen or by the connect.
    attach(fd, events, false);
    return TRUE;
}

BOOL CAsyncSocket::Bind(UINT port, const char* address)
{
    if (m_hSocket == INVALID_SOCKET) {
        setLastError(WSAENOTSOCK);
        return FALSE;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (address && inet_pton(AF_INET, address, &sa.sin_addr) != 1) {
        setLastError(WSAEINVAL);
        return FALSE;
    }
    if (::bind(m_hSocket, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        setLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

void CAsyncSocket::attach(SOCKET fd, long events, bool readable)
{
    m_hSocket = fd;
    events_ = events;
    alive_ = std::make_shared<bool>(true);
    std::weak_ptr<bool> alive = alive_;
    readNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read);
    writeNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Write);
    writeNotifier_->setEnabled(false);
    QObject::connect(readNotifier_, &QSocketNotifier::activated, [this, alive] {
        if (!alive.expired())
            onReadable();
    });
    QObject::connect(writeNotifier_, &QSocketNotifier::activated, [this, alive] {
        if (!alive.expired())
            onWritable();
    });
    readNotifier_->setEnabled(readable && (events & (FD_READ | FD_ACCEPT | FD_CLOSE)) != 0);
}

void CAsyncSocket::armRead()
{
    if (readNotifier_ && (events_ & (FD_READ | FD_ACCEPT | FD_CLOSE)))
        readNotifier_->setEnabled(true);
}

void CAsyncSocket::armWrite()
{
    if (writeNotifier_)
        writeNotifier_->setEnabled(true);
}

BOOL CAsyncSocket::AsyncSelect(long events)
{
    if (m_hSocket == INVALID_SOCKET || !writeNotifier_) {
        setLastError(WSAENOTSOCK);
        return FALSE;
    }
    events_ = events;
    if (events & FD_WRITE)
        armWrite();
    return TRUE;
}

void CAsyncSocket::onReadable()
{
    // Disarmed until the owner reads (or accepts) again, as the socket library does.
    readNotifier_->setEnabled(false);
    if (connecting_)
        return;   // the connect's outcome comes first; reading is armed again after it
    if (listening_) {
        if (events_ & FD_ACCEPT)
            OnAccept(0);
        return;
    }
    char probe;
    const ssize_t n = ::recv(m_hSocket, &probe, 1, MSG_PEEK);
    if (n > 0) {
        if (events_ & FD_READ)
            OnReceive(0);
        else
            armRead();
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        armRead();
        return;
    }
    // The peer closed its side (0) or the connection failed (the error): no more reads.
    const int code = n == 0 ? 0 : SocketErrorFromErrno(errno);
    if (events_ & FD_CLOSE)
        OnClose(code);
}

void CAsyncSocket::onWritable()
{
    writeNotifier_->setEnabled(false);
    if (connecting_) {
        connecting_ = false;
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, &err, &len);
        std::weak_ptr<bool> alive = alive_;
        if (err == 0)
            armRead();
        if (events_ & FD_CONNECT)
            OnConnect(err == 0 ? 0 : SocketErrorFromErrno(err));
        // The connect notification may have destroyed this socket.
        if (err == 0 && !alive.expired() && (events_ & FD_WRITE))
            OnSend(0);
        return;
    }
    if (events_ & FD_WRITE)
        OnSend(0);
}

void CAsyncSocket::deliverDeferredConnectError(int errorCode)
{
    connecting_ = false;
    if (writeNotifier_)
        writeNotifier_->setEnabled(false);
    if (events_ & FD_CONNECT)
        OnConnect(errorCode);
}

BOOL CAsyncSocket::Connect(const char* hostAddress, UINT port)
{
    if (m_hSocket == INVALID_SOCKET) {
        setLastError(WSAENOTSOCK);
        return FALSE;
    }
    in_addr addr{};
    if (const int rc = resolveIPv4(hostAddress, addr); rc != 0) {
        setLastError(rc);
        return FALSE;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr = addr;
    if (::connect(m_hSocket, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
        armRead();
        return TRUE;
    }
    const int err = errno;
    if (err == EINPROGRESS) {
        connecting_ = true;
        armWrite();
        setLastError(WSAEWOULDBLOCK);
        return FALSE;
    }
    if (isDeferredConnectError(err)) {
        // Reported through OnConnect from the message loop, as for any connect in progress.
        connecting_ = true;
        const int code = SocketErrorFromErrno(err);
        std::weak_ptr<bool> alive = alive_;
        QTimer::singleShot(0, [this, alive, code] {
            if (!alive.expired())
                deliverDeferredConnectError(code);
        });
        setLastError(WSAEWOULDBLOCK);
        return FALSE;
    }
    setLastError(SocketErrorFromErrno(err));
    return FALSE;
}

BOOL CAsyncSocket::Listen(int backlog)
{
    if (::listen(m_hSocket, backlog) != 0) {
        setLastErrorFromErrno();
        return FALSE;
    }
    listening_ = true;
    if (spareDescriptor_ < 0)
        spareDescriptor_ = openSpareDescriptor();
    armRead();
    return TRUE;
}

BOOL CAsyncSocket::Accept(CAsyncSocket& connected)
{
    if (connected.m_hSocket != INVALID_SOCKET) {
        setLastError(WSAEINVAL);
        return FALSE;
    }
    const SOCKET fd = ::accept4(m_hSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    const int err = errno;
    if (fd < 0) {
        setLastError(SocketErrorFromErrno(err));
        if (!isResourceShortage(err)) {
            armRead();   // nothing was waiting, or the peer gave up: the backlog moved on
        } else if ((err == EMFILE || err == ENFILE) && dropWaitingConnection()) {
            armRead();   // the connection that could not be taken is gone; look at the next
        } else {
            armReadLater();   // it is still waiting: look again after a pause, not at once
        }
        return FALSE;
    }
    armRead();
    if (spareDescriptor_ < 0)
        spareDescriptor_ = openSpareDescriptor();
    connected.attach(fd, events_ ? events_ : FD_ALL_EVENTS);
    return TRUE;
}

bool CAsyncSocket::dropWaitingConnection()
{
    if (spareDescriptor_ < 0)
        spareDescriptor_ = openSpareDescriptor();   // a descriptor may have come free meanwhile
    if (spareDescriptor_ < 0)
        return false;
    ::close(spareDescriptor_);
    spareDescriptor_ = -1;
    const SOCKET dropped = ::accept4(m_hSocket, nullptr, nullptr, SOCK_CLOEXEC);
    if (dropped >= 0) {
        // Reset, so that the peer learns at once that it was not served.
        linger abortive{1, 0};
        ::setsockopt(dropped, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        ::close(dropped);
    }
    spareDescriptor_ = openSpareDescriptor();
    return dropped >= 0;
}

void CAsyncSocket::armReadLater()
{
    if (readRetryPending_ || !readNotifier_)
        return;
    readRetryPending_ = true;
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(kAcceptRetryMs, [this, alive] {
        if (alive.expired())
            return;
        readRetryPending_ = false;
        armRead();
    });
}

int CAsyncSocket::Receive(void* buffer, int length, int flags)
{
    if (m_hSocket == INVALID_SOCKET) {
        setLastError(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    if (length <= 0)
        return 0;   // nothing asked, nothing read
    const ssize_t n = ::recv(m_hSocket, buffer, static_cast<size_t>(length), flags);
    const int err = errno;
    armRead();
    if (n < 0) {
        setLastError(SocketErrorFromErrno(err));
        return SOCKET_ERROR;
    }
    return static_cast<int>(n);
}

int CAsyncSocket::Send(const void* buffer, int length, int flags)
{
    if (m_hSocket == INVALID_SOCKET) {
        setLastError(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    const ssize_t n = ::send(m_hSocket, buffer, static_cast<size_t>(length), flags | MSG_NOSIGNAL);
    if (n < 0) {
        const int code = SocketErrorFromErrno(errno);
        setLastError(code);
        if (code == WSAEWOULDBLOCK)
            armWrite();   // OnSend follows once the socket can take data again
        return SOCKET_ERROR;
    }
    return static_cast<int>(n);
}

void CAsyncSocket::Close()
{
    alive_.reset();
    // A notification of this socket may be running: the notifiers go once the loop is back.
    for (QSocketNotifier* notifier : {readNotifier_, writeNotifier_}) {
        if (!notifier)
            continue;
        notifier->setEnabled(false);
        notifier->disconnect();
        notifier->deleteLater();
    }
    readNotifier_ = writeNotifier_ = nullptr;
    if (m_hSocket != INVALID_SOCKET)
        ::close(m_hSocket);
    m_hSocket = INVALID_SOCKET;
    if (spareDescriptor_ >= 0)
        ::close(spareDescriptor_);
    spareDescriptor_ = -1;
    listening_ = connecting_ = readRetryPending_ = false;
    events_ = 0;
}

BOOL CAsyncSocket::ShutDown(int how)
{
    const int posixHow = how == SD_RECEIVE ? SHUT_RD : how == SD_SEND ? SHUT_WR : SHUT_RDWR;
    if (::shutdown(m_hSocket, posixHow) != 0) {
        setLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

BOOL CAsyncSocket::GetPeerName(std::string& address, UINT& port) const
{
    return addressOf(m_hSocket, true, address, port);
}

BOOL CAsyncSocket::GetSockName(std::string& address, UINT& port) const
{
    return addressOf(m_hSocket, false, address, port);
}

BOOL CAsyncSocket::SetSockOpt(int optionName, const void* optionValue, int optionLength, int level)
{
    // The options the programs use, in the socket library's numbering.
    int nativeLevel = 0;
    int nativeName = 0;
    if (level == WS_SOL_SOCKET && optionName == WS_SO_REUSEADDR) {
        nativeLevel = SOL_SOCKET;
        nativeName = SO_REUSEADDR;
    } else if (level == WS_IPPROTO_TCP && optionName == WS_TCP_NODELAY) {
        nativeLevel = IPPROTO_TCP;
        nativeName = TCP_NODELAY;
    } else {
        setLastError(WSAENOPROTOOPT);
        return FALSE;
    }
    if (::setsockopt(m_hSocket, nativeLevel, nativeName, optionValue, static_cast<socklen_t>(optionLength)) != 0) {
        setLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

void CAsyncSocket::CallFromLoop(std::function<void()> call)
{
    if (!alive_)
        return;
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, [alive, call = std::move(call)] {
        if (!alive.expired())
            call();
    });
}

void DeleteLater(CAsyncSocket* socket)
{
    if (!socket)
        return;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        delete socket;   // no loop runs, so no notification of it can be under way
        return;
    }
    // Held by the queued call: deleted when it runs, or with it if the loop never turns again.
    std::shared_ptr<CAsyncSocket> held(socket);
    QTimer::singleShot(0, application, [held]() mutable { held.reset(); });
}

} // namespace plat
