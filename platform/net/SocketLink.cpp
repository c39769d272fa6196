// What the kernel knows about a connection's link, and how it watches the peer. Apart from
// AsyncSocket.cpp because struct tcp_info with its newer fields comes from the kernel's
// header, which does not mix with the C library's <netinet/tcp.h>.
#include "platform/net/AsyncSocket.h"

#include "platform/net/SocketErrors.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>

namespace plat {

namespace {

// Records the failed call's error for GetLastError().
BOOL failWithErrno()
{
    CAsyncSocket::SetLastError(SocketErrorFromErrno(errno));
    return FALSE;
}

BOOL setIntOption(SOCKET fd, int level, int name, int value)
{
    if (::setsockopt(fd, level, name, &value, sizeof value) != 0)
        return failWithErrno();
    return TRUE;
}

BOOL queueSize(SOCKET fd, unsigned long request, std::uint64_t& bytes)
{
    int value = 0;
    if (::ioctl(fd, request, &value) != 0)
        return failWithErrno();
    bytes = value > 0 ? static_cast<std::uint64_t>(value) : 0;
    return TRUE;
}

} // namespace

BOOL CAsyncSocket::WatchForDeadPeer(const DeadPeerTimeouts& timeouts)
{
    return setIntOption(m_hSocket, SOL_SOCKET, SO_KEEPALIVE, 1) &&
           setIntOption(m_hSocket, IPPROTO_TCP, TCP_KEEPIDLE, timeouts.keepAliveIdleSeconds) &&
           setIntOption(m_hSocket, IPPROTO_TCP, TCP_KEEPINTVL, timeouts.keepAliveIntervalSeconds) &&
           setIntOption(m_hSocket, IPPROTO_TCP, TCP_KEEPCNT, timeouts.keepAliveProbes) &&
           setIntOption(m_hSocket, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(timeouts.userTimeoutMs));
}

BOOL CAsyncSocket::GetUnacknowledgedBytes(std::uint64_t& bytes) const
{
    return queueSize(m_hSocket, SIOCOUTQ, bytes);
}

BOOL CAsyncSocket::GetReceivableBytes(std::uint64_t& bytes) const
{
    return queueSize(m_hSocket, FIONREAD, bytes);
}

BOOL CAsyncSocket::GetLinkEstimate(TcpLinkEstimate& estimate) const
{
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(m_hSocket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return failWithErrno();
    // An older kernel fills a shorter record: the fields it does not know stay 0.
    const auto has = [length](std::size_t offset, std::size_t size) { return length >= offset + size; };
    estimate = {};
    if (has(offsetof(tcp_info, tcpi_rtt), sizeof info.tcpi_rtt))
        estimate.smoothedRttUs = info.tcpi_rtt;
    if (has(offsetof(tcp_info, tcpi_min_rtt), sizeof info.tcpi_min_rtt))
        estimate.minRttUs = info.tcpi_min_rtt;
    if (has(offsetof(tcp_info, tcpi_delivery_rate), sizeof info.tcpi_delivery_rate))
        estimate.deliveryRateBytesPerSec = info.tcpi_delivery_rate;
    return TRUE;
}

} // namespace plat
