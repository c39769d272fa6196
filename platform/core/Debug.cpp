#include "platform/core/Debug.h"

#include <cstdarg>
#include <cstdio>

namespace plat {

void DebugPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

} // namespace plat
