// The program of a process: its main module's file name and full path.
#pragma once

#include <cstdint>
#include <string>

namespace hv::hostara {

// The file name (for example xterm) or the full path of the process's main module; the
// empty string when the process cannot be opened or read.
std::u16string getProcessBaseName(std::uint32_t processId);
std::u16string getProcessModulePath(std::uint32_t processId);

} // namespace hv::hostara
