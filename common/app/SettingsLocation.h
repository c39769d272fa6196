// Where a program's INI file lives. A program run from a build tree or a portable copy keeps
// it beside the executable; an installed program (its executable in the install prefix's
// bin directory) keeps it in the user's configuration folder, one folder per program:
// $XDG_CONFIG_HOME/hostara/Hostara.ini, or ~/.config/hostara/Hostara.ini when the variable is
// unset, empty or not an absolute path. The keys and their rules are the same in both places.
#pragma once

#include <string>

namespace hv {

// What the choice depends on, gathered by the caller (and given by tests).
struct SettingsPlaceInputs {
    std::string programDirectory;      // where a portable program keeps its INI file
    std::string executableDirectory;   // the running executable's directory, canonical
    std::string installedBinDirectory; // the install prefix's bin directory, canonical
    std::string configHome;            // XDG_CONFIG_HOME as set (may be empty)
    std::string homeDirectory;         // the user's home directory (may be empty)
};

struct SettingsPlace {
    std::string iniPath;
    std::string folderToCreate;   // the configuration folder an installed program makes; else empty
};

// TRUE when the executable lies in the install prefix's bin directory (both known).
bool isInstalledProgram(const std::string& executableDirectory, const std::string& installedBinDirectory);
// The user's configuration folder: configHome when it is absolute, else homeDirectory/.config;
// empty when neither is usable.
std::string userConfigFolder(const std::string& configHome, const std::string& homeDirectory);
// The per-program folder name in the configuration folder: the INI file's name without its
// extension, in lower case ("Hostara.ini" gives "hostara").
std::string programFolderName(const std::string& iniFileName);
// Where the INI file of that name lives. An installed program without any usable
// configuration folder keeps the portable place.
SettingsPlace chooseSettingsPlace(const std::string& iniFileName, const SettingsPlaceInputs& inputs);

} // namespace hv
