// One non-blocking TCP connection turned into a pair of message queues: messages put into
// sendRing are written to the socket in order; received bytes are reassembled into whole
// messages, each copied into receiveRing and announced to notifyWnd with WM_TCP_RECEIVED.
// Messages leaving are announced with WM_TCP_SENT. The stream frames by the header's two
// length fields only; it knows nothing of commands.
#pragma once

#include "common/wire/MessageFramer.h"
#include "common/wire/MessageRing.h"
#include "platform/core/Mutex.h"
#include "platform/core/Types.h"
#include "platform/net/AsyncSocket.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace hv {

// Posted once per complete received message, wParam 0, lParam 0.
inline constexpr plat::UINT WM_TCP_RECEIVED = plat::WM_APP + 200;   // 0x80C8
// Sent to notifyWnd from the message loop (never inside a send, never inside a put) after the
// stream wrote one or more messages to the socket, or after the socket took data again once it
// had refused it: there may be room for more. At most one is pending per stream. wParam 0,
// lParam 0. The bytes the peer has not acknowledged yet going down give no such event: a
// sender that paces by them reads linkFigures() on a short timer.
inline constexpr plat::UINT WM_TCP_SENT = plat::WM_APP + 202;   // 0x80CA

// Stream states, set by the connection manager.
inline constexpr std::int32_t STREAM_IDLE = 0;
inline constexpr std::int32_t STREAM_CONNECTING = 1;
inline constexpr std::int32_t STREAM_CONNECTED = 2;

class CTcpSockStream;

// What a stream is for, set by whoever creates it.
enum class StreamRole {
    Connection,   // carries messages (accepted or connected)
    Listener,     // the listening socket; it only reports waiting connections
};

// Receives the stream's socket events. Each call names the reporting stream and gets a copy
// of its name. A call may end the stream's life (the connection manager detaches it and
// deletes it once the loop is back): the stream touches nothing of itself after calling its
// parent.
class CTcpSockStreamParent {
public:
    virtual ~CTcpSockStreamParent() = default;
    virtual void onAccepted(const CTcpSockStream& stream, std::string name) = 0;
    virtual void onConnected(const CTcpSockStream& stream, std::string name) = 0;
    virtual void onClosed(const CTcpSockStream& stream, std::string name) = 0;
    virtual void onSocketError(const CTcpSockStream& stream, std::string name, int errorCode) = 0;
};

// What waits for the peer and what the kernel makes of the link, for a sender that keeps
// enough in flight without queueing stale data.
struct LinkFigures {
    // Bytes not yet acknowledged by the peer: the socket's unsent and unacknowledged bytes,
    // the part of a message still to be written, and the messages in the send ring.
    std::uint64_t queuedBytes = 0;
    // The kernel's smoothed and smallest round-trip times, and its delivery rate; 0 until
    // it has a figure (or without a connection).
    std::uint32_t smoothedRttUs = 0;
    std::uint32_t minRttUs = 0;
    std::uint64_t deliveryRateBytesPerSec = 0;
};

// How the send side paces messages.
enum class SendPacing {
    // A message put into the send ring starts leaving from the next turn of the message loop;
    // after a message leaves whole, the next one follows at once, until the send ring is
    // empty or the socket would block (bounded per turn of the loop). The default.
    Drain,
    // One message per send notification or pump tick, as the original pacing did.
    OnePerEvent,
};

class CTcpSockStream : public plat::CAsyncSocket {
public:
    static constexpr std::uint32_t BUFFER_SIZE = 0x20900;        // 133,376
    static constexpr std::uint32_t RECEIVE_CAPACITY = 0x20100;   // 131,328
    // Bounds of one draining turn, so that the message loop stays responsive.
    static constexpr unsigned MAX_MESSAGES_PER_TURN = 256;
    static constexpr std::uint32_t MAX_BYTES_PER_TURN = 4u << 20;
    // The error a stream reports when the peer's bytes cannot be framed: a length below the
    // header's, or above the receive capacity (such a message could never be completed).
    static constexpr int FRAMING_ERROR = 10053;   // WSAECONNABORTED

    CTcpSockStream();
    ~CTcpSockStream() override;

    void setStreamName(const std::string& name) { streamName = name; }
    // Called by the connection manager's timer: starts the next message when connected and
    // nothing is in flight.
    void pumpSend();
    // Asks for an OnSend from the message loop for a message just put into sendRing.
    void sendSoon();
    // Turns off the kernel's coalescing of small writes on the connected socket (TCP_NODELAY).
    void sendWithoutDelay();
    // Lets the kernel itself give the connection up when the peer has vanished: keep-alive
    // probes after 5 s without traffic, every 2 s, 3 unanswered; and sent data left
    // unacknowledged for 10 s.
    void watchForVanishedPeer();
    static constexpr plat::DeadPeerTimeouts VANISHED_PEER_TIMEOUTS{5, 2, 3, 10000};

    // How long nothing has been received (since the last received byte, or since the clock
    // was restarted: the connection manager does so when the connection is made).
    std::chrono::milliseconds silence() const;
    void restartSilenceClock();

    // Read on the user-interface thread; cheap (two system calls).
    LinkFigures linkFigures() const;

    // The pacing all streams use; read once from HV_SEND_PACING ("event" = one per event,
    // anything else = drain), and settable for measurements and tests.
    static SendPacing sendPacing();
    static void setSendPacing(SendPacing pacing);

    // Streams alive in the process (for tests of their lifetime).
    static int liveStreams();

    StreamRole role = StreamRole::Connection;
    std::int32_t streamState = STREAM_IDLE;
    plat::HWND notifyWnd = nullptr;
    std::string streamName;
    CTcpSockStreamParent* parent = nullptr;
    std::uint32_t sendSequence = 0;

    MessageRing receiveRing;
    MessageRing sendRing;

    std::uint32_t receivedFill() const { return framer.fill(); }
    std::uint32_t pendingSend() const { return sendPending; }

protected:
    void OnReceive(int errorCode) override;
    void OnSend(int errorCode) override;
    void OnAccept(int errorCode) override;
    void OnConnect(int errorCode) override;
    void OnClose(int errorCode) override;

private:
    enum class FlushResult { Done, WouldBlock, Failed };

    // Puts every complete message the framer holds into receiveRing and announces it.
    // false when the bytes cannot be framed.
    bool consumeCompleteMessages();
    // Takes messages from sendRing and flushes them, as the pacing allows.
    void startNextMessages();
    // Takes the next message into sendBuffer and stamps its sequence; false when none.
    bool takeNextMessage();
    // Sends what is pending. Failed means the parent was told and the stream may be gone.
    FlushResult flushSend();
    // Sends WM_TCP_SENT from the loop, unless one is pending already.
    void announceSent();

    // Received bytes not yet handed on (the receive buffer, at most RECEIVE_CAPACITY bytes).
    MessageFramer framer{RECEIVE_CAPACITY};
    std::unique_ptr<std::uint8_t[]> sendBuffer;
    std::uint32_t sendPending = 0;
    bool sendBlocked = false;          // the socket refused data; OnSend follows
    bool sentAnnouncementPending = false;
    std::chrono::steady_clock::time_point lastReceived = std::chrono::steady_clock::now();
    plat::Mutex receiveLock;
};

} // namespace hv
