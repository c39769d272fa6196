#include "common/app/Startup.h"

#include "common/app/SettingsLocation.h"
#include "platform/core/CommandLine.h"
#include "platform/core/Console.h"
#include "platform/core/CurrentDirectory.h"
#include "platform/core/Debug.h"
#include "platform/core/LastError.h"
#include "platform/core/SingleInstance.h"
#include "platform/core/SocketStartup.h"
#include "platform/core/UserFolders.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ThreadTimer.h"

#include <atomic>
#include <chrono>
#include <thread>

#ifndef HV_INSTALL_BINDIR
#define HV_INSTALL_BINDIR ""
#endif

namespace hv {

int debugMode = 0;
std::string programDirectory;

namespace {

// Where iniFilePath looks: programDirectory, made absolute once it became the current directory.
std::string iniDirectory;

// Held, never closed, until the process ends: while it lives a second host is refused.
plat::HANDLE hostInstanceMutex = nullptr;

// The running main dialog's close callback, and a close asked for by the console-control
// thread that the user-interface thread has not carried out yet.
const std::function<void()>* activeCloseMainDialog = nullptr;
std::atomic<bool> mainDialogRunning{false};
std::atomic<bool> closeRequested{false};

constexpr plat::UINT kCloseRequestPollMs = 100;

void carryOutCloseRequest(plat::HWND, plat::UINT, plat::UINT_PTR, plat::DWORD)
{
    if (closeRequested.exchange(false) && activeCloseMainDialog && *activeCloseMainDialog)
        (*activeCloseMainDialog)();
}

// The host's single-instance check: FALSE when start-up must end here.
bool claimHostInstance()
{
    hostInstanceMutex = plat::CreateMutexW(nullptr, plat::TRUE, HOST_INSTANCE_MUTEX_NAME);
    if (!hostInstanceMutex)
        return false;
    if (plat::GetLastError() == plat::ERROR_ALREADY_EXISTS) {
        plat::MessageBox(nullptr, SECOND_HOST_TEXT, SECOND_HOST_CAPTION, plat::MB_OK);
        return false;
    }
    return true;
}

// The debug console, or the null device for the standard streams.
void openConsoleOrNullDevice()
{
    std::FILE* stream = nullptr;
    if (debugMode == 1) {
        plat::AllocConsole();
        plat::freopen_s(&stream, "CONOUT$", "w", stdout);
        plat::freopen_s(&stream, "CONIN$", "r", stdin);
        plat::SetConsoleCtrlHandler(consoleCtrlHandler, plat::TRUE);
    } else {
        plat::freopen_s(&stream, "/dev/nul", "w", stdout);
        plat::freopen_s(&stream, "/dev/nul", "r", stdin);
    }
}

// The executable's directory becomes the current directory.
void enterProgramDirectory(const std::string& programPath)
{
    programDirectory = directoryOfProgram(programPath);
    const bool changed = plat::SetCurrentDirectoryW(programDirectory);
    iniDirectory = changed ? plat::GetCurrentDirectoryW() : programDirectory;
    if (changed && iniDirectory.empty())
        iniDirectory = programDirectory;
    plat::DebugPrintf("CurrentDir=%s\n", programDirectory.c_str());
}

// The whole run; in debug mode a shutdown event can close the dialog meanwhile.
void runMainDialog(const StartupProgram& program)
{
    activeCloseMainDialog = &program.closeMainDialog;
    closeRequested = false;
    mainDialogRunning = true;
    const plat::UINT_PTR poll = debugMode == 1 ? plat::SetTimer(nullptr, 0, kCloseRequestPollMs, carryOutCloseRequest) : 0;
    if (program.runMainDialog)
        program.runMainDialog();
    if (poll)
        plat::KillTimer(nullptr, poll);
    mainDialogRunning = false;
    activeCloseMainDialog = nullptr;
}

} // namespace

bool hasDebugSwitch(const std::vector<std::string>& arguments)
{
    for (const std::string& argument : arguments)
        if (argument == DEBUG_SWITCH)
            return true;
    return false;
}

std::string directoryOfProgram(const std::string& programPath)
{
    std::size_t slash = programPath.rfind('/');
    if (slash == std::string::npos)
        return {};
    while (slash > 0 && programPath[slash - 1] == '/')
        --slash;
    return slash == 0 ? std::string("/") : programPath.substr(0, slash);
}

std::string joinIniPath(const std::string& directory, const std::string& fileName)
{
    if (directory.empty())
        return fileName;
    return directory.back() == '/' ? directory + fileName : directory + "/" + fileName;
}

std::string iniFilePath(const std::string& fileName)
{
    SettingsPlaceInputs inputs;
    inputs.programDirectory = iniDirectory.empty() ? programDirectory : iniDirectory;
    inputs.executableDirectory = plat::ExecutableDirectory();
    inputs.installedBinDirectory = plat::CanonicalPath(HV_INSTALL_BINDIR);
    inputs.configHome = plat::EnvironmentValue("XDG_CONFIG_HOME");
    inputs.homeDirectory = plat::HomeDirectory();
    const SettingsPlace place = chooseSettingsPlace(fileName, inputs);
    // A folder that cannot be made leaves the defaults in force and the changes unsaved.
    if (!place.folderToCreate.empty() && !plat::CreateDirectories(place.folderToCreate))
        plat::DebugPrintf("settings: cannot create %s\n", place.folderToCreate.c_str());
    plat::DebugPrintf("settings: %s\n", place.iniPath.c_str());
    return place.iniPath;
}

plat::BOOL consoleCtrlHandler(plat::DWORD ctrlType)
{
    if (ctrlType == plat::CTRL_SHUTDOWN_EVENT && mainDialogRunning)
        closeRequested = true;
    return plat::TRUE;
}

int initInstance(const StartupProgram& program, const std::vector<std::string>& arguments)
{
    // Common controls, the application base, control containment and the registry key need
    // no preparation on this platform.
    if (!plat::AfxSocketInit()) {
        plat::MessageBox(nullptr, SOCKET_INIT_FAILED_TEXT);
        return plat::FALSE;
    }
    if (program.singleInstance && !claimHostInstance())
        return -1;

    const std::string programPath = arguments.empty() ? std::string() : arguments.front();
    if (hasDebugSwitch(arguments)) {
        debugMode = 1;
        plat::DebugPrintf("DEBUGMODE ON\n");
    }
    openConsoleOrNullDevice();
    plat::DebugPrintf("********** Start Quorbit DEBUG MODE  *******\n");
    if (debugMode == 1)
        plat::DebugPrintf("DEBUG_MODE ON\n");
    plat::DebugPrintf("PORTABLE VERSION START\n");
    enterProgramDirectory(programPath);

    runMainDialog(program);

    if (debugMode == 1) {
        plat::FreeConsole();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (program.destroyMainDialog)
        program.destroyMainDialog();
    return plat::FALSE;
}

int initInstance(const StartupProgram& program)
{
    return initInstance(program, plat::CommandLineToArgvW());
}

} // namespace hv
