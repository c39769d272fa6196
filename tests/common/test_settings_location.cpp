// Where the INI file lives: beside the executable for a build tree or a portable copy, in the
// user's configuration folder for a copy in the install prefix's bin directory.
#include "common/app/SettingsLocation.h"
#include "common/app/Startup.h"
#include "platform/core/UserFolders.h"
#include "tests/platform/StartupTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(SettingsLocation, PortableBesideTheExecutableInstalledInTheConfigurationFolder)
{
    struct Case {
        const char* what;
        hv::SettingsPlaceInputs inputs;
        const char* iniPath;
        const char* folder;
    };
    const Case cases[] = {
        {"build tree", {"/src/build/release/Hostara", "/src/build/release/Hostara", "/usr/local/bin", "/cfg", "/home/u"},
         "/src/build/release/Hostara/Hostara.ini", ""},
        {"installed", {"/usr/bin", "/usr/bin", "/usr/bin", "/cfg", "/home/u"}, "/cfg/hostara/Hostara.ini", "/cfg/hostara"},
        {"installed, config home with a slash", {"/usr/bin", "/usr/bin", "/usr/bin", "/cfg/", "/home/u"},
         "/cfg/hostara/Hostara.ini", "/cfg/hostara"},
        {"installed, no config home", {"/usr/bin", "/usr/bin", "/usr/bin", "", "/home/u"},
         "/home/u/.config/hostara/Hostara.ini", "/home/u/.config/hostara"},
        {"installed, relative config home is ignored", {"/usr/bin", "/usr/bin", "/usr/bin", "cfg", "/home/u"},
         "/home/u/.config/hostara/Hostara.ini", "/home/u/.config/hostara"},
        {"installed, no usable folder at all", {"/usr/bin", "/usr/bin", "/usr/bin", "cfg", ""}, "/usr/bin/Hostara.ini", ""},
        {"a copy in another bin", {"/opt/hv/bin", "/opt/hv/bin", "/usr/bin", "/cfg", "/home/u"}, "/opt/hv/bin/Hostara.ini", ""},
        {"a copy below the prefix's bin", {"/usr/bin/hv", "/usr/bin/hv", "/usr/bin", "/cfg", "/home/u"},
         "/usr/bin/hv/Hostara.ini", ""},
        {"executable unknown", {"", "", "", "/cfg", "/home/u"}, "Hostara.ini", ""},
        {"started by a bare name from the prefix's bin", {"", "/usr/bin", "/usr/bin", "/cfg", "/home/u"},
         "/cfg/hostara/Hostara.ini", "/cfg/hostara"},
    };
    for (const Case& c : cases) {
        const hv::SettingsPlace place = hv::chooseSettingsPlace("Hostara.ini", c.inputs);
        EXPECT_EQ(place.iniPath, c.iniPath) << c.what;
        EXPECT_EQ(place.folderToCreate, c.folder) << c.what;
    }
    EXPECT_EQ(hv::chooseSettingsPlace("Vistelle.ini", {"/usr/bin", "/usr/bin", "/usr/bin", "", "/root"}).iniPath,
              "/root/.config/vistelle/Vistelle.ini");
}

// The whole choice as start-up makes it, for a program in the test's own directory (a build
// tree): the INI file stays beside it whatever the configuration folder says.
TEST(SettingsLocation, ThisBuildTreeKeepsItsSettingsBesideTheExecutable)
{
    startuptest::TempDir config;
    startuptest::ScopedEnv env("XDG_CONFIG_HOME", config.path().c_str());
    const std::string here = plat::ExecutableDirectory();
    ASSERT_FALSE(here.empty());
    EXPECT_EQ(plat::CanonicalPath(here + "/./sub/../"), here);
    hv::programDirectory = here;
    EXPECT_EQ(hv::iniFilePath("Hostara.ini"), here + "/Hostara.ini");
    hv::programDirectory.clear();
    EXPECT_TRUE(std::filesystem::is_empty(config.path()));
}
