// The process's current directory.
#pragma once

#include "platform/core/Types.h"

#include <string>

namespace plat {

// TRUE when path (UTF-8) is now the current directory; an empty path is refused.
BOOL SetCurrentDirectoryW(const std::string& path);
// The current directory as an absolute path, or empty when it cannot be read.
std::string GetCurrentDirectoryW();

} // namespace plat
