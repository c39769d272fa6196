/*
 * Tests CTcpSockStream over a real loopback connection. StreamHarness accepts the stream from a
 * listener, connects a plain peer to it, and records what the stream reports: parent callbacks go
 * to RecordingParent, and posted receive and sent notifications go to CountingWindow. Receive
 * tests write bytes from the peer, run the event loop until the window or parent has seen enough,
 * then drain the receive ring. Send tests fill the send ring, call pumpSend under a chosen
 * SendPacing, and split the peer's received bytes into messages with framesOf. Pacing is set on
 * the class, so TearDown puts it back to Drain after every test.
 */
#include "common/wire/MessageHeader.h"
#include "common/net/TcpSockStream.h"
#include "platform/net/SocketErrors.h"
#include "platform/ui/WindowObject.h"
#include "tests/support/EventLoop.h"
#include "tests/support/LoopbackSockets.h"
#include "tests/support/MessageBuilders.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using hv::CTcpSockStream;
using hvtest::concat;
using hvtest::makeMessage;
using hvtest::runLoopFor;
using hvtest::runLoopUntil;

namespace {

// One parent callback as seen by the test: kind names the callback, name is the stream name passed
// with it, and code is the socket error code for "error" and 0 for the rest.
struct ParentEvent {
    std::string kind;
    std::string name;
    int code;
};

// Keeps every callback in call order. from[i] is the stream that made events[i], so tests can
// check which stream reported.
struct RecordingParent : hv::CTcpSockStreamParent {
    std::vector<ParentEvent> events;
    std::vector<const CTcpSockStream*> from;
    void onAccepted(const CTcpSockStream& s, std::string name) override { record(s, {"accepted", name, 0}); }
    void onConnected(const CTcpSockStream& s, std::string name) override { record(s, {"connected", name, 0}); }
    void onClosed(const CTcpSockStream& s, std::string name) override { record(s, {"closed", name, 0}); }
    void onSocketError(const CTcpSockStream& s, std::string name, int code) override { record(s, {"error", name, code}); }
    // Both vectors grow together, which keeps their indices aligned.
    void record(const CTcpSockStream& s, ParentEvent event)
    {
        from.push_back(&s);
        events.push_back(std::move(event));
    }
};

// Counts the receive and sent notifications posted to this window. onSent runs inside the window
// procedure, so a test can look at the stream's state at the moment a sent notification is
// handled.
struct CountingWindow : plat::WindowObject {
    int received = 0;
    int sent = 0;
    std::function<void()> onSent;
    plat::LRESULT WindowProc(plat::UINT message, plat::WPARAM, plat::LPARAM) override
    {
        if (message == hv::WM_TCP_RECEIVED)
            ++received;
        if (message == hv::WM_TCP_SENT) {
            ++sent;
            if (onSent)
                onSent();
        }
        return 0;
    }
};

// A stream accepted from a loopback listener, with a plain peer on the other end.
struct StreamHarness {
    // Parent, notify window and name are set before the accept, so the stream reports anything
    // that happens from then on to this harness under the name "accept()".
    StreamHarness()
    {
        stream = std::make_unique<CTcpSockStream>();
        stream->parent = &parent;
        stream->notifyWnd = window.GetSafeHwnd();
        stream->setStreamName("accept()");
        bool accepted = false;
        listener.onAccept = [&] { accepted = listener.Accept(*stream) == plat::TRUE; };
        // Failures here are only recorded with EXPECT; fresh() checks HasFailure right after
        // construction to stop on them.
        EXPECT_TRUE(peer.connectTo(listener.listenOnLoopback()));
        EXPECT_TRUE(runLoopUntil([&] { return accepted; }));
        // The stream is marked connected by hand; pumpSend does nothing before that, as
        // PumpDoesNothingUntilConnected shows.
        stream->streamState = hv::STREAM_CONNECTED;
    }

    // The commands of the messages in the receive ring, oldest first (empties the ring).
    std::vector<std::uint32_t> takeCommands()
    {
        std::vector<std::uint32_t> commands;
        // Every slot is MAX_MESSAGE_SIZE bytes, so any message the ring holds fits; take returns
        // false once the ring is empty.
        std::vector<std::uint8_t> slot(hv::MAX_MESSAGE_SIZE);
        while (stream->receiveRing.take(slot.data()))
            commands.push_back(hv::headerOf(slot.data()).command);
        return commands;
    }

    hvtest::AcceptingSocket listener;
    hvtest::PeerSocket peer;
    RecordingParent parent;
    CountingWindow window;
    std::unique_ptr<CTcpSockStream> stream;
};

class StreamFixture : public testing::Test {
protected:
    void SetUp() override { fresh(); }
    // setSendPacing is static and shared by all streams, so a test that changes it must not leak
    // the change into the next test.
    void TearDown() override { CTcpSockStream::setSendPacing(hv::SendPacing::Drain); }
    // Starts over with a new connection (for tables of cases).
    void fresh()
    {
        // Called from SetUp, a fatal failure here keeps the test body from running; called from a
        // table loop, the ASSERT only returns from fresh().
        h = std::make_unique<StreamHarness>();
        ASSERT_FALSE(HasFailure());
    }

    std::unique_ptr<StreamHarness> h;
};

} // namespace

// The message is written one byte per send, and the loop runs after each byte so the stream reads
// it before the next one arrives.
TEST_F(StreamFixture, MessageArrivingOneByteAtATimeIsAnnouncedOnlyWhenComplete)
{
    const auto message = makeMessage(0, 9);
    for (std::size_t i = 0; i < message.size(); ++i) {
        ASSERT_TRUE(h->peer.sendAll(&message[i], 1));
        // After the last byte the stream consumes the whole message, so its fill drops to 0 rather
        // than reaching the message size; the second condition ends that final wait.
        ASSERT_TRUE(runLoopUntil([&] { return h->stream->receivedFill() == i + 1 || h->window.received == 1; }));
        // Every byte before the last must leave the message unannounced.
        if (i + 1 < message.size())
            ASSERT_EQ(h->window.received, 0) << "announced after " << i + 1 << " bytes";
    }
    ASSERT_TRUE(runLoopUntil([&] { return h->window.received == 1; }));
    EXPECT_EQ(h->takeCommands(), std::vector<std::uint32_t>{9});
    EXPECT_EQ(h->stream->receivedFill(), 0u);
}

TEST_F(StreamFixture, ThreeMessagesInOneReceiveGiveThreePutsAndPostsInOrder)
{
    // All three messages arrive in one write; the middle one carries 10 payload bytes, so the
    // stream has to step over payloads of different lengths.
    ASSERT_TRUE(h->peer.sendAll(concat({makeMessage(0, 1), makeMessage(10, 2), makeMessage(0, 3)})));
    ASSERT_TRUE(runLoopUntil([&] { return h->window.received == 3; }));
    EXPECT_EQ(h->takeCommands(), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(h->stream->receivedFill(), 0u);
    // Well-formed traffic must not produce any parent callback.
    EXPECT_TRUE(h->parent.events.empty());
}

TEST_F(StreamFixture, SplitHeaderIsKeptUntilTheNextReceiveCompletesIt)
{
    const auto second = makeMessage(20, 2);
    // The peer sends the first message plus only the first 50 bytes of the second, which cuts into
    // its header.
    ASSERT_TRUE(h->peer.sendAll(concat({makeMessage(0, 1), std::vector<std::uint8_t>(second.begin(), second.begin() + 50)})));
    // Those 50 bytes must stay buffered (fill 50) while the first message is already announced.
    ASSERT_TRUE(runLoopUntil([&] { return h->window.received == 1 && h->stream->receivedFill() == 50; }));
    ASSERT_TRUE(h->peer.sendAll(second.data() + 50, second.size() - 50));
    ASSERT_TRUE(runLoopUntil([&] { return h->window.received == 2; }));
    EXPECT_EQ(h->takeCommands(), (std::vector<std::uint32_t>{1, 2}));
}

TEST_F(StreamFixture, OversizeMessageIsConsumedRefusedAnnouncedAndTheNextOneArrives)
{
    testing::internal::CaptureStdout();
    // The first message is 40000 bytes in all (the expected output reports size=40000), too large
    // for the ring but not for the receive buffer.
    ASSERT_TRUE(h->peer.sendAll(concat({makeMessage(40000 - 140, 1), makeMessage(0, 2)})));
    // Both messages count as announced even though only the second is stored, so window.received
    // reaches 2.
    ASSERT_TRUE(runLoopUntil([&] { return h->window.received == 2; }));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ENQENTRY DATA_SIZE_OVER:size=40000\n");
    EXPECT_EQ(h->takeCommands(), std::vector<std::uint32_t>{2});
    EXPECT_TRUE(h->parent.events.empty());
}

TEST_F(StreamFixture, AnnouncementBeyondTheReceiveCapacityEndsTheConnectionAsAFramingError)
{
    // Such a message could never be completed: the connection ends once its header is in,
    // without waiting for the receive buffer to fill.
    const auto huge = makeMessage(200000 - 140, 1);
    testing::internal::CaptureStdout();
    // Only the first 1000 bytes are sent, enough for the header; the error must come from the
    // announced size alone.
    ASSERT_TRUE(h->peer.sendAll(huge.data(), 1000));
    ASSERT_TRUE(runLoopUntil([&] { return !h->parent.events.empty(); }));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "RECVENTRY DATA_SIZE_OVER:size=200000\n");
    EXPECT_EQ(h->parent.events[0].kind, "error");
    EXPECT_EQ(h->parent.events[0].name, "accept()");
    // The error reaches the parent with the stream's name and FRAMING_ERROR instead of a socket
    // error code.
    EXPECT_EQ(h->parent.events[0].code, CTcpSockStream::FRAMING_ERROR);
    EXPECT_EQ(h->window.received, 0);
}

TEST_F(StreamFixture, MessageOfExactlyTheReceiveCapacityStillArrives)
{
    testing::internal::CaptureStdout();
    // A first message of exactly RECEIVE_CAPACITY bytes must be taken whole by the receive side
    // and not be treated as a framing error.
    ASSERT_TRUE(h->peer.sendAll(concat({makeMessage(CTcpSockStream::RECEIVE_CAPACITY - 140, 1), makeMessage(0, 2)})));
    ASSERT_TRUE(runLoopUntil([&] { return h->window.received == 2; }));
    // Captured only to stop the capture; the refusal message is not checked here.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(h->takeCommands(), std::vector<std::uint32_t>{2});   // the ring refuses the first
    EXPECT_TRUE(h->parent.events.empty());
    EXPECT_EQ(h->stream->receivedFill(), 0u);
}

TEST_F(StreamFixture, NotificationsNameTheReportingStream)
{
    h->peer.Close();
    ASSERT_TRUE(runLoopUntil([&] { return !h->parent.events.empty(); }));
    EXPECT_EQ(h->parent.from[0], h->stream.get());
    // A stream obtained through Accept reports the Connection role.
    EXPECT_EQ(h->stream->role, hv::StreamRole::Connection);
}

TEST_F(StreamFixture, HeaderShorterThanItselfEndsTheConnectionWithoutAMessage)
{
    // Each row sets a header size with no data, and each must be reported as too small. Rows run
    // on a fresh connection, because the bad message ends the previous one.
    for (const auto& [headerSize, dataSize] : {std::pair{100u, 0u}, std::pair{0u, 0u}, std::pair{139u, 0u}}) {
        SCOPED_TRACE(headerSize);
        fresh();
        auto bad = makeMessage(0, 1);
        hv::headerOf(bad.data()).headerSize = headerSize;
        hv::headerOf(bad.data()).dataSize = dataSize;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(h->peer.sendAll(concat({bad, makeMessage(0, 2)})));
        ASSERT_TRUE(runLoopUntil([&] { return !h->parent.events.empty(); }));
        // The reported size is headerSize + dataSize, for example 100 for the first row.
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "RECVENTRY DATA_SIZE_UNDER:size=" + std::to_string(headerSize + dataSize) + "\n");
        EXPECT_EQ(h->parent.events[0].kind, "error");
        EXPECT_EQ(h->parent.events[0].code, CTcpSockStream::FRAMING_ERROR);
        EXPECT_EQ(h->window.received, 0);
        // The well-formed message sent after the bad one is never delivered, because the
        // connection has already ended.
        EXPECT_TRUE(h->takeCommands().empty());
    }
}

TEST_F(StreamFixture, ResetArrivesAsSocketErrorWithItsCode)
{
    // Lingering on with a zero timeout makes close() reset the connection rather than close it in
    // order, so the stream sees WSAECONNRESET.
    linger abortive{1, 0};
    ASSERT_EQ(setsockopt(h->peer.m_hSocket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive), 0);
    h->peer.Close();
    ASSERT_TRUE(runLoopUntil([&] { return !h->parent.events.empty(); }));
    EXPECT_EQ(h->parent.events[0].kind, "error");
    EXPECT_EQ(h->parent.events[0].code, plat::WSAECONNRESET);
}

TEST_F(StreamFixture, PeerCloseArrivesAsClosed)
{
    // An orderly close from the peer arrives as "closed", not as an error.
    h->peer.Close();
    ASSERT_TRUE(runLoopUntil([&] { return !h->parent.events.empty(); }));
    EXPECT_EQ(h->parent.events[0].kind, "closed");
    EXPECT_EQ(h->parent.events[0].name, "accept()");
}

namespace {

// Splits the peer's received bytes into whole messages: (command, sequence) of each. A
// message still arriving is left out.
std::vector<std::pair<std::uint32_t, std::uint32_t>> framesOf(const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> frames;
    std::size_t at = 0;
    // Stops when fewer bytes than a header are left.
    while (at + hv::HEADER_SIZE <= bytes.size()) {
        const hv::MessageHeader& header = hv::headerOf(bytes.data() + at);
        const std::size_t length = hv::messageLength(header);
        // A length below the header size would never move at forward, so it ends the scan. A
        // message whose end has not arrived yet also ends the scan.
        if (length < hv::HEADER_SIZE || at + length > bytes.size())
            break;
        frames.emplace_back(std::uint32_t{header.command}, std::uint32_t{header.sequence});
        at += length;
    }
    return frames;
}

} // namespace

TEST_F(StreamFixture, PacingDecidesHowManyMessagesLeavePerEventAndSequencesCountFromZero)
{
    const struct {
        hv::SendPacing pacing;
        std::int32_t leftInRingAfterOneTick;
    } rows[] = {{hv::SendPacing::OnePerEvent, 4}, {hv::SendPacing::Drain, 0}};
    for (const auto& row : rows) {
        fresh();
        CTcpSockStream::setSendPacing(row.pacing);
        for (std::uint32_t tag = 1; tag <= 5; ++tag) {
            // Payloads of 3, 6, ... 15 bytes give each message a different length, and the command
            // is the tag, so order shows in the commands.
            const auto message = makeMessage(tag * 3, tag);
            ASSERT_EQ(h->stream->sendRing.put(static_cast<std::uint32_t>(message.size()), message.data()), 1);
        }
        h->stream->pumpSend();
        EXPECT_EQ(h->stream->sendRing.size(), row.leftInRingAfterOneTick);
        // Five more ticks send the rest under OnePerEvent; under Drain they run on an empty ring
        // and must send nothing.
        for (int tick = 0; tick < 5; ++tick)
            h->stream->pumpSend();
        ASSERT_TRUE(runLoopUntil([&] { return framesOf(h->peer.received).size() == 5; }));
        // Sequences are numbered 0..4 on each new stream in send order, independent of the
        // commands 1..5.
        const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected{{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}};
        EXPECT_EQ(framesOf(h->peer.received), expected);
    }
}

TEST_F(StreamFixture, WithTheDrainingPumpAQueuedMessageLeavesFromTheLoopWithoutAnyPumpTick)
{
    // No connection manager here, so nothing pumps: only the stream's own request for a send
    // notification can move the message.
    const struct {
        hv::SendPacing pacing;
        bool leaves;
    } rows[] = {{hv::SendPacing::Drain, true}, {hv::SendPacing::OnePerEvent, false}};
    for (const auto& row : rows) {
        fresh();
        CTcpSockStream::setSendPacing(row.pacing);
        const auto message = makeMessage(24576, 7);
        ASSERT_EQ(h->stream->sendRing.put(static_cast<std::uint32_t>(message.size()), message.data()), 1);
        // put only queues the message; sending happens later from the event loop.
        EXPECT_EQ(h->stream->sendRing.size(), 1) << "put must not send from inside the producer's call";
        if (row.leaves) {
            ASSERT_TRUE(runLoopUntil([&] { return framesOf(h->peer.received).size() == 1; }));
            EXPECT_EQ(h->stream->sendRing.size(), 0);
        } else {
            // Under OnePerEvent nothing may leave during 200 ms of loop time without a pump.
            runLoopFor(200);
            EXPECT_TRUE(h->peer.received.empty());
        }
    }
}

TEST_F(StreamFixture, PumpDoesNothingUntilConnected)
{
    // Connecting state: the pump must leave the queued message in the ring.
    h->stream->streamState = hv::STREAM_CONNECTING;
    const auto message = makeMessage(0, 1);
    h->stream->sendRing.put(140, message.data());
    h->stream->pumpSend();
    EXPECT_EQ(h->stream->sendRing.size(), 1);
}

TEST_F(StreamFixture, PartlyTakenSendIsFinishedByOnSendBeforeTheNextMessageStarts)
{
    // Fill the connection while the peer does not read: a message is left half sent.
    const int kMessages = 300;
    for (int i = 0; i < kMessages; ++i) {
        // 300 messages of 24592 payload bytes each are far more than the socket buffers hold. The
        // third argument seeds the payload so that byte b of message i is (i + b) mod 256, which
        // the check below relies on.
        const auto message = makeMessage(24592, static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(i));
        ASSERT_EQ(h->stream->sendRing.put(static_cast<std::uint32_t>(message.size()), message.data()), 1);
    }
    // Without the loop running, the peer reads nothing: the socket must block.
    h->stream->pumpSend();
    // With the loop stopped the peer reads nothing, so the pump must stop with messages still in
    // the ring and part of one message pending.
    ASSERT_GT(h->stream->sendRing.size(), 0) << "the socket never blocked";
    EXPECT_GT(h->stream->pendingSend(), 0u);
    const std::uint32_t ringBefore = static_cast<std::uint32_t>(h->stream->sendRing.size());
    // A second pump while bytes are pending must not take a new message from the ring; otherwise
    // bytes of two messages would interleave on the wire.
    h->stream->pumpSend();   // something is in flight: the pump must not start another message
    EXPECT_EQ(static_cast<std::uint32_t>(h->stream->sendRing.size()), ringBefore);

    // The peer reads only while the loop runs; the wait is allowed 20 seconds for the whole
    // transfer.
    ASSERT_TRUE(runLoopUntil([&] { return framesOf(h->peer.received).size() == kMessages; }, 20000));
    const auto frames = framesOf(h->peer.received);
    for (int i = 0; i < kMessages; ++i)
        ASSERT_EQ(frames[i], (std::pair<std::uint32_t, std::uint32_t>(i, i))) << i;
    // Every payload byte arrived intact.
    std::size_t at = 0;
    for (int i = 0; i < kMessages; ++i) {
        const std::uint32_t length = hv::messageLength(hv::headerOf(h->peer.received.data() + at));
        // Every 997th payload byte is sampled to check for corruption without comparing all of
        // them.
        for (std::uint32_t b = 0; b < length - hv::HEADER_SIZE; b += 997)
            ASSERT_EQ(h->peer.received[at + hv::HEADER_SIZE + b], static_cast<std::uint8_t>(i + b)) << i << " " << b;
        at += length;
    }
}

TEST_F(StreamFixture, LinkFiguresCountWhatWaitsForAPeerThatStopsReadingAndNothingOnceItDrained)
{
    EXPECT_EQ(h->stream->linkFigures().queuedBytes, 0u);
    std::uint64_t put = 0;
    for (int i = 0; i < 300; ++i) {
        const auto message = makeMessage(24592, static_cast<std::uint32_t>(i));
        ASSERT_EQ(h->stream->sendRing.put(static_cast<std::uint32_t>(message.size()), message.data()), 1);
        put += message.size();
    }
    // Before any pump, queuedBytes equals the total put, which shows it counts the send ring.
    EXPECT_EQ(h->stream->linkFigures().queuedBytes, put) << "all of it is still in the send ring";
    // Without the loop running the peer reads nothing: the socket blocks with bytes in it.
    h->stream->pumpSend();
    ASSERT_GT(h->stream->sendRing.size(), 0) << "the socket never blocked";
    std::uint64_t peerWaiting = 0;
    ASSERT_TRUE(h->peer.GetReceivableBytes(peerWaiting));
    const hv::LinkFigures blocked = h->stream->linkFigures();
    // Bytes already handed to the socket but not yet acknowledged also count, so the figure
    // exceeds ring plus pending.
    EXPECT_GT(blocked.queuedBytes, h->stream->sendRing.queuedBytes() + h->stream->pendingSend())
        << "the socket's unacknowledged bytes are counted";
    EXPECT_LE(blocked.queuedBytes, put);
    // Every byte put is either still counted or already waiting at the peer; a gap would mean a
    // byte dropped out of the count.
    EXPECT_GE(blocked.queuedBytes + peerWaiting, put) << "a byte that left the ring was lost from the count";

    ASSERT_TRUE(runLoopUntil([&] { return h->peer.received.size() == put; }, 20000));
    // A separate wait follows, because queuedBytes can reach 0 only once the socket's bytes are
    // acknowledged, which may come after the peer has read them.
    ASSERT_TRUE(runLoopUntil([&] { return h->stream->linkFigures().queuedBytes == 0; }));
    const hv::LinkFigures drained = h->stream->linkFigures();
    // After real traffic the round-trip and delivery-rate figures must be nonzero.
    EXPECT_GT(drained.smoothedRttUs, 0u);
    EXPECT_GT(drained.minRttUs, 0u);
    EXPECT_GT(drained.deliveryRateBytesPerSec, 0u);
}

TEST_F(StreamFixture, SentAnnouncementComesFromTheLoopOnceForABatchAndAfterTheMessagesLeft)
{
    int putsUnderWay = 0;
    bool announcedInsideAPut = false;
    std::vector<std::pair<std::int32_t, std::uint32_t>> leftAtAnnouncement;   // ring size, pending bytes
    h->window.onSent = [&] {
        // putsUnderWay is nonzero only during a put, so this records any announcement handled from
        // inside put.
        announcedInsideAPut |= putsUnderWay != 0;
        leftAtAnnouncement.emplace_back(h->stream->sendRing.size(), h->stream->pendingSend());
    };
    const auto putMessage = [&](std::uint32_t tag) {
        const auto message = makeMessage(1000, tag);
        ++putsUnderWay;
        ASSERT_EQ(h->stream->sendRing.put(static_cast<std::uint32_t>(message.size()), message.data()), 1);
        --putsUnderWay;
    };
    for (std::uint32_t tag = 1; tag <= 5; ++tag)
        putMessage(tag);
    EXPECT_EQ(h->window.sent, 0);
    ASSERT_TRUE(runLoopUntil([&] { return framesOf(h->peer.received).size() == 5 && h->window.sent > 0; }));
    // Another 30 ms of loop time gives a second announcement, if one were coming, the chance to
    // arrive.
    runLoopFor(30);
    EXPECT_EQ(h->window.sent, 1) << "five messages written in one turn are announced once";
    // The single announcement comes after all five messages left: nothing in the ring and nothing
    // pending.
    EXPECT_EQ(leftAtAnnouncement.front(), (std::pair<std::int32_t, std::uint32_t>(0, 0)));

    // A sender driven by the announcement alone (nothing pumps here) keeps the stream busy.
    std::uint32_t next = 6;
    // The init-capture copies the previous handler before the assignment replaces it, so inner
    // still records the announcement.
    h->window.onSent = [&, inner = h->window.onSent] {
        inner();
        if (next <= 40)
            putMessage(next++);
    };
    // One put starts the chain; after that each announcement queues the next message until tag 40.
    putMessage(next++);
    ASSERT_TRUE(runLoopUntil([&] { return framesOf(h->peer.received).size() == 40; }));
    EXPECT_FALSE(announcedInsideAPut);
}

TEST_F(StreamFixture, AnnouncementsGoOnAfterTheSocketBlockedUntilTheLastMessageLeft)
{
    std::vector<std::pair<std::int32_t, std::uint32_t>> leftAtAnnouncement;   // ring size, pending bytes
    h->window.onSent = [&] { leftAtAnnouncement.emplace_back(h->stream->sendRing.size(), h->stream->pendingSend()); };
    for (int i = 0; i < 300; ++i) {
        const auto message = makeMessage(24592, static_cast<std::uint32_t>(i));
        ASSERT_EQ(h->stream->sendRing.put(static_cast<std::uint32_t>(message.size()), message.data()), 1);
    }
    // The pump runs with the loop stopped, so the socket blocks partway through the 300 messages.
    h->stream->pumpSend();   // the peer does not read while the loop stands still
    ASSERT_GT(h->stream->pendingSend(), 0u) << "the socket never blocked";
    ASSERT_TRUE(runLoopUntil([&] { return framesOf(h->peer.received).size() == 300; }, 20000));
    runLoopFor(30);
    // One for what left before the block, more as the peer read and the socket took data
    // again, the last once everything had gone.
    ASSERT_GE(leftAtAnnouncement.size(), 2u);
    EXPECT_LE(leftAtAnnouncement.size(), 300u);
    // The first announcement comes while messages are still queued behind the blocked socket.
    EXPECT_GT(leftAtAnnouncement.front().first, 0);
    // The last announcement comes only when the ring is empty and nothing is pending.
    EXPECT_EQ(leftAtAnnouncement.back(), (std::pair<std::int32_t, std::uint32_t>(0, 0)));
}
