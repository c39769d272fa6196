// Messages per second through a loopback connection: the host's connection manager sends
// 24,732-byte picture messages (the largest chunk) to a viewer's stream, once with the
// one-message-per-event pacing and once with the draining pump. Prints both and their ratio.
#include "common/wire/MessageHeader.h"
#include "common/net/TcpCom.h"
#include "platform/ui/Application.h"
#include "platform/ui/WindowObject.h"

#include <QElapsedTimer>

#include <cstdio>
#include <vector>

namespace {

// Measures loopback throughput by running the same host-to-viewer transfer twice, once for each
// send pacing. measure sets the pacing for all streams, has the host's singleton listen on a port
// the system picks, and connects a local viewer. It then pumps events for kSecondsPerMode while
// topUp refills the host's send ring and ViewerWindow counts each message it takes from the
// viewer's receive ring. The singleton is destroyed after each run, so the second measure gets a
// new host instance; main prints both results and their ratio.
constexpr std::uint32_t kMessageSize = 24732;
constexpr int kSecondsPerMode = 3;

// Counts and drains the viewer's received messages.
struct ViewerWindow : plat::WindowObject {
    hv::CTcpCom* viewer = nullptr;
    long long received = 0;
    std::vector<std::uint8_t> slot = std::vector<std::uint8_t>(hv::MAX_MESSAGE_SIZE);
    plat::LRESULT WindowProc(plat::UINT message, plat::WPARAM, plat::LPARAM) override
    {
        // At most one message is taken per received event, and the count rises only when take
        // copies one into slot, which is sized for the largest message.
        if (message == hv::WM_TCP_RECEIVED && viewer->activeStream && viewer->activeStream->receiveRing.take(slot.data()))
            ++received;
        return 0;
    }
};

struct Result {
    double messagesPerSecond;
    double megabytesPerSecond;
};

Result measure(hv::SendPacing pacing)
{
    hv::CTcpSockStream::setSendPacing(pacing);
    ViewerWindow viewerWindow;
    plat::WindowObject hostWindow;
    hv::CTcpCom* host = hv::CTcpCom::instance();
    host->startListening(0, 1, hostWindow.GetSafeHwnd());
    std::string address;
    plat::UINT port = 0;
    // Port 0 was passed to startListening, so the actual port is read back here for the viewer to
    // connect to.
    host->listenStream.GetSockName(address, port);

    hv::CTcpCom viewer;
    viewerWindow.viewer = &viewer;
    viewer.connectTo("127.0.0.1", static_cast<std::uint16_t>(port), viewerWindow.GetSafeHwnd());
    // The wait gives up after 5000 ms; without a connection activeStream stays null, topUp adds
    // nothing and received ends at zero.
    plat::PumpMessagesUntil([&] { return host->comState == hv::COM_CONNECTED && viewer.comState == hv::COM_CONNECTED; }, 5000);

    std::vector<std::uint8_t> message(kMessageSize, 0x5A);
    hv::initMessageHeader(message.data());
    hv::headerOf(message.data()).command = hv::CMD_IMAGE;
    hv::headerOf(message.data()).dataSize = kMessageSize - hv::HEADER_SIZE;

    // Keeps the host's send ring well filled, as an encoder answering requests would.
    auto topUp = [&] {
        hv::CTcpSockStream* stream = host->activeStream;
        // The ring is refilled until 200 or fewer free slots remain.
        while (stream && stream->sendRing.freeSlots() > 200)
            stream->sendRing.put(kMessageSize, message.data());
    };
    topUp();
    QElapsedTimer clock;
    clock.start();
    plat::PumpMessagesUntil([&] {
        topUp();
        return clock.elapsed() >= kSecondsPerMode * 1000;
    }, kSecondsPerMode * 1000 + 1000);
    // The rate uses the elapsed time rather than kSecondsPerMode: for example, 30,000 messages in
    // 3.004 s give about 9,987 messages/s and 247.0 MB/s.
    const double seconds = clock.elapsed() / 1000.0;
    const Result result{viewerWindow.received / seconds, viewerWindow.received * double(kMessageSize) / seconds / 1e6};

    viewer.closeAll();
    hv::CTcpCom::destroyInstance();
    // This 50 ms pump lets the closing connections finish before the next measure starts.
    plat::PumpMessagesFor(50);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    plat::ApplicationScope application(argc, argv);
    const Result paced = measure(hv::SendPacing::OnePerEvent);
    const Result drained = measure(hv::SendPacing::Drain);
    std::printf("loopback transport, %u-byte picture messages, %d s per mode\n", kMessageSize, kSecondsPerMode);
    std::printf("%-28s %12s %10s\n", "pacing", "messages/s", "MB/s");
    std::printf("%-28s %12.1f %10.1f\n", "one message per event", paced.messagesPerSecond, paced.megabytesPerSecond);
    std::printf("%-28s %12.1f %10.1f\n", "draining pump", drained.messagesPerSecond, drained.megabytesPerSecond);
    std::printf("ratio drain / one per event: %.1f\n", drained.messagesPerSecond / paced.messagesPerSecond);
    return 0;
}
