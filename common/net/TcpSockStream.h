// One non-blocking TCP connection turned into a pair of message queues: messages put into
// sendRing are written to the socket in order; received bytes are reassembled into whole
// messages, each copied into receiveRing and announced to notifyWnd with WM_TCP_RECEIVED.
// The stream frames by the header's two length fields only; it knows nothing of commands.
#pragma once

#include "common/wire/MessageRing.h"
#include "platform/core/Mutex.h"
#include "platform/core/Types.h"
#include "platform/net/AsyncSocket.h"

#include <cstdint>
#include <memory>
#include <string>

namespace hv {

// Posted once per complete received message, wParam 0, lParam 0.
inline constexpr plat::UINT WM_TCP_RECEIVED = plat::WM_APP + 200;   // 0x80C8

// Stream states, set by the connection manager.
inline constexpr std::int32_t STREAM_IDLE = 0;
inline constexpr std::int32_t STREAM_CONNECTING = 1;
inline constexpr std::int32_t STREAM_CONNECTED = 2;

// Receives the stream's socket events. Each call gets a copy of the stream's name, and may
// destroy the stream: the stream touches nothing of itself after calling its parent.
class CTcpSockStreamParent {
public:
    virtual ~CTcpSockStreamParent() = default;
    virtual void onAccepted(std::string name) = 0;
    virtual void onConnected(std::string name) = 0;
    virtual void onClosed(std::string name) = 0;
    virtual void onSocketError(std::string name, int errorCode) = 0;
};

// How the send side paces messages.
enum class SendPacing {
    // After a message leaves whole, the next one follows at once, until the send ring is
    // empty or the socket would block (bounded per notification). The default.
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
    // The error a stream reports when the peer's bytes cannot be framed.
    static constexpr int FRAMING_ERROR = 10053;   // WSAECONNABORTED

    CTcpSockStream();
    ~CTcpSockStream() override;

    void setStreamName(const std::string& name) { streamName = name; }
    // Called by the connection manager's timer: starts the next message when connected and
    // nothing is in flight.
    void pumpSend();

    // The pacing all streams use; read once from HV_SEND_PACING ("event" = one per event,
    // anything else = drain), and settable for measurements and tests.
    static SendPacing sendPacing();
    static void setSendPacing(SendPacing pacing);

    std::int32_t streamState = STREAM_IDLE;
    plat::HWND notifyWnd = nullptr;
    std::string streamName;
    CTcpSockStreamParent* parent = nullptr;
    std::uint32_t sendSequence = 0;

    MessageRing receiveRing;
    MessageRing sendRing;

    std::uint32_t receivedFill() const { return receiveFill; }
    std::uint32_t pendingSend() const { return sendPending; }

protected:
    void OnReceive(int errorCode) override;
    void OnSend(int errorCode) override;
    void OnAccept(int errorCode) override;
    void OnConnect(int errorCode) override;
    void OnClose(int errorCode) override;

private:
    enum class FlushResult { Done, WouldBlock, Failed };

    // Puts every complete message at the start of receiveBuffer into receiveRing and
    // announces it. false when the bytes cannot be framed (a length below the header's).
    bool consumeCompleteMessages();
    // Takes messages from sendRing and flushes them, as the pacing allows.
    void startNextMessages();
    // Takes the next message into sendBuffer and stamps its sequence; false when none.
    bool takeNextMessage();
    // Sends what is pending. Failed means the parent was told and the stream may be gone.
    FlushResult flushSend();

    std::unique_ptr<std::uint8_t[]> receiveBuffer;
    std::unique_ptr<std::uint8_t[]> sendBuffer;
    std::uint32_t receiveFill = 0;
    std::uint32_t sendPending = 0;
    plat::Mutex receiveLock;
};

} // namespace hv
