// The host's command line: the debug switch "-S500", and the options for people starting it
// from a shell or a service: --help, --version, --unattended and --desktop.
#pragma once

#include "platform/desktop/DesktopChoice.h"

#include <string>
#include <vector>

namespace hv::hostara {

// 1 when the host runs unattended: its windows are made but never shown, and it listens
// from the start as "BCON" = 1 would make it.
extern int unattendedMode;
// Set when an unattended host cannot do its work (it could not listen): it closes its main
// window, and the program ends with status 1.
extern int unattendedFailed;

inline constexpr char UNATTENDED_OPTION[] = "--unattended";
inline constexpr char HELP_OPTION[] = "--help";
inline constexpr char VERSION_OPTION[] = "--version";
inline constexpr char DESKTOP_OPTION[] = "--desktop";

struct HostOptions {
    bool help = false;
    bool version = false;
    bool unattended = false;
    bool debug = false;      // "-S500"
    plat::desk::DesktopKind desktop = plat::desk::DesktopKind::Automatic;   // --desktop=KIND
    std::string error;       // a word the host does not know; empty when all were understood
};

// Reads the arguments after the program's path.
HostOptions parseHostOptions(const std::vector<std::string>& arguments);

// What --help prints: the options and the INI file's keys.
std::string hostHelpText();

} // namespace hv::hostara
