#include "platform/core/CurrentDirectory.h"

#include <climits>

#include <unistd.h>

namespace plat {

BOOL SetCurrentDirectoryW(const std::string& path)
{
    return !path.empty() && ::chdir(path.c_str()) == 0 ? TRUE : FALSE;
}

std::string GetCurrentDirectoryW()
{
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

} // namespace plat
