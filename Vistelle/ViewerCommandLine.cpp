#include "Vistelle/ViewerCommandLine.h"

#include "common/app/Startup.h"

namespace hv::vistelle {

namespace {

// A decimal port 1 to 65535, nothing else.
std::optional<std::uint16_t> parsePort(const std::string& text)
{
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// "HOST" or "HOST:PORT"; false when it is neither.
bool parseHost(const std::string& text, ViewerCommandLine& line)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        line.hostName = text;
        return !text.empty();
    }
    if (colon == 0 || text.find(':', colon + 1) != std::string::npos)
        return false;
    const std::optional<std::uint16_t> port = parsePort(text.substr(colon + 1));
    if (!port)
        return false;
    line.hostName = text.substr(0, colon);
    line.port = port;
    return true;
}

} // namespace

ViewerCommandLine parseViewerCommandLine(const std::vector<std::string>& arguments)
{
    ViewerCommandLine line;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            line.help = true;
        } else if (argument == "--version") {
            line.version = true;
        } else if (argument == DEBUG_SWITCH) {
            // start-up's own switch
        } else if (!argument.empty() && argument[0] == '-') {
            line.error = "unknown option: " + argument;
            return line;
        } else if (line.hostName) {
            line.error = "more than one host: " + argument;
            return line;
        } else if (!parseHost(argument, line)) {
            line.hostName.reset();
            line.port.reset();
            line.error = "not a host or host:port (port 1 to 65535): " + argument;
            return line;
        }
    }
    return line;
}

std::string viewerUsage(const std::string& programName)
{
    return "Usage: " + programName +
           " [-S500] [HOST[:PORT]]\n"
           "\n"
           "Views and operates the windows of a Hostara host.\n"
           "\n"
           "  HOST[:PORT]  connect to this host (name or IPv4 address) at once; without PORT\n"
           "               the port of the settings (54000 unless changed) is used.\n"
           "               A host given here is not written to the settings.\n"
           "  -S500        debug mode: trace lines go to this terminal\n"
           "  --help       show this text and exit\n"
           "  --version    show the version and exit\n"
           "\n"
           "Settings: Vistelle.ini beside the program; for an installed copy (in the install\n"
           "prefix's bin) $XDG_CONFIG_HOME/vistelle/Vistelle.ini, by default ~/.config/vistelle/Vistelle.ini.\n"
           "Section [SYSTEM]:\n"
           "  HOSTNAME=127.0.0.1   the host to connect to\n"
           "  CONNECTPORT=54000    its port (the low 16 bits; a value that gives 0 keeps 54000)\n"
           "  CLIPBOARD=1          0: do not share the clipboard with the host\n";
}

} // namespace hv::vistelle
