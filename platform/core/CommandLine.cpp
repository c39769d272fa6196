#include "platform/core/CommandLine.h"

#include <fcntl.h>
#include <unistd.h>

namespace plat {

std::vector<std::string> CommandLineToArgvW()
{
    constexpr std::size_t kMaxBytes = 1 << 20;
    std::string text;
    const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buffer[4096];
        ssize_t n;
        while (text.size() < kMaxBytes && (n = ::read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
    }
    if (text.size() > kMaxBytes)
        text.resize(kMaxBytes);
    // Arguments follow one another, each ended by a NUL.
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        arguments.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return arguments;
}

} // namespace plat
