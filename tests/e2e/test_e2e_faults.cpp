// The two real programs under faults of their peer, each against a peer scripted here over
// loopback: the host flooded by a viewer that never reads, left in the middle of pictures and
// sent requests no viewer should send; the viewer facing a host that falls silent and then
// resets in the middle of a picture; both started with damaged INI files. The programs stay
// alive, keep their memory bounded, go on answering, and serve the next peer.
#include "common/picture/ImagePayload.h"
#include "common/picture/RunLengthCode.h"
#include "common/wire/WindowList.h"
#include "tests/Hostara/HostTestSupport.h"
#include "tests/e2e/E2eSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <utility>

using namespace e2e;
using namespace std::chrono_literals;
using hosttest::Bytes;
using hosttest::headerOf;
using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;
namespace fs = std::filesystem;

namespace {

#if defined(HV_E2E_HOSTARA) && defined(HV_E2E_VISTELLE) && defined(HV_E2E_HOST_STATE)
constexpr char kHostProgram[] = HV_E2E_HOSTARA;
constexpr char kViewerProgram[] = HV_E2E_VISTELLE;
constexpr char kHostState[] = HV_E2E_HOST_STATE;
#else
constexpr char kHostProgram[] = "";
constexpr char kViewerProgram[] = "";
constexpr char kHostState[] = "";
#endif

// How long the viewer waits for an answer before it gives a request up: no fault may stall a
// program for longer.
constexpr Milliseconds kViewerTimeout{2000};
// What a flood or a fault may add to a program's resident memory: its queues, a few pictures'
// buffers; far less than what a leak per request would take.
constexpr long kMemoryBoundKiB = 96 * 1024;

// The display ":N" that the host's session (scripts/xsession.sh) runs, or "".
std::string hostDisplay()
{
    return sessionDisplay("HV_E2E_HOST_DISPLAY", kHostState);
}

long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// The local addresses (dotted) of the sockets listening on the port.
std::vector<std::string> listeningAddresses(int port)
{
    std::vector<std::string> addresses;
    for (const TcpSocket& s : tcpSockets())
        if (s.port == port && s.state == "0A")
            addresses.push_back(s.address);
    return addresses;
}

std::string junk(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<char>(random()));
    return bytes;
}

// One end of a loopback connection, read and written with deadlines.
class Wire {
public:
    Wire() = default;
    explicit Wire(int fd) : fd_(fd) {}
    Wire(Wire&& other) noexcept : fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)) {}
    Wire& operator=(Wire&& other) noexcept
    {
        close();
        fd_ = std::exchange(other.fd_, -1);
        buffer_ = std::move(other.buffer_);
        return *this;
    }
    ~Wire() { close(); }

    // With receiveBuffer, the socket's receive buffer is made that small before it connects.
    static Wire connectTo(int port, int receiveBuffer = 0)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return Wire();
        }
        return Wire(fd);
    }

    bool open() const { return fd_ >= 0; }

    bool sendAll(const Bytes& bytes, Milliseconds timeout = 10s)
    {
        const auto deadline = Clock::now() + timeout;
        std::size_t done = 0;
        while (open() && done < bytes.size()) {
            if (!wait(POLLOUT, deadline))
                return false;
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (n > 0)
                done += static_cast<std::size_t>(n);
        }
        return done == bytes.size();
    }
    bool send(const hv::MessageHeader& header) { return sendAll(hosttest::bytesOf(header)); }

    // The next whole message; none when the time is up or the connection has ended.
    std::optional<Bytes> next(Milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        while (true) {
            if (buffer_.size() >= hv::HEADER_SIZE) {
                const std::uint64_t length = std::uint64_t{headerOf(buffer_).headerSize} + headerOf(buffer_).dataSize;
                if (buffer_.size() >= length) {
                    Bytes message(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(length));
                    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(length));
                    return message;
                }
            }
            if (!readSome(deadline))
                return std::nullopt;
        }
    }

    // Exactly `count` bytes, as they come; fewer when the time is up or the connection ends.
    Bytes bytes(std::size_t count, Milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        while (buffer_.size() < count && readSome(deadline)) {
        }
        Bytes taken(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(std::min(count, buffer_.size())));
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(taken.size()));
        return taken;
    }

    // Whether the peer ends the connection within the time (what it sends meanwhile is dropped).
    bool endsWithin(Milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        while (readSome(deadline))
            buffer_.clear();
        return ended_;
    }

    void shutDownSending() { ::shutdown(fd_, SHUT_WR); }
    // Closes with a reset instead of an orderly end.
    void reset()
    {
        linger abortive{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        close();
    }
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    bool wait(short events, Clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd_, events, 0};
        return ::poll(&p, 1, static_cast<int>(left)) > 0;
    }
    // false when the time is up or the connection has ended.
    bool readSome(Clock::time_point deadline)
    {
        if (!open() || ended_ || !wait(POLLIN, deadline))
            return false;
        std::uint8_t chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            ended_ = n == 0 || (errno != EAGAIN && errno != EINTR);
            return !ended_;
        }
        buffer_.insert(buffer_.end(), chunk, chunk + n);
        return true;
    }

    int fd_ = -1;
    Bytes buffer_;
    bool ended_ = false;
};

// A loopback listener for the scripted host.
class WireListener {
public:
    WireListener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 5) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~WireListener() { ::close(fd_); }
    int port() const { return port_; }

    Wire accept(Milliseconds timeout)
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
            return Wire();
        return Wire(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The host's answer to one image request: a reply without picture, or every chunk of a
// picture (as many as came in time).
std::vector<Bytes> imageAnswer(Wire& viewer, Milliseconds timeout = 10s)
{
    std::vector<Bytes> messages;
    const auto deadline = Clock::now() + timeout;
    while (const std::optional<Bytes> m = viewer.next(std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()))) {
        if (headerOf(*m).command != hv::CMD_IMAGE)
            continue;
        messages.push_back(*m);
        hv::PictureChunk chunk{};
        if (headerOf(*m).dataSize == 0 || hv::readPictureChunk(m->data(), m->size(), chunk) != hv::ChunkCheck::Valid ||
            chunk.isLast())
            break;
    }
    return messages;
}

std::optional<std::vector<hv::RemoteWindowEntry>> windowList(Wire& viewer, Milliseconds timeout)
{
    if (!viewer.send(hosttest::message(hv::CMD_GET_WINDOW_LIST)))
        return std::nullopt;
    const auto deadline = Clock::now() + timeout;
    while (const std::optional<Bytes> m = viewer.next(std::chrono::duration_cast<Milliseconds>(deadline - Clock::now())))
        if (headerOf(*m).command == hv::CMD_WINDOW_LIST)
            return hv::readWindowListMessage(m->data(), m->size());
    return std::nullopt;
}

// The picture messages of a picture of the descriptor the request asks for, its pixels
// counting up from seed (so that it codes to literals), sent whole.
std::vector<Bytes> pictureFor(const hv::MessageHeader& request, std::uint16_t seed)
{
    hv::MessageHeader reply = hosttest::message(hv::CMD_IMAGE);
    reply.hwnd = request.hwnd;
    reply.bitmap = request.bitmap;
    const int bits = reply.bitmap.bmBitsPixel;
    reply.bitmap.bmWidthBytes = (reply.bitmap.bmWidth * bits + 15) / 16 * 2;
    Bytes raw(static_cast<std::size_t>(reply.bitmap.bmWidthBytes) * reply.bitmap.bmHeight);
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
        const auto word = static_cast<std::uint16_t>((seed + i / 2) & 0x7FFF);
        std::memcpy(raw.data() + i, &word, 2);
    }
    std::vector<std::uint16_t> code((raw.size() + 1) / 2);
    std::vector<std::uint16_t> aligned(code.size());
    std::memcpy(aligned.data(), raw.data(), raw.size());
    const hv::EncodedPicture encoded = hv::encodePicture(reinterpret_cast<const std::uint8_t*>(aligned.data()),
                                                         raw.size(), static_cast<std::uint16_t>(bits),
                                                         reinterpret_cast<std::uint8_t*>(code.data()));
    reply.compressed = encoded.compressed;
    std::vector<Bytes> messages;
    Bytes buffer(hv::MAX_PICTURE_MESSAGE_SIZE);
    hv::sendPictureMessages(reply, reinterpret_cast<const std::uint8_t*>(code.data()), encoded.size, buffer.data(),
                            [&](const void* m, std::uint32_t length) {
                                const auto* p = static_cast<const std::uint8_t*>(m);
                                messages.emplace_back(p, p + length);
                            });
    return messages;
}

Bytes concatenated(const std::vector<Bytes>& messages)
{
    Bytes all;
    for (const Bytes& m : messages)
        all.insert(all.end(), m.begin(), m.end());
    return all;
}

class EndToEndFaults : public testing::Test {
protected:
    static void SetUpTestSuite() { display = hostDisplay(); }

    void SetUp() override
    {
        ASSERT_TRUE(*kHostProgram && *kViewerProgram) << "the programs were not built";
        ASSERT_TRUE(copies.make("hv-e2e-faults", kHostProgram, kViewerProgram));
        folder = copies.folder();
        port = freeLoopbackPort();
        ASSERT_GT(port, 0);
    }

    void TearDown() override
    {
        host.stop();
        viewer.stop();
        // Built with the sanitizers, the programs report what they found in their logs.
        for (const char* log : {"host.log", "viewer.log"}) {
            const std::string text = readText((folder / log).string());
            EXPECT_FALSE(sanitizerSpoke(text)) << log << ":\n" << text;
        }
        if (HasFailure())
            std::fprintf(stderr, "host said:\n%s\nviewer said:\n%s\n", tail("host.log").c_str(), tail("viewer.log").c_str());
    }

    std::string tail(const char* log)
    {
        const std::string text = readText((folder / log).string());
        return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
    }

    std::map<std::string, std::string> environment(const std::string& displayName, const std::string& platform)
    {
        std::map<std::string, std::string> variables{
            {"DISPLAY", displayName}, {"QT_QPA_PLATFORM", platform}, {"XDG_RUNTIME_DIR", (folder / "runtime").string()}};
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
        // Built with the address sanitizer, the programs would keep up to 256 MB of freed
        // blocks aside; a small quarantine keeps their resident memory about their own.
        const char* given = std::getenv("ASAN_OPTIONS");
        variables["ASAN_OPTIONS"] = std::string(given && *given ? given : "detect_leaks=0") + ":quarantine_size_mb=8";
#endif
#endif
        return variables;
    }

    // The host unattended and in debug mode (a shutdown signal then closes its window), with
    // this INI file, listening.
    void startHost(const std::string& ini)
    {
        ASSERT_FALSE(display.empty()) << "no host display: the fixture e2e_host_display_start runs first";
        std::ofstream(folder / "host" / "Hostara.ini", std::ios::binary) << ini;
        ASSERT_TRUE(host.start((folder / "host" / "Hostara").string(), {"--unattended", "-S500"}, environment(display, ""),
                               (folder / "host.log").string()));
        ASSERT_TRUE(waitUntil([&] { return listeningOn(port) || !host.running(); }, 20s) && host.running())
            << "the host does not listen on " << port << "; it said: " << tail("host.log");
    }
    std::string plainHostIni() const
    {
        return "[SYSTEM]\nLISTENPORT=" + std::to_string(port) + "\nLOCALONLY=1\nBCON=1\n";
    }

    // The viewer on Qt's offscreen platform (it needs no display), in debug mode.
    void startViewer(const std::vector<std::string>& arguments, const std::string& ini)
    {
        std::ofstream(folder / "viewer" / "Vistelle.ini", std::ios::binary) << ini;
        std::vector<std::string> all{"-S500"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        ASSERT_TRUE(viewer.start((folder / "viewer" / "Vistelle").string(), all, environment("", "offscreen"),
                                 (folder / "viewer.log").string()));
    }

    // A viewer the host takes: the window list arrives. While the host has not yet noticed that
    // the last viewer went, a new one is turned away; it tries again.
    Wire connectViewer(std::vector<hv::RemoteWindowEntry>* list = nullptr, int receiveBuffer = 0)
    {
        const auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline) {
            Wire wire = Wire::connectTo(port, receiveBuffer);
            if (const auto entries = windowList(wire, 1s); entries && !entries->empty()) {
                if (list)
                    *list = *entries;
                return wire;
            }
        }
        ADD_FAILURE() << "no viewer was taken";
        return Wire();
    }

    // A whole picture of the desktop at its full size comes to a new viewer.
    void expectNextViewerGetsAPicture()
    {
        std::vector<hv::RemoteWindowEntry> list;
        Wire next = connectViewer(&list);
        ASSERT_FALSE(list.empty());
        ASSERT_TRUE(next.send(desktopRequest(list[0])));
        const std::vector<Bytes> answer = imageAnswer(next);
        EXPECT_FALSE(hosttest::decodeReply(answer).empty()) << answer.size() << " messages, no whole picture";
    }

    // A whole picture of the desktop at its full size; at 32 bits a pixel it goes out uncoded,
    // so that a few of them fill the host's queue and the system's buffers.
    static hv::MessageHeader desktopRequest(const hv::RemoteWindowEntry& desktop, std::uint16_t bitsPixel = 16)
    {
        return hosttest::imageRequest(plat::handleFromValue(desktop.handle), desktop.rect.right, desktop.rect.bottom,
                                      bitsPixel, 0, desktop.rect);
    }

    static std::string display;
    ProgramCopies copies;
    fs::path folder;
    int port = 0;
    Process host;
    Process viewer;
};

std::string EndToEndFaults::display;

} // namespace

TEST_F(EndToEndFaults, AHostFloodedByAViewerThatNeverReadsGoesOnAnsweringStaysBoundedAndServesTheNext)
{
    startHost(plainHostIni());
    expectNextViewerGetsAPicture();
    const long before = residentKiB(host.pid());

    long afterFirstRound = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A hundred whole pictures of the desktop asked for at once, none read: the host's
        // queue and the connection fill, and every further request finds no room.
        std::vector<hv::RemoteWindowEntry> list;
        Wire flood = connectViewer(&list, 4096);
        ASSERT_FALSE(list.empty());
        const Bytes request = hosttest::bytesOf(desktopRequest(list[0], 32));
        Bytes burst;
        for (int i = 0; i < 100; ++i)
            burst.insert(burst.end(), request.begin(), request.end());
        ASSERT_TRUE(flood.sendAll(burst));

        // A second viewer is turned away only when the host's loop turns: it does, at once.
        for (int probe = 0; probe < 3; ++probe) {
            Wire second = Wire::connectTo(port);
            ASSERT_TRUE(second.open());
            EXPECT_TRUE(second.endsWithin(kViewerTimeout)) << "the host's loop stalled";
            std::this_thread::sleep_for(200ms);
        }
        EXPECT_TRUE(host.running());
        EXPECT_LT(residentKiB(host.pid()) - before, kMemoryBoundKiB);

        // The viewer goes with its queue unread (a reset); the next one is served.
        flood.reset();
        expectNextViewerGetsAPicture();
        if (round == 0)
            afterFirstRound = residentKiB(host.pid());
    }
    const long after = residentKiB(host.pid());
    std::fprintf(stderr, "host resident memory: %ld KiB before, %ld after one flood, %ld after two\n", before,
                 afterFirstRound, after);
    // What the first flood took is given back or used again by the second.
    EXPECT_LT(after - afterFirstRound, 16 * 1024);
    EXPECT_EQ(host.stop(), 0) << "the host did not close its window when asked";
}

TEST_F(EndToEndFaults, AHostLeftInTheMiddleOfPicturesAndSentRequestsNoViewerShouldSendServesTheNext)
{
    startHost(plainHostIni());
    expectNextViewerGetsAPicture();
    const long before = residentKiB(host.pid());

    const struct {
        const char* name;
        void (Wire::*leave)();
    } leaving[] = {
        {"resets", &Wire::reset},
        {"closes its sending side", &Wire::shutDownSending},
        // With the pictures' bytes unread, the system ends the connection with a reset too.
        {"closes", &Wire::close},
    };
    for (const auto& l : leaving) {
        SCOPED_TRACE(l.name);
        std::vector<hv::RemoteWindowEntry> list;
        Wire viewer = connectViewer(&list, 4096);
        ASSERT_FALSE(list.empty());
        // Enough pictures that they cannot all leave the host while the viewer reads nothing.
        const Bytes request = hosttest::bytesOf(desktopRequest(list[0], 32));
        Bytes many;
        for (int i = 0; i < 3; ++i)
            many.insert(many.end(), request.begin(), request.end());
        ASSERT_TRUE(viewer.sendAll(many));
        const Bytes start = viewer.bytes(hv::CHUNK_BYTES_OFFSET, 10s);
        ASSERT_EQ(start.size(), hv::CHUNK_BYTES_OFFSET);
        EXPECT_EQ(headerOf(start).command, hv::CMD_IMAGE);
        (viewer.*l.leave)();
        expectNextViewerGetsAPicture();
    }

    // Requests no viewer should send, then a good one, on one connection.
    std::vector<hv::RemoteWindowEntry> list;
    Wire odd = connectViewer(&list);
    ASSERT_FALSE(list.empty());
    const hv::RemoteWindowEntry& desktop = list[0];
    const auto sized = [&](std::int32_t width, std::int32_t height, std::uint16_t bits) {
        hv::MessageHeader m = desktopRequest(desktop);
        m.bitmap.bmWidth = width;
        m.bitmap.bmHeight = height;
        m.bitmap.bmBitsPixel = bits;
        return m;
    };
    const auto handled = [&](std::uint32_t hwnd, std::uint32_t mouseAction) {
        hv::MessageHeader m = sized(100, 100, 16);
        m.hwnd = hwnd;
        m.mouseAction = mouseAction;
        m.mouseX = INT_MAX;
        m.mouseY = INT_MIN;
        return m;
    };
    const std::vector<hv::MessageHeader> requests = {
        sized(INT_MAX, INT_MAX, 16), sized(0, 0, 16),          sized(-1, -1, 16),         sized(65536, 65536, 32),
        sized(100, 100, 0),          sized(100, 100, 0xFFFF), handled(0, hv::MOUSE_LDOWN), handled(1, hv::MOUSE_LUP),
        handled(0xFFFFFFFF, hv::MOUSE_WHEEL), handled(0x7FFFFFFF, 0xFFFFFFFF),
    };
    Bytes volley;
    for (const hv::MessageHeader& m : requests) {
        const Bytes b = hosttest::bytesOf(m);
        volley.insert(volley.end(), b.begin(), b.end());
    }
    hv::MessageHeader unknown = hosttest::message(0xFFFFFFFF);
    unknown.headerSize = 1000;
    Bytes longHeader = hosttest::bytesOf(unknown);
    longHeader.resize(1000, 0xA5);
    volley.insert(volley.end(), longHeader.begin(), longHeader.end());
    ASSERT_TRUE(odd.sendAll(volley));
    ASSERT_TRUE(odd.send(hosttest::message(hv::CMD_GET_WINDOW_LIST)));
    // Each image request gets one reply without picture, then the good request its list.
    std::vector<Bytes> replies;
    while (const std::optional<Bytes> m = odd.next(10s)) {
        replies.push_back(*m);
        if (headerOf(*m).command == hv::CMD_WINDOW_LIST)
            break;
    }
    ASSERT_FALSE(replies.empty());
    ASSERT_EQ(headerOf(replies.back()).command, hv::CMD_WINDOW_LIST) << "the good request behind them was not answered";
    EXPECT_FALSE(hv::readWindowListMessage(replies.back().data(), replies.back().size()).empty());
    ASSERT_EQ(replies.size(), requests.size() + 1);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(headerOf(replies[i]).command, hv::CMD_IMAGE) << "reply " << i;
        EXPECT_EQ(replies[i].size(), hv::HEADER_SIZE) << "reply " << i;
    }

    // A length no message can have ends the connection, and the next viewer is served.
    hv::MessageHeader endless = hosttest::message(hv::CMD_GET_WINDOW_LIST);
    endless.dataSize = 0x7FFFFFFF;
    ASSERT_TRUE(odd.send(endless));
    EXPECT_TRUE(odd.endsWithin(kViewerTimeout));
    expectNextViewerGetsAPicture();

    EXPECT_TRUE(host.running());
    EXPECT_LT(residentKiB(host.pid()) - before, kMemoryBoundKiB);
    EXPECT_EQ(host.stop(), 0) << "the host did not close its window when asked";
}

TEST_F(EndToEndFaults, AViewerWhoseHostFallsSilentAsksAgainEveryTwoSecondsAndResumesThenOutlivesAReset)
{
    WireListener hostSide;
    ASSERT_GT(hostSide.port(), 0);
    startViewer({"127.0.0.1:" + std::to_string(hostSide.port())}, "");
    Wire link = hostSide.accept(20s);
    ASSERT_TRUE(link.open()) << "the viewer did not connect; it said: " << tail("viewer.log");

    // The scripted host: it answers every list request with one window, and image requests
    // only when told to. Returns the image requests received within the time.
    const std::vector<hv::RemoteWindowEntry> windows = {[] {
        hv::RemoteWindowEntry e;
        e.handle = 0x1234;
        e.title = u"Desktop";
        e.programName = u"DESKTOP";
        e.rect = plat::RECT{0, 0, 800, 600};
        return e;
    }()};
    struct Arrival {
        hv::MessageHeader request;
        Clock::time_point at;
    };
    const auto serve = [&](Milliseconds time, std::size_t enough) {
        std::vector<Arrival> arrivals;
        const auto deadline = Clock::now() + time;
        while (arrivals.size() < enough && Clock::now() < deadline) {
            const std::optional<Bytes> m =
                link.next(std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()));
            if (!m)
                break;
            const hv::MessageHeader h = headerOf(*m);
            if (h.command == hv::CMD_GET_WINDOW_LIST) {
                Bytes reply(hv::MAX_MESSAGE_SIZE);
                reply.resize(hv::buildWindowListMessage(windows, reply.data()));
                EXPECT_TRUE(link.sendAll(reply));
            } else if (h.command == hv::CMD_GET_IMAGE) {
                arrivals.push_back({h, Clock::now()});
            }
        }
        return arrivals;
    };

    const std::vector<Arrival> first = serve(20s, 1);
    ASSERT_EQ(first.size(), 1u) << "no image request; the viewer said: " << tail("viewer.log");
    EXPECT_EQ(first[0].request.frameToken, 0u);
    const long before = residentKiB(viewer.pid());

    // Silent to image requests: each is given up after the time-out, and a fresh one follows.
    const std::vector<Arrival> silent = serve(3 * (kViewerTimeout + 3s), 3);
    ASSERT_EQ(silent.size(), 3u) << "the viewer stopped asking";
    Clock::time_point previous = first[0].at;
    for (const Arrival& a : silent) {
        const auto gap = std::chrono::duration_cast<Milliseconds>(a.at - previous);
        EXPECT_GE(gap, kViewerTimeout - 150ms) << "the viewer asked before its time-out";
        EXPECT_LE(gap, kViewerTimeout + 3s);
        EXPECT_EQ(a.request.frameToken, 0u);
        previous = a.at;
    }
    EXPECT_TRUE(viewer.running());
    EXPECT_LT(residentKiB(viewer.pid()) - before, kMemoryBoundKiB);

    // The host answers the fresh request at once: the next request follows the picture, as a
    // follow-up.
    ASSERT_TRUE(link.sendAll(concatenated(pictureFor(silent.back().request, 1))));
    const std::vector<Arrival> resumed = serve(kViewerTimeout, 1);
    ASSERT_EQ(resumed.size(), 1u) << "the pictures did not start again";
    EXPECT_EQ(resumed[0].request.frameToken, hv::FOLLOW_UP_TOKEN_BIT);

    // The host resets the connection with three chunks of a picture sent.
    const std::vector<Bytes> chunks = pictureFor(resumed[0].request, 9);
    ASSERT_GE(chunks.size(), 4u);
    ASSERT_TRUE(link.sendAll(concatenated({chunks.begin(), chunks.begin() + 3})));
    std::this_thread::sleep_for(100ms);
    link.reset();
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(viewer.running()) << "the viewer ended; it said: " << tail("viewer.log");
    EXPECT_LT(residentKiB(viewer.pid()) - before, kMemoryBoundKiB);
    EXPECT_EQ(viewer.stop(), 0) << "the viewer did not close its window when asked";
}

TEST_F(EndToEndFaults, DamagedIniFilesLeaveBothProgramsStartingWithWhatTheirReadableLinesSay)
{
    // The host's settings after 70 KB of junk; "yes" is not a 0, so it listens locally only.
    startHost(junk(70000, 3) + "\n[SYSTEM]\nLISTENPORT=" + std::to_string(port) + "\nLOCALONLY=yes\nBCON=on\n");
    EXPECT_EQ(listeningAddresses(port), std::vector<std::string>{"127.0.0.1"});
    Wire client = connectViewer();
    EXPECT_TRUE(client.open());
    client.close();
    EXPECT_EQ(host.stop(), 0);

    // The viewer's port after junk, a host name too long for its buffer and a line without
    // '=': the host on the command line is reached on the port the file gives.
    WireListener hostSide;
    startViewer({"127.0.0.1"}, junk(70000, 4) + "\n[SYSTEM]\nHOSTNAME=" + std::string(5000, 'h') +
                                   "\na line without its sign\nCONNECTPORT=" + std::to_string(hostSide.port()) + "\n");
    Wire link = hostSide.accept(20s);
    EXPECT_TRUE(link.open()) << "the viewer did not connect; it said: " << tail("viewer.log");
    EXPECT_EQ(viewer.stop(), 0);

    // Junk alone, and no host: the viewer runs with its defaults until asked to end.
    startViewer({}, junk(70000, 5));
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(viewer.running()) << "the viewer ended; it said: " << tail("viewer.log");
    EXPECT_EQ(viewer.stop(), 0);
}
