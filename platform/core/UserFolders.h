// Where a program finds itself and the user's folders: the real directory of the running
// executable, a path made canonical, the environment, the home directory, and a folder made
// with its parents. Each gives an empty string (or FALSE) rather than failing loudly.
#pragma once

#include "platform/core/Types.h"

#include <string>

namespace plat {

// The directory of the running executable with every link resolved ("/usr/bin" for
// /usr/bin/Hostara however it was started); empty when it cannot be read.
std::string ExecutableDirectory();
// path with "." and ".." and links resolved as far as they exist (the rest kept as written);
// empty for an empty path or on failure.
std::string CanonicalPath(const std::string& path);
// The value of an environment variable; empty when it is unset.
std::string EnvironmentValue(const char* name);
// HOME when it is an absolute path, else the home directory of the user's account entry;
// empty when neither is known.
std::string HomeDirectory();
// TRUE when path is a directory now, made with its missing parents if need be.
BOOL CreateDirectories(const std::string& path);

} // namespace plat
