// The lock is flock on a file in the user's runtime directory ($XDG_RUNTIME_DIR, private to
// the user); without one, a unix socket bound to an abstract name that carries the user id.
// Either is released by the kernel when the last descriptor goes, so a crashed holder never
// leaves a stale lock behind. Descriptors are close-on-exec, so programs we start do not
// inherit the lock.
#include "platform/core/SingleInstance.h"

#include "platform/core/LastError.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace plat {

class KernelHandle {
public:
    explicit KernelHandle(int fd) : fd(fd) {}
    ~KernelHandle()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;   // the descriptor that holds the name, or -1
};

namespace {

// The name as a file name: letters, digits, '.', '_' and '-' kept, anything else '_',
// at most 96 characters.
std::string fileNameFor(const char* name)
{
    std::string out;
    for (const char* p = name; *p && out.size() < 96; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        out.push_back(plain ? static_cast<char>(c) : '_');
    }
    return out;
}

std::string runtimeDirectory()
{
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || !*dir)
        return {};
    struct stat info {};
    if (::stat(dir, &info) != 0 || !S_ISDIR(info.st_mode))
        return {};
    return dir;
}

enum class Outcome { Held, Taken, Failed };

Outcome lockFile(const std::string& path, int& fd)
{
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Outcome::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return Outcome::Held;
    const int error = errno;
    ::close(fd);
    fd = -1;
    return error == EWOULDBLOCK ? Outcome::Taken : Outcome::Failed;
}

Outcome bindAbstractName(const std::string& name, int& fd)
{
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Outcome::Failed;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string abstractName = "plat-mutex." + std::to_string(::getuid()) + "." + name;
    const std::size_t length = std::min(abstractName.size(), sizeof(address.sun_path) - 1);
    std::memcpy(address.sun_path + 1, abstractName.data(), length);   // sun_path[0] = 0: abstract
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0)
        return Outcome::Held;
    const int error = errno;
    ::close(fd);
    fd = -1;
    return error == EADDRINUSE ? Outcome::Taken : Outcome::Failed;
}

} // namespace

HANDLE CreateMutexW(const void*, BOOL, const char* name)
{
    if (!name || !*name) {
        SetLastError(ERROR_SUCCESS);
        return new KernelHandle(-1);
    }
    const std::string fileName = fileNameFor(name);
    const std::string dir = runtimeDirectory();
    int fd = -1;
    const Outcome outcome = dir.empty() ? bindAbstractName(fileName, fd) : lockFile(dir + "/" + fileName + ".lock", fd);
    switch (outcome) {
    case Outcome::Held:
        SetLastError(ERROR_SUCCESS);
        return new KernelHandle(fd);
    case Outcome::Taken:
        SetLastError(ERROR_ALREADY_EXISTS);
        return new KernelHandle(-1);
    case Outcome::Failed:
        break;
    }
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
}

BOOL CloseHandle(HANDLE handle)
{
    if (!handle)
        return FALSE;
    delete handle;
    return TRUE;
}

} // namespace plat
