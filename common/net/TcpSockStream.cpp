#include "common/net/TcpSockStream.h"

#include "common/wire/MessageHeader.h"
#include "platform/core/Debug.h"
#include "platform/net/SocketErrors.h"
#include "platform/ui/WindowObject.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace hv {

namespace {

std::optional<SendPacing>& pacingSetting()
{
    static std::optional<SendPacing> pacing;
    return pacing;
}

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

CTcpSockStream::CTcpSockStream()
    : receiveBuffer(new std::uint8_t[BUFFER_SIZE]())
    , sendBuffer(new std::uint8_t[BUFFER_SIZE]())
{
}

// The base destructor closes the socket if it is still open.
CTcpSockStream::~CTcpSockStream() = default;

void CTcpSockStream::OnReceive(int errorCode)
{
    if (errorCode != 0) {
        if (parent)
            parent->onSocketError(streamName, errorCode);
        return;
    }

    bool report = false;
    int code = 0;
    {
        plat::MutexLock guard(receiveLock);
        const int received = Receive(receiveBuffer.get() + receiveFill,
                                     static_cast<int>(RECEIVE_CAPACITY - receiveFill));
        if (received > 0) {
            receiveFill += static_cast<std::uint32_t>(received);
            if (!consumeCompleteMessages()) {
                report = true;
                code = FRAMING_ERROR;
            }
        } else if (received == plat::SOCKET_ERROR) {
            code = GetLastError();
            report = code != plat::WSAEWOULDBLOCK;
        } else {
            // The peer closed its side, or the buffer holds a message that can never fit.
            code = GetLastError();
            report = true;
        }
    }
    if (report && parent)
        parent->onSocketError(streamName, code);
}

bool CTcpSockStream::consumeCompleteMessages()
{
    while (receiveFill >= HEADER_SIZE) {
        const std::uint32_t total = messageLength(headerOf(receiveBuffer.get()));
        if (total < HEADER_SIZE) {
            // No message is shorter than its header: the stream cannot be framed any more.
            plat::DebugPrintf("RECVENTRY DATA_SIZE_UNDER:size=%u\n", total);
            return false;
        }
        if (receiveFill < total)
            break;
        receiveRing.put(total, receiveBuffer.get());
        if (plat::IsWindow(notifyWnd))
            plat::PostMessage(notifyWnd, WM_TCP_RECEIVED, 0, 0);
        receiveFill -= total;
        if (receiveFill > 0)
            std::memmove(receiveBuffer.get(), receiveBuffer.get() + total, receiveFill);
    }
    return true;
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
            parent->onSocketError(streamName, errorCode);
        return;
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
            if (code == plat::WSAEWOULDBLOCK)
                return FlushResult::WouldBlock;
            if (parent)
                parent->onSocketError(streamName, code);
            return FlushResult::Failed;
        }
        if (sent > 0) {
            sendPending -= static_cast<std::uint32_t>(sent);
            if (sendPending > 0)
                std::memmove(sendBuffer.get(), sendBuffer.get() + sent, sendPending);
        }
    }
    return FlushResult::Done;
}

void CTcpSockStream::OnAccept(int errorCode)
{
    if (errorCode == 0 && parent)
        parent->onAccepted(streamName);
}

void CTcpSockStream::OnConnect(int errorCode)
{
    if (!parent)
        return;
    if (errorCode == 0)
        parent->onConnected(streamName);
    else
        parent->onSocketError(streamName, errorCode);
}

void CTcpSockStream::OnClose(int errorCode)
{
    if (!parent)
        return;
    if (errorCode == 0)
        parent->onClosed(streamName);
    else
        parent->onSocketError(streamName, errorCode);
}

} // namespace hv
