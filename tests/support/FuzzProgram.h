// What the fuzz targets of the two programs' message handling share: an invariant check that
// stops the run, running what has been posted, and the process set-up made once per run.
#pragma once

#include "common/app/Startup.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"

#include <QCoreApplication>
#include <QEvent>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace hvfuzz {

inline void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// Runs what has been posted (a change the desktop reported, sockets given back) and what is
// waiting to be deleted, without waiting for timers.
inline void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Sets the process up for one program's message handling: the application object on Qt's
// offscreen platform, the program's trace lines (the standard output, which start-up sends to
// the null device outside debug mode) to the null device, as libFuzzer reports on the
// standard error, a program directory without an INI file (so the defaults), the program's
// resources, and message boxes answered with OK. programName is the application's name;
// the directory is <temp>/<directoryPrefix>-<pid>. false when the output cannot be redirected.
inline bool startProgram(const char* programName, const char* directoryPrefix, const plat::ResourceTable& resources)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::freopen("/dev/null", "w", stdout))
        return false;
    static int appArgc = 1;
    static std::string name = programName;
    static char* appArgv[] = {name.data(), nullptr};
    static plat::ApplicationScope application(appArgc, appArgv);
    // The INI file is only read (it does not exist).
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / (std::string(directoryPrefix) + "-" + std::to_string(getpid()));
    hv::programDirectory = dir.string();
    plat::SetResources(&resources);
    plat::SetMessageBoxHook([](const std::string&, const std::string&, plat::UINT) { return plat::IDOK; });
    return true;
}

} // namespace hvfuzz
