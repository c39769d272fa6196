// What the viewer's command line asks for: help, the version, or a host to connect to at once
// ("HOST" or "HOST:PORT"), beside the debug switch "-S500".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hv::vistelle {

struct ViewerCommandLine {
    bool help = false;
    bool version = false;
    std::optional<std::string> hostName;   // connect at once
    std::optional<std::uint16_t> port;     // with this port; the configured one when absent
    std::string error;                     // not empty: the command line cannot be used
};

// arguments: the program's path first, then its arguments.
ViewerCommandLine parseViewerCommandLine(const std::vector<std::string>& arguments);

// The text --help prints.
std::string viewerUsage(const std::string& programName);

} // namespace hv::vistelle
