/*
 * Translates POSIX errno values and getaddrinfo results into the socket library's error numbers,
 * which the socket code records for GetLastError. SocketErrorFromErrno looks codes up in one fixed
 * table, and SocketErrorFromResolver maps resolver codes, passing EAI_SYSTEM on to that table.
 */
#include "platform/net/SocketErrors.h"

#include <cerrno>
#include <netdb.h>

namespace plat {

namespace {

// One table row; several errno values may share one socket error (EPERM and EACCES both give
// WSAEACCES), so the table is only read from errno to socket error.
struct ErrnoMapping {
    int errnoValue;
    int socketError;
};

// The one table from errno to the socket library's numbers.
constexpr ErrnoMapping kErrnoTable[] = {
    {EINTR, WSAEINTR},
    {EBADF, WSAEBADF},
    {EACCES, WSAEACCES},
    {EPERM, WSAEACCES},
    {EFAULT, WSAEFAULT},
    {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE},
    {ENFILE, WSAEMFILE},
    {EAGAIN, WSAEWOULDBLOCK},
    {EWOULDBLOCK, WSAEWOULDBLOCK},
    {EINPROGRESS, WSAEWOULDBLOCK},   // a non-blocking connect under way reports would-block
    {EALREADY, WSAEALREADY},
    {ENOTSOCK, WSAENOTSOCK},
    {EDESTADDRREQ, WSAEDESTADDRREQ},
    {EMSGSIZE, WSAEMSGSIZE},
    {EPROTOTYPE, WSAEPROTOTYPE},
    {ENOPROTOOPT, WSAENOPROTOOPT},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {EOPNOTSUPP, WSAEOPNOTSUPP},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH},
    {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    {EPIPE, WSAECONNRESET},          // writing to a connection the peer has torn down
    {ENOBUFS, WSAENOBUFS},
    {ENOMEM, WSAENOBUFS},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
    {ESHUTDOWN, WSAESHUTDOWN},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {EHOSTDOWN, WSAEHOSTDOWN},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
};

} // namespace

int SocketErrorFromErrno(int errnoValue)
{
    // A linear scan where the first matching row wins, so two errno names with the same value
    // (EAGAIN and EWOULDBLOCK may be equal) give the earlier row's number.
    for (const ErrnoMapping& row : kErrnoTable)
        if (row.errnoValue == errnoValue)
            return row.socketError;
    // Any errno without a row, including 0, comes back as WSAEINVAL.
    return WSAEINVAL;
}

int SocketErrorFromResolver(int eaiValue)
{
    switch (eaiValue) {
    case EAI_AGAIN:
        return WSATRY_AGAIN;
    // EAI_NODATA is matched only where the C library defines it; both codes become
    // WSAHOST_NOT_FOUND.
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
        return WSAHOST_NOT_FOUND;
    // EAI_SYSTEM leaves the cause in errno, so this must run before any other call can change
    // errno.
    case EAI_SYSTEM:
        return SocketErrorFromErrno(errno);
    // Any other resolver failure, such as EAI_FAIL or EAI_MEMORY, becomes WSANO_RECOVERY.
    default:
        return WSANO_RECOVERY;
    }
}

} // namespace plat
