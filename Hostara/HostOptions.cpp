#include "Hostara/HostOptions.h"

#include "common/app/Startup.h"

namespace hv::hostara {

int unattendedMode = 0;
int unattendedFailed = 0;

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
        else if (options.error.empty())
            options.error = argument;
    }
    return options;
}

std::string hostHelpText()
{
    return "Usage: Hostara [options]\n"
           "Shares this X desktop (the display named by DISPLAY) with a viewer over TCP.\n"
           "\n"
           "Options:\n"
           "  -S500          debug mode: trace lines on the terminal, the window list shown\n"
           "  --unattended   run without showing any window (a server with a virtual display):\n"
           "                 listen from the start; everything else comes from Hostara.ini\n"
           "  --version      print the version and exit\n"
           "  --help         print this help and exit\n"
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
