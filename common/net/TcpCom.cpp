#include "common/net/TcpCom.h"

#include "platform/core/Debug.h"
#include "platform/net/SocketErrors.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ThreadTimer.h"

#include <new>

namespace hv {

namespace {
CTcpCom* g_instance = nullptr;
}

CTcpCom* CTcpCom::instance()
{
    if (!g_instance)
        g_instance = new (std::nothrow) CTcpCom();
    return g_instance;
}

void CTcpCom::destroyInstance()
{
    delete g_instance;
    g_instance = nullptr;
}

CTcpCom::CTcpCom()
{
    // The timer's callback is bound to this manager, which kills the timer before it goes.
    timerId = plat::SetTimer(nullptr, 0, SEND_PUMP_MS, [this] { timerProc(); });
}

CTcpCom::~CTcpCom()
{
    listenStream.Close();
    if (activeStream) {
        discardStream(activeStream);
        activeStream = nullptr;
    }
    plat::KillTimer(nullptr, timerId);
}

CTcpSockStream* CTcpCom::connectedStream() const
{
    return comState == COM_CONNECTED ? activeStream : nullptr;
}

MessageRing* CTcpCom::connectedSendRing()
{
    CTcpSockStream* stream = g_instance ? g_instance->connectedStream() : nullptr;
    return stream ? &stream->sendRing : nullptr;
}

void CTcpCom::timerProc()
{
    if (CTcpSockStream* stream = connectedStream(); stream && peerFellSilent(*stream)) {
        plat::DebugPrintf("PEER SILENT %s:%u for %lld ms: connection closed\n", peerAddress.c_str(), peerPort,
                          static_cast<long long>(stream->silence().count()));
        endActiveConnection(*stream);
        return;
    }
    if (activeStream)
        activeStream->pumpSend();
}

bool CTcpCom::peerFellSilent(CTcpSockStream& stream) const
{
    if (silenceLimitMs <= 0 || stream.silence() < std::chrono::milliseconds(silenceLimitMs))
        return false;
    // Bytes that arrived while this thread was held up elsewhere are no silence: the timer
    // may come before the socket's notification.
    std::uint64_t waiting = 0;
    if (stream.GetReceivableBytes(waiting) && waiting > 0) {
        stream.restartSilenceClock();
        return false;
    }
    return true;
}

void CTcpCom::beginConnection(CTcpSockStream& stream)
{
    stream.streamState = STREAM_CONNECTED;
    stream.watchForVanishedPeer();
    stream.restartSilenceClock();
    activeStream = &stream;
    comState = COM_CONNECTED;
}

void CTcpCom::notifyListener()
{
    if (listener)
        listener->onComStateChanged();
}

void CTcpCom::readPeerAddress(const CTcpSockStream& stream)
{
    plat::UINT port = 0;
    stream.GetPeerName(peerAddress, port);
    peerPort = port;
}

void CTcpCom::discardStream(CTcpSockStream* stream)
{
    stream->parent = nullptr;
    stream->notifyWnd = nullptr;
    stream->ShutDown(plat::SD_BOTH);
    stream->Close();
    plat::DeleteLater(stream);
}

int CTcpCom::failListening(int code)
{
    // A socket that cannot listen is closed again, so that a later attempt can bind anew.
    listenStream.Close();
    listenStream.parent = nullptr;
    return code != 0 && code != 1 ? code : plat::WSAEINVAL;
}

int CTcpCom::startListening(std::uint16_t port, int localOnly, plat::HWND wnd)
{
    notifyWnd = wnd;
    // The socket, then the reuse option, then the bind: on Linux the option counts only if
    // it is set before the bind (a port whose last connection is in TIME_WAIT binds again).
    if (!listenStream.Socket(plat::WS_SOCK_STREAM, plat::FD_ALL_EVENTS))
        return failListening(plat::CAsyncSocket::GetLastError());
    listenStream.role = StreamRole::Listener;
    const plat::BOOL reuse = plat::TRUE;
    if (!listenStream.SetSockOpt(plat::WS_SO_REUSEADDR, &reuse, sizeof reuse, plat::WS_SOL_SOCKET))
        return failListening(plat::CAsyncSocket::GetLastError());
    // Local only unless explicitly 0: the port has no authentication, so it fails closed.
    if (!listenStream.Bind(port, localOnly != 0 ? "127.0.0.1" : nullptr))
        return failListening(plat::CAsyncSocket::GetLastError());
    listenStream.parent = this;
    if (!listenStream.Listen(5))
        return failListening(plat::CAsyncSocket::GetLastError());
    comState = COM_WAITING;
    notifyListener();
    return 1;
}

void CTcpCom::connectTo(const std::string& host, std::uint16_t port, plat::HWND wnd)
{
    notifyWnd = wnd;
    auto* stream = new CTcpSockStream();
    stream->Create(0, plat::WS_SOCK_STREAM, plat::FD_ALL_EVENTS, nullptr);
    stream->sendWithoutDelay();
    stream->parent = this;
    stream->notifyWnd = notifyWnd;
    stream->setStreamName("connect()");

    if (stream->Connect(host.c_str(), port)) {
        readPeerAddress(*stream);
        beginConnection(*stream);
        notifyListener();
        return;
    }
    if (plat::CAsyncSocket::GetLastError() == plat::WSAEWOULDBLOCK) {
        stream->streamState = STREAM_CONNECTING;
        comState = COM_WAITING;
        activeStream = stream;
        notifyListener();
        return;
    }
    discardStream(stream);
    plat::MessageBox(nullptr, CONNECT_FAILED_TEXT, {}, plat::MB_OK);
}

void CTcpCom::closeAll()
{
    listenStream.ShutDown(plat::SD_BOTH);
    listenStream.Close();
    if ((comState == COM_WAITING || comState == COM_CONNECTED) && activeStream) {
        discardStream(activeStream);
        activeStream = nullptr;
    }
    comState = COM_IDLE;
    notifyListener();
}

void CTcpCom::onAccepted(const CTcpSockStream& from, std::string name)
{
    auto* stream = new CTcpSockStream();
    stream->notifyWnd = notifyWnd;
    if (!listenStream.Accept(*stream)) {
        // Nothing was accepted (the peer gave up, or no descriptor was free: the platform
        // then drops the waiting connection). The stream never had a socket.
        delete stream;
        return;
    }
    if (comState == COM_CONNECTED) {
        discardStream(stream);
        return;
    }
    readPeerAddress(*stream);
    stream->sendWithoutDelay();
    plat::DebugPrintf("●●ACCEPT PeerAddress=%s, port=%d\n", peerAddress.c_str(), static_cast<int>(peerPort));
    stream->parent = this;
    stream->setStreamName("accept()");
    beginConnection(*stream);
    notifyListener();
}

void CTcpCom::onConnected(const CTcpSockStream& stream, std::string name)
{
    if (!activeStream)
        return;
    readPeerAddress(*activeStream);
    beginConnection(*activeStream);
    notifyListener();
}

void CTcpCom::onClosed(const CTcpSockStream& stream, std::string name)
{
    endActiveConnection(stream);
}

void CTcpCom::onSocketError(const CTcpSockStream& stream, std::string name, int errorCode)
{
    endActiveConnection(stream);
}

void CTcpCom::endActiveConnection(const CTcpSockStream& stream)
{
    // The listening socket's own events do not end the connection.
    if (stream.role == StreamRole::Listener)
        return;
    comState = COM_IDLE;
    if (activeStream) {
        discardStream(activeStream);
        activeStream = nullptr;
    }
    notifyListener();
}

} // namespace hv
