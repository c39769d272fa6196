#include "Hostara/HostOptions.h"

#include "common/app/Startup.h"

namespace hv::hostara {

int unattendedMode = 0;
int unattendedFailed = 0;

namespace {

// "--desktop=KIND" or "--desktop KIND"; false when the argument at i is not the option. A
// kind the host does not know is an error that names it.
bool readDesktopOption(const std::vector<std::string>& arguments, std::size_t& i, HostOptions& options)
{
    const std::string& argument = arguments[i];
    const std::string prefix = std::string(DESKTOP_OPTION) + "=";
    std::string word;
    if (argument.rfind(prefix, 0) == 0)
        word = argument.substr(prefix.size());
    else if (argument == DESKTOP_OPTION && i + 1 < arguments.size())
        word = arguments[++i];
    else
        return false;
    if (const auto kind = plat::desk::DesktopKindNamed(word))
        options.desktop = *kind;
    else if (options.error.empty())
        options.error = std::string(DESKTOP_OPTION) + "=" + word;
    return true;
}

} // namespace

HostOptions parseHostOptions(const std::vector<std::string>& arguments)
{
    HostOptions options;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == HELP_OPTION || argument == "-h")
            options.help = true;
        else if (argument == VERSION_OPTION)
            options.version = true;
        else if (argument == UNATTENDED_OPTION)
            options.unattended = true;
        else if (argument == DEBUG_SWITCH)
            options.debug = true;
        else if (!readDesktopOption(arguments, i, options) && options.error.empty())
            options.error = argument;
    }
    return options;
}

std::string hostHelpText()
{
    return "Usage: Hostara [options]\n"
           "Shares this desktop with a viewer over TCP: a GNOME Wayland session, or the X display\n"
           "named by DISPLAY.\n"
           "\n"
           "Options:\n"
           "  -S500          debug mode: trace lines on the terminal, the window list shown\n"
           "  --unattended   run without showing any window (a server with a virtual display):\n"
           "                 listen from the start; everything else comes from Hostara.ini\n"
           "  --desktop=KIND which desktop to share: auto (the default: the GNOME Wayland session when\n"
           "                 WAYLAND_DISPLAY is set and GNOME's remote desktop is on the session bus,\n"
           "                 else the X display), gnome, or x11\n"
           "  --version      print the version and exit\n"
           "  --help         print this help and exit\n"
           "\n"
           "On GNOME's Wayland session the window list holds the DESKTOP entry alone: the shell gives\n"
           "other programs neither its window list nor pictures of single windows.\n"
           "\n"
           "Settings: Hostara.ini beside the executable, section [SYSTEM]:\n"
           "  LISTENPORT=54000   TCP port to listen on (the low 16 bits; a value that gives 0 keeps 54000)\n"
           "  LOCALONLY=1        1: accept connections from this machine only (127.0.0.1);\n"
           "                     0: from every address (there is no authentication)\n"
           "  BCON=0             1: start listening when the host starts\n"
           "  CLIPBOARD=1        0: do not share the clipboard with the viewer\n"
           "An installed copy (its executable in the install prefix's bin) keeps them in\n"
           "$XDG_CONFIG_HOME/hostara/Hostara.ini instead, by default ~/.config/hostara/Hostara.ini.\n";
}

} // namespace hv::hostara
