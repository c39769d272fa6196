// Whether the link to a viewer that keeps several pictures asked for has room for the next
// one. The host answers such a viewer's requests only while the bytes it has queued for it
// and that are not yet acknowledged stay within what the link delivers in one round trip (at
// least 64 KiB): enough to keep the link busy, too little for a picture to wait behind
// another and be stale when it arrives.
#pragma once

#include <cstdint>
#include <functional>

namespace hv {

class CTcpSockStream;

// What the connection reports of its link.
struct LinkFigures {
    // Queued for the viewer and not yet acknowledged: the send ring, the stream's buffer and
    // the system's.
    std::uint64_t unacknowledgedBytes = 0;
    // The shortest round trip seen, and the rate at which the link has delivered; 0 while the
    // system has no figure.
    double minRttSeconds = 0;
    double deliveryBytesPerSecond = 0;
};

inline constexpr std::uint64_t MIN_LINK_ROOM_BYTES = 64u << 10;

// The bytes that may be on their way: delivery rate times the shortest round trip, at least
// MIN_LINK_ROOM_BYTES.
std::uint64_t linkRoomBytes(const LinkFigures& figures);
bool linkHasRoom(const LinkFigures& figures);

// Reads the figures of the connection in use; the controller asks it before each answer.
using LinkFiguresReader = std::function<LinkFigures()>;

// The figures of a stream, as far as it can tell them.
LinkFigures linkFiguresOf(const CTcpSockStream& stream);

} // namespace hv
