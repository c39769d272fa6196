// The one object per process that owns the program's TCP connection: the listening socket
// (host), the stream of the active connection, the connection state and the peer's address,
// and the 20 ms timer that pumps the active stream's send ring and watches for a peer gone
// silent. One listener is told of every state change. Only one connection exists at a time.
#pragma once

#include "common/net/TcpSockStream.h"
#include "platform/core/Types.h"

#include <cstdint>
#include <string>

namespace hv {

inline constexpr std::int32_t COM_IDLE = 0;
inline constexpr std::int32_t COM_WAITING = 1;     // host: listening; viewer: connecting
inline constexpr std::int32_t COM_CONNECTED = 2;

// Told when comState changes; reads the state (and the peer address) from the manager.
class CTcpComListener {
public:
    virtual ~CTcpComListener() = default;
    virtual void onComStateChanged() {}
};

// Shown when a connection cannot even be started (the host name or port is wrong).
inline constexpr const char* CONNECT_FAILED_TEXT =
    "接続できません接続先のホスト名、ポート番号を確認してください";

class CTcpCom : public CTcpSockStreamParent {
public:
    static constexpr plat::UINT SEND_PUMP_MS = 20;
    static constexpr int DEFAULT_SILENCE_LIMIT_MS = 10000;

    // The process-wide manager, created on first call (nullptr if that fails; the next
    // call tries again).
    static CTcpCom* instance();
    // Destroys the process-wide manager and clears the reference.
    static void destroyInstance();

    CTcpCom();
    ~CTcpCom() override;
    CTcpCom(const CTcpCom&) = delete;
    CTcpCom& operator=(const CTcpCom&) = delete;

    // Listens on port, on 127.0.0.1 only unless localOnly is 0 (any other value, as an
    // unauthenticated control port should, fails closed to the local machine). 1 when
    // listening; otherwise the socket library's error code of the step that failed
    // (WSAEADDRINUSE for a port in use), with the listening socket closed so that a later
    // attempt can bind anew, no state change, no notification and no message.
    int startListening(std::uint16_t port, int localOnly, plat::HWND notifyWnd);
    void connectTo(const std::string& host, std::uint16_t port, plat::HWND notifyWnd);
    void closeAll();
    std::string peerAddressText() const { return peerAddress; }

    // The stream of the connection while connected, else nullptr.
    CTcpSockStream* connectedStream() const;
    // The send ring of the process-wide manager's connection while connected, else nullptr
    // (also when there is no manager: this does not create one).
    static MessageRing* connectedSendRing();

    void onAccepted(const CTcpSockStream& from, std::string name) override;
    void onConnected(const CTcpSockStream& stream, std::string name) override;
    void onClosed(const CTcpSockStream& stream, std::string name) override;
    void onSocketError(const CTcpSockStream& stream, std::string name, int errorCode) override;

    std::int32_t comState = COM_IDLE;
    CTcpComListener* listener = nullptr;
    plat::UINT_PTR timerId = 0;
    plat::HWND notifyWnd = nullptr;
    std::string peerAddress;
    std::uint32_t peerPort = 0;
    CTcpSockStream listenStream;
    CTcpSockStream* activeStream = nullptr;
    // A connection on which nothing has been received for this long is closed as if the peer
    // had reset it (a peer that vanished without a word: the host is free for the next
    // viewer, the viewer goes offline). Both programs' peers speak at least once a second.
    // 0 or less turns the watchdog off.
    int silenceLimitMs = DEFAULT_SILENCE_LIMIT_MS;

private:
    // The 20 ms send pump and silence watchdog of this manager (its thread timer's callback).
    void timerProc();
    // True when the connected stream has received nothing for silenceLimitMs.
    bool peerFellSilent(CTcpSockStream& stream) const;
    // The connection is made: the stream becomes the active one, watched for a vanished peer.
    void beginConnection(CTcpSockStream& stream);
    void notifyListener();
    void readPeerAddress(const CTcpSockStream& stream);
    // Detaches the stream, shuts its socket down both ways and closes it, and deletes the
    // stream once the message loop is back: it may be inside its own notification.
    static void discardStream(CTcpSockStream* stream);
    // Closes the listening socket (after a failed step of startListening); returns code.
    int failListening(int code);
    void endActiveConnection(const CTcpSockStream& stream);
};

} // namespace hv
