/*
 * Decides where the INI file lives. chooseSettingsPlace starts from the portable path beside the
 * program. It moves to a per-program folder in the user's configuration folder only when
 * isInstalledProgram holds and userConfigFolder yields a folder. That folder is also returned so
 * the caller can create it.
 */
#include "common/app/SettingsLocation.h"

#include "common/app/Startup.h"

namespace hv {

bool isInstalledProgram(const std::string& executableDirectory, const std::string& installedBinDirectory)
{
    // An empty directory never counts as installed, even when both sides are empty.
    return !executableDirectory.empty() && executableDirectory == installedBinDirectory;
}

std::string userConfigFolder(const std::string& configHome, const std::string& homeDirectory)
{
    // A relative or empty XDG_CONFIG_HOME is passed over for the home directory.
    if (!configHome.empty() && configHome.front() == '/')
        return configHome;
    if (!homeDirectory.empty() && homeDirectory.front() == '/')
        return joinIniPath(homeDirectory, ".config");
    return {};
}

std::string programFolderName(const std::string& iniFileName)
{
    // Without a dot, rfind gives npos and the whole name is kept; "a.b.ini" gives "a.b". Only
    // ASCII capitals are lowered.
    std::string name = iniFileName.substr(0, iniFileName.rfind('.'));
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return name;
}

SettingsPlace chooseSettingsPlace(const std::string& iniFileName, const SettingsPlaceInputs& inputs)
{
    const std::string portable = joinIniPath(inputs.programDirectory, iniFileName);
    // The portable place comes with no folder to create.
    if (!isInstalledProgram(inputs.executableDirectory, inputs.installedBinDirectory))
        return {portable, {}};
    const std::string configFolder = userConfigFolder(inputs.configHome, inputs.homeDirectory);
    if (configFolder.empty())
        return {portable, {}};
    const std::string folder = joinIniPath(configFolder, programFolderName(iniFileName));
    return {joinIniPath(folder, iniFileName), folder};
}

} // namespace hv
