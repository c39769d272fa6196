// Whether the link to a viewer that keeps several pictures asked for has room for the next
// one. The host answers such a viewer's requests only while the bytes it has queued for it
// and that are not yet acknowledged stay within what the link delivers in one round trip (at
// least 64 KiB): enough to keep the link busy, too little for a picture to wait behind
// another and be stale when it arrives.
#pragma once

#include "common/net/TcpSockStream.h"

#include <cstdint>
#include <functional>

namespace hv::hostara {

inline constexpr std::uint64_t MIN_LINK_ROOM_BYTES = 64u << 10;

// The bytes that may be on their way: delivery rate times the shortest round trip, at least
// MIN_LINK_ROOM_BYTES (also while the system has no figures).
std::uint64_t linkRoomBytes(const LinkFigures& figures);
// The queued bytes are within the room.
bool linkHasRoom(const LinkFigures& figures);

// Reads the figures of the connection in use; the controller asks it before each answer.
using LinkFiguresReader = std::function<LinkFigures()>;

} // namespace hv::hostara
