// Feeds arbitrary bytes, cut into arbitrary segments, to a socket stream and checks its
// reassembly against a plain model of the framing: the same messages reach the receive ring,
// in order, nothing is read or written outside the buffers, and the stream ends the
// connection exactly when the bytes cannot be framed.
#include "common/wire/MessageHeader.h"
#include "common/wire/MessageRing.h"
#include "common/net/TcpSockStream.h"
#include "platform/ui/Application.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct FuzzStream : hv::CTcpSockStream {
    using hv::CTcpSockStream::OnReceive;
};

struct Parent : hv::CTcpSockStreamParent {
    int errors = 0;
    void onAccepted(std::string) override {}
    void onConnected(std::string) override {}
    void onClosed(std::string) override {}
    void onSocketError(std::string, int) override { ++errors; }
};

struct ModelResult {
    std::vector<std::uint32_t> lengths;   // complete messages that fit a ring slot
    bool framingError = false;
};

// The framing: messages of headerSize + dataSize bytes back to back; a total below the
// header size ends the stream; a message longer than the receive capacity is never complete.
ModelResult frame(const std::vector<std::uint8_t>& bytes)
{
    ModelResult result;
    std::size_t at = 0;
    while (bytes.size() - at >= hv::HEADER_SIZE) {
        const std::uint32_t total = hv::messageLength(hv::headerOf(bytes.data() + at));
        if (total < hv::HEADER_SIZE) {
            result.framingError = true;
            break;
        }
        if (total > bytes.size() - at || total > hv::CTcpSockStream::RECEIVE_CAPACITY)
            break;
        if (total <= hv::MAX_MESSAGE_SIZE)
            result.lengths.push_back(total);
        at += total;
    }
    return result;
}

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static plat::ApplicationScope application(*argc, *argv);
    std::freopen("/dev/null", "w", stdout);   // the stream's debug lines
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte chooses the segment length; the rest is the byte stream.
    const std::size_t segment = 1 + data[0] * 7u;
    if (size > hv::CTcpSockStream::RECEIVE_CAPACITY / 2)
        return 0;   // the model covers streams shorter than the receive capacity
    const std::vector<std::uint8_t> bytes(data + 1, data + size);

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return 0;
    Parent parent;
    auto stream = std::make_unique<FuzzStream>();
    stream->parent = &parent;
    stream->setStreamName("accept()");
    check(stream->Attach(fds[0]) == plat::TRUE, "attach");

    for (std::size_t at = 0; at < bytes.size() && parent.errors == 0; at += segment) {
        const std::size_t n = std::min(segment, bytes.size() - at);
        check(::write(fds[1], bytes.data() + at, n) == static_cast<ssize_t>(n), "write");
        stream->OnReceive(0);
        check(stream->receivedFill() <= hv::CTcpSockStream::RECEIVE_CAPACITY, "receive fill within capacity");
    }

    const ModelResult expected = frame(bytes);
    std::vector<std::uint8_t> slot(hv::MAX_MESSAGE_SIZE);
    std::size_t index = 0;
    while (stream->receiveRing.take(slot.data())) {
        check(index < expected.lengths.size(), "no more messages than the framing gives");
        check(hv::messageLength(hv::headerOf(slot.data())) == expected.lengths[index], "message length");
        ++index;
    }
    const std::size_t ringLimit = hv::MessageRing::SLOT_COUNT;
    check(index == std::min(expected.lengths.size(), ringLimit), "every framed message arrived");
    check((parent.errors > 0) == expected.framingError, "the connection ends exactly on a framing error");

    stream.reset();
    ::close(fds[1]);
    return 0;
}
