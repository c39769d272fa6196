#include "platform/desktop/ProcFs.h"

#include "platform/desktop/TextDecoding.h"

#include <climits>
#include <cstdio>
#include <unistd.h>

namespace plat::desk {

bool ReadProcessProgram(DWORD processId, ProcessModule& module)
{
    if (processId == 0)
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%u/exe", processId);
    char target[PATH_MAX];
    const ssize_t length = readlink(link, target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target)
        return false;
    const std::string path(target, static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    module.path = Utf8ToUtf16(path);
    module.name = Utf8ToUtf16(slash == std::string::npos ? path : path.substr(slash + 1));
    return true;
}

DWORD CurrentProcessIdOfThisProgram()
{
    return static_cast<DWORD>(getpid());
}

std::string LocalHostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

} // namespace plat::desk
