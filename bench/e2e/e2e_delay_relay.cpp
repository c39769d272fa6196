// The end-to-end benchmark's delay line: a TCP relay that holds every chunk of bytes for a
// fixed one-way delay in each direction, so that a viewer connected through it sees the round
// trip of a distant host (twice the delay) on a machine whose kernel has no delaying queue.
//
//   e2e_delay_relay --listen PORT --to HOST:PORT --delay-ms D [--max-queued BYTES]
//
// Listens on 127.0.0.1:PORT; for each connection accepted it opens one to HOST:PORT (an IPv4
// address) and forwards bytes both ways. What is read is stamped with the time it may leave
// (now + D) and written on when that time has come. An end of stream is passed on (as a
// shutdown of writing) once the bytes before it have left; an error on either socket closes
// both.
//
// Memory is bounded with backpressure: a direction stops reading while it holds BYTES
// (default 1 MiB) or while bytes already due wait for the other socket to take them, so a slow
// reader at the far end slows the writer at the near end as a direct connection would. The
// bound also caps the rate through the relay at BYTES per delay (50 MB/s for 1 MiB and 20 ms).
// The sockets ask the kernel to hold few unsent bytes (TCP_NOTSENT_LOWAT), so the relay adds
// little buffering beyond the delay itself.
//
// One thread, ppoll() with a timeout to the next chunk due: no busy waiting.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t readChunk = 64 * 1024;
constexpr int unsentLowWater = 128 * 1024;

std::int64_t monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

struct Options {
    int listenPort = 0;
    std::string toHost;
    int toPort = 0;
    std::int64_t delayNanoseconds = -1;
    std::size_t maxQueued = 1024 * 1024;
};

std::optional<long long> number(const char* text, long long low, long long high)
{
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high)
        return std::nullopt;
    return value;
}

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--listen") {
            const auto port = number(value, 1, 65535);
            if (!port)
                return false;
            options.listenPort = static_cast<int>(*port);
        } else if (name == "--to") {
            const char* colon = std::strrchr(value, ':');
            const auto port = colon ? number(colon + 1, 1, 65535) : std::nullopt;
            if (!port)
                return false;
            options.toHost.assign(value, colon);
            options.toPort = static_cast<int>(*port);
        } else if (name == "--delay-ms") {
            char* end = nullptr;
            const double delay = std::strtod(value, &end);
            if (end == value || *end != '\0' || !(delay >= 0 && delay <= 10'000))
                return false;
            options.delayNanoseconds = static_cast<std::int64_t>(delay * 1e6);
        } else if (name == "--max-queued") {
            const auto bytes = number(value, static_cast<long long>(readChunk), 1LL << 30);
            if (!bytes)
                return false;
            options.maxQueued = static_cast<std::size_t>(*bytes);
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && options.listenPort > 0 && options.toPort > 0 && options.delayNanoseconds >= 0;
}

struct Chunk {
    std::int64_t due;
    std::vector<char> bytes;
    std::size_t sent = 0;
};

// Bytes on their way from one socket to the other.
struct Direction {
    int from = -1;
    int to = -1;
    std::deque<Chunk> chunks;
    std::size_t queued = 0;
    bool ended = false;      // the source's stream has ended
    bool passedOn = false;   // that end has been passed on to the other socket

    bool dueWaiting(std::int64_t now) const { return !chunks.empty() && chunks.front().due <= now; }
    bool wantsRead(std::int64_t now, std::size_t maxQueued) const
    {
        return !ended && queued < maxQueued && !dueWaiting(now);
    }
};

struct Connection {
    int client;
    int server;
    Direction up;     // client to server
    Direction down;   // server to client
    bool broken = false;

    Connection(int client, int server) : client(client), server(server)
    {
        up.from = client;
        up.to = server;
        down.from = server;
        down.to = client;
    }
    bool finished() const { return broken || (up.passedOn && down.passedOn); }
};

void tune(int fd)
{
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &unsentLowWater, sizeof unsentLowWater);
}

int listenOn(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A connection to the target, non-blocking once made; -1 when it cannot be made.
int connectTo(const Options& options)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(options.toPort));
    if (inet_pton(AF_INET, options.toHost.c_str(), &address.sin_addr) != 1)
        return -1;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class Relay {
public:
    Relay(const Options& options, int listener) : options(options), listener(listener) {}

    void run()
    {
        for (;;) {
            const std::int64_t now = monotonicNanoseconds();
            std::vector<pollfd> fds;
            fds.push_back({listener, POLLIN, 0});
            for (Connection& c : connections) {
                fds.push_back({c.client, eventsFor(c.client, c, now), 0});
                fds.push_back({c.server, eventsFor(c.server, c, now), 0});
            }
            // A socket with nothing wanted of it is left out, so that a hang-up it reports
            // cannot wake the loop again and again while its partner is stalled.
            for (pollfd& p : fds)
                if (p.events == 0)
                    p.fd = -1;
            const std::optional<std::int64_t> wait = nextDue(now);
            timespec timeout{};
            if (wait) {
                timeout.tv_sec = static_cast<time_t>(*wait / 1'000'000'000);
                timeout.tv_nsec = static_cast<long>(*wait % 1'000'000'000);
            }
            if (ppoll(fds.data(), fds.size(), wait ? &timeout : nullptr, nullptr) < 0 && errno != EINTR) {
                std::perror("e2e_delay_relay: ppoll");
                return;
            }
            std::size_t at = 1;
            for (Connection& c : connections) {
                const short clientEvents = fds[at++].revents;
                const short serverEvents = fds[at++].revents;
                serve(c, clientEvents, serverEvents);
            }
            if (fds[0].revents & POLLIN)
                acceptOne();
            connections.remove_if([](const Connection& c) {
                if (!c.finished())
                    return false;
                close(c.client);
                close(c.server);
                return true;
            });
        }
    }

private:
    short eventsFor(int fd, const Connection& c, std::int64_t now) const
    {
        short events = 0;
        for (const Direction* d : {&c.up, &c.down}) {
            if (d->from == fd && d->wantsRead(now, options.maxQueued))
                events |= POLLIN;
            if (d->to == fd && d->dueWaiting(now))
                events |= POLLOUT;
        }
        return events;
    }

    // Nanoseconds to the earliest chunk that is not yet due, if any.
    std::optional<std::int64_t> nextDue(std::int64_t now) const
    {
        std::optional<std::int64_t> earliest;
        for (const Connection& c : connections)
            for (const Direction* d : {&c.up, &c.down})
                if (!d->chunks.empty() && d->chunks.front().due > now) {
                    const std::int64_t wait = d->chunks.front().due - now;
                    if (!earliest || wait < *earliest)
                        earliest = wait;
                }
        return earliest;
    }

    void acceptOne()
    {
        const int client = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0)
            return;
        const int server = connectTo(options);
        if (server < 0) {
            std::fprintf(stderr, "e2e_delay_relay: cannot connect to %s:%d\n", options.toHost.c_str(),
                         options.toPort);
            close(client);
            return;
        }
        tune(client);
        tune(server);
        connections.emplace_back(client, server);
    }

    void serve(Connection& c, short clientEvents, short serverEvents)
    {
        if ((clientEvents | serverEvents) & POLLERR) {
            c.broken = true;
            return;
        }
        if (clientEvents & (POLLIN | POLLHUP))
            receive(c, c.up);
        if (serverEvents & (POLLIN | POLLHUP))
            receive(c, c.down);
        passOn(c, c.up);
        passOn(c, c.down);
    }

    void receive(Connection& c, Direction& d)
    {
        if (!d.wantsRead(monotonicNanoseconds(), options.maxQueued))
            return;
        const std::size_t room = options.maxQueued - d.queued;
        Chunk chunk{monotonicNanoseconds() + options.delayNanoseconds,
                    std::vector<char>(room < readChunk ? room : readChunk)};
        const ssize_t got = read(d.from, chunk.bytes.data(), chunk.bytes.size());
        if (got < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                c.broken = true;
            return;
        }
        if (got == 0) {
            d.ended = true;
            return;
        }
        chunk.bytes.resize(static_cast<std::size_t>(got));
        d.queued += chunk.bytes.size();
        d.chunks.push_back(std::move(chunk));
    }

    // Writes what is due; passes the end of the stream on once nothing is left before it.
    void passOn(Connection& c, Direction& d)
    {
        const std::int64_t now = monotonicNanoseconds();
        while (!c.broken && d.dueWaiting(now)) {
            Chunk& chunk = d.chunks.front();
            const ssize_t wrote =
                send(d.to, chunk.bytes.data() + chunk.sent, chunk.bytes.size() - chunk.sent, MSG_NOSIGNAL);
            if (wrote < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    c.broken = true;
                return;
            }
            chunk.sent += static_cast<std::size_t>(wrote);
            d.queued -= static_cast<std::size_t>(wrote);
            if (chunk.sent < chunk.bytes.size())
                return;
            d.chunks.pop_front();
        }
        if (d.ended && d.chunks.empty() && !d.passedOn) {
            shutdown(d.to, SHUT_WR);
            d.passedOn = true;
        }
    }

    const Options& options;
    const int listener;
    std::list<Connection> connections;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: e2e_delay_relay --listen PORT --to HOST:PORT --delay-ms D [--max-queued BYTES]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    const int listener = listenOn(options.listenPort);
    if (listener < 0) {
        std::perror("e2e_delay_relay: listen");
        return 1;
    }
    Relay(options, listener).run();
    return 1;
}
