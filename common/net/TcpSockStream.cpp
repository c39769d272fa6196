#include "common/net/TcpSockStream.h"

#include "common/wire/MessageHeader.h"
#include "platform/core/Debug.h"
#include "platform/net/SocketErrors.h"
#include "platform/ui/WindowObject.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>

namespace hv {

namespace {

std::optional<SendPacing>& pacingSetting()
{
    static std::optional<SendPacing> pacing;
    return pacing;
}

int g_liveStreams = 0;

} // namespace

SendPacing CTcpSockStream::sendPacing()
{
    std::optional<SendPacing>& pacing = pacingSetting();
    if (!pacing) {
        const char* env = std::getenv("HV_SEND_PACING");
        pacing = env && std::strcmp(env, "event") == 0 ? SendPacing::OnePerEvent : SendPacing::Drain;
    }
    return *pacing;
}

void CTcpSockStream::setSendPacing(SendPacing pacing)
{
    pacingSetting() = pacing;
}

int CTcpSockStream::liveStreams()
{
    return g_liveStreams;
}

CTcpSockStream::CTcpSockStream()
    : sendBuffer(new std::uint8_t[BUFFER_SIZE]())
{
    ++g_liveStreams;
    sendRing.setPutListener([this] { sendSoon(); });
}

// The base destructor closes the socket if it is still open.
CTcpSockStream::~CTcpSockStream()
{
    --g_liveStreams;
}

void CTcpSockStream::OnReceive(int errorCode)
{
    if (errorCode != 0) {
        if (parent)
            parent->onSocketError(*this, streamName, errorCode);
        return;
    }

    bool report = false;
    int code = 0;
    {
        plat::MutexLock guard(receiveLock);
        const std::span<std::uint8_t> room = framer.space();
        const int received = Receive(room.data(), static_cast<int>(room.size()));
        if (received > 0) {
            lastReceived = std::chrono::steady_clock::now();
            framer.commit(static_cast<std::uint32_t>(received));
            if (!consumeCompleteMessages()) {
                report = true;
                code = FRAMING_ERROR;
            }
        } else if (received == plat::SOCKET_ERROR) {
            code = GetLastError();
            report = code != plat::WSAEWOULDBLOCK;
        } else {
            // The peer closed its side.
            code = GetLastError();
            report = true;
        }
    }
    if (report && parent)
        parent->onSocketError(*this, streamName, code);
}

bool CTcpSockStream::consumeCompleteMessages()
{
    std::span<const std::uint8_t> message;
    while (true) {
        switch (framer.next(message)) {
        case MessageFramer::Result::NeedMore:
            return true;
        case MessageFramer::Result::Message:
            receiveRing.put(static_cast<std::uint32_t>(message.size()), message.data());
            if (plat::IsWindow(notifyWnd))
                plat::PostMessage(notifyWnd, WM_TCP_RECEIVED, 0, 0);
            break;
        case MessageFramer::Result::FramingError:
            // No message is shorter than its header, and none longer than the receive
            // capacity could ever be completed: the stream cannot be framed any more.
            if (framer.errorLength() < HEADER_SIZE)
                plat::DebugPrintf("RECVENTRY DATA_SIZE_UNDER:size=%u\n", framer.errorLength());
            else
                plat::DebugPrintf("RECVENTRY DATA_SIZE_OVER:size=%u\n", framer.errorLength());
            return false;
        }
    }
}

void CTcpSockStream::sendSoon()
{
    // With the draining pump a queued message leaves from the next turn of the loop rather
    // than with the next pump tick; a message still going out is followed by OnSend anyway.
    if (sendPacing() == SendPacing::Drain && streamState == STREAM_CONNECTED && sendPending == 0)
        AsyncSelect(plat::FD_ALL_EVENTS);
}

void CTcpSockStream::sendWithoutDelay()
{
    // A picture leaves as several messages written one after the other. Left to coalesce
    // small writes, the kernel would hold the last one back until the peer acknowledged the
    // ones before it, which the peer may delay by 40 ms: one such wait per picture.
    const plat::BOOL noDelay = plat::TRUE;
    SetSockOpt(plat::WS_TCP_NODELAY, &noDelay, sizeof noDelay, plat::WS_IPPROTO_TCP);
}

void CTcpSockStream::watchForVanishedPeer()
{
    // Without these a peer that left the network without a word holds the connection until
    // the kernel's default retransmissions give up, about a quarter of an hour.
    if (!WatchForDeadPeer(VANISHED_PEER_TIMEOUTS))
        plat::DebugPrintf("KEEPALIVE not set: error=%d\n", GetLastError());
}

std::chrono::milliseconds CTcpSockStream::silence() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lastReceived);
}

void CTcpSockStream::restartSilenceClock()
{
    lastReceived = std::chrono::steady_clock::now();
}

LinkFigures CTcpSockStream::linkFigures() const
{
    LinkFigures figures;
    figures.queuedBytes = sendRing.queuedBytes() + sendPending;
    std::uint64_t unacknowledged = 0;
    if (GetUnacknowledgedBytes(unacknowledged))
        figures.queuedBytes += unacknowledged;
    plat::TcpLinkEstimate link;
    if (GetLinkEstimate(link)) {
        figures.smoothedRttUs = link.smoothedRttUs;
        figures.minRttUs = link.minRttUs;
        figures.deliveryRateBytesPerSec = link.deliveryRateBytesPerSec;
    }
    return figures;
}

void CTcpSockStream::announceSent()
{
    if (sentAnnouncementPending || !plat::IsWindow(notifyWnd))
        return;
    sentAnnouncementPending = true;
    // Dropped with the socket: a stream closed meanwhile announces nothing.
    CallFromLoop([this] {
        sentAnnouncementPending = false;
        if (plat::IsWindow(notifyWnd))
            plat::SendMessage(notifyWnd, WM_TCP_SENT, 0, 0);
    });
}

void CTcpSockStream::pumpSend()
{
    if (streamState == STREAM_CONNECTED && sendPending == 0)
        startNextMessages();
}

void CTcpSockStream::OnSend(int errorCode)
{
    if (errorCode != 0) {
        if (parent)
            parent->onSocketError(*this, streamName, errorCode);
        return;
    }
    if (sendBlocked) {
        sendBlocked = false;
        announceSent();   // the socket takes data again
    }
    if (flushSend() == FlushResult::Failed)
        return;
    if (sendPending != 0)
        return;
    startNextMessages();
}

void CTcpSockStream::startNextMessages()
{
    const unsigned maxMessages = sendPacing() == SendPacing::OnePerEvent ? 1 : MAX_MESSAGES_PER_TURN;
    std::uint32_t bytesThisTurn = 0;
    for (unsigned sent = 0; sent < maxMessages && bytesThisTurn < MAX_BYTES_PER_TURN; ++sent) {
        if (!takeNextMessage())
            return;
        bytesThisTurn += sendPending;
        if (flushSend() != FlushResult::Done)
            return;   // the socket would block (OnSend follows), or the stream may be gone
    }
    if (sendRing.size() > 0)
        sendSoon();   // this turn's share is sent: the rest follows from the next turn
}

bool CTcpSockStream::takeNextMessage()
{
    // The slot is taken straight into sendBuffer (it has room for a whole slot); only the
    // message's own headerSize + dataSize bytes are sent.
    if (!sendRing.take(sendBuffer.get()))
        return false;
    MessageHeader& header = headerOf(sendBuffer.get());
    header.sequence = sendSequence++;
    sendPending = std::min(messageLength(header), MessageRing::SLOT_SIZE);
    return true;
}

CTcpSockStream::FlushResult CTcpSockStream::flushSend()
{
    while (sendPending > 0) {
        const int sent = Send(sendBuffer.get(), static_cast<int>(sendPending));
        if (sent == plat::SOCKET_ERROR) {
            const int code = GetLastError();
            if (code == plat::WSAEWOULDBLOCK) {
                sendBlocked = true;
                return FlushResult::WouldBlock;
            }
            if (parent)
                parent->onSocketError(*this, streamName, code);
            return FlushResult::Failed;
        }
        if (sent > 0) {
            sendPending -= static_cast<std::uint32_t>(sent);
            if (sendPending > 0)
                std::memmove(sendBuffer.get(), sendBuffer.get() + sent, sendPending);
            else
                announceSent();   // a whole message is written
        }
    }
    return FlushResult::Done;
}

void CTcpSockStream::OnAccept(int errorCode)
{
    if (errorCode == 0 && parent)
        parent->onAccepted(*this, streamName);
}

void CTcpSockStream::OnConnect(int errorCode)
{
    if (!parent)
        return;
    if (errorCode == 0)
        parent->onConnected(*this, streamName);
    else
        parent->onSocketError(*this, streamName, errorCode);
}

void CTcpSockStream::OnClose(int errorCode)
{
    if (!parent)
        return;
    if (errorCode == 0)
        parent->onClosed(*this, streamName);
    else
        parent->onSocketError(*this, streamName, errorCode);
}

} // namespace hv
