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
    timerId = plat::SetTimer(nullptr, 0, SEND_PUMP_MS, &CTcpCom::timerProc);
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

void CTcpCom::timerProc(plat::HWND, plat::UINT, plat::UINT_PTR, plat::DWORD)
{
    CTcpCom* com = instance();
    if (com && com->activeStream)
        com->activeStream->pumpSend();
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
    stream->ShutDown(plat::SD_BOTH);
    stream->Close();
    delete stream;
}

void CTcpCom::startListening(std::uint16_t port, int localOnly, plat::HWND wnd)
{
    notifyWnd = wnd;
    if (!listenStream.Create(port, plat::WS_SOCK_STREAM, plat::FD_ALL_EVENTS, localOnly == 1 ? "127.0.0.1" : nullptr))
        return;
    const plat::BOOL reuse = plat::TRUE;
    // A socket that cannot listen is closed again, so that a later attempt can create it.
    if (!listenStream.SetSockOpt(plat::WS_SO_REUSEADDR, &reuse, sizeof reuse, plat::WS_SOL_SOCKET)) {
        listenStream.Close();
        return;
    }
    listenStream.parent = this;
    if (!listenStream.Listen(5)) {
        listenStream.Close();
        return;
    }
    comState = COM_WAITING;
    notifyListener();
}

void CTcpCom::connectTo(const std::string& host, std::uint16_t port, plat::HWND wnd)
{
    notifyWnd = wnd;
    auto* stream = new CTcpSockStream();
    stream->Create(0, plat::WS_SOCK_STREAM, plat::FD_ALL_EVENTS, nullptr);
    stream->parent = this;
    stream->notifyWnd = notifyWnd;
    stream->setStreamName("connect()");

    if (stream->Connect(host.c_str(), port)) {
        stream->streamState = STREAM_CONNECTED;
        readPeerAddress(*stream);
        comState = COM_CONNECTED;
        activeStream = stream;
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

void CTcpCom::onAccepted(std::string name)
{
    auto* stream = new CTcpSockStream();
    stream->notifyWnd = notifyWnd;
    if (!listenStream.Accept(*stream)) {
        // Nothing was accepted (the peer gave up, or no descriptor was free).
        delete stream;
        return;
    }
    if (comState == COM_CONNECTED) {
        discardStream(stream);
        return;
    }
    readPeerAddress(*stream);
    plat::DebugPrintf("●●ACCEPT PeerAddress=%s, port=%d\n", peerAddress.c_str(), static_cast<int>(peerPort));
    stream->parent = this;
    stream->streamState = STREAM_CONNECTED;
    stream->setStreamName("accept()");
    activeStream = stream;
    comState = COM_CONNECTED;
    notifyListener();
}

void CTcpCom::onConnected(std::string name)
{
    if (!activeStream)
        return;
    activeStream->streamState = STREAM_CONNECTED;
    readPeerAddress(*activeStream);
    comState = COM_CONNECTED;
    notifyListener();
}

void CTcpCom::onClosed(std::string name)
{
    endActiveConnection(std::move(name));
}

void CTcpCom::onSocketError(std::string name, int errorCode)
{
    endActiveConnection(std::move(name));
}

void CTcpCom::endActiveConnection(std::string name)
{
    // The listening socket has no name; its events do not end the connection.
    if (name.empty())
        return;
    comState = COM_IDLE;
    if (activeStream) {
        discardStream(activeStream);
        activeStream = nullptr;
    }
    notifyListener();
}

} // namespace hv
