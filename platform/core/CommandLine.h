// The process's own command line.
#pragma once

#include <string>
#include <vector>

namespace plat {

// The command line split into its arguments, the program's path as given first; the system
// hands them over already split. Arguments are read as they are (UTF-8 on this platform).
// At most 1 MiB of command line is read.
std::vector<std::string> CommandLineToArgvW();

} // namespace plat
