// Process start-up: the debug switch, the program directory and the INI path, the second
// host refused, and whole start-ups in child processes (they change the process's streams,
// directory and signals).
#include "common/app/Startup.h"
#include "platform/core/Console.h"
#include "platform/core/Debug.h"
#include "platform/core/LastError.h"
#include "platform/core/SingleInstance.h"
#include "platform/ui/MessageBox.h"
#include "tests/platform/StartupTestSupport.h"
#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

using startuptest::LockHolder;

// Only an argument equal to "-S500" turns debug mode on, wherever it stands in the list, the first
// slot included. A different letter case, extra digits, a leading or trailing space, another
// switch or an empty list all leave it off.
TEST(Startup, DebugSwitchIsExactlyMinusS500Anywhere)
{
    struct Case {
        std::vector<std::string> arguments;
        bool debug;
    };
    const Case cases[] = {
        {{"/opt/prog/Vistelle", "-S500"}, true},
        {{"/opt/prog/Vistelle", "x", "-S500", "y"}, true},
        {{"-S500"}, true},   // the first argument is compared too
        {{"/opt/prog/Vistelle", "-s500"}, false},
        {{"/opt/prog/Vistelle", "/D119"}, false},
        {{"/opt/prog/Vistelle", "-S5000"}, false},
        {{"/opt/prog/Vistelle", " -S500"}, false},
        {{"/opt/prog/Vistelle", "-S500 "}, false},
        {{"/opt/prog/Vistelle"}, false},
        {{}, false},
    };
    // Case has no label of its own, so PrintToString puts the whole argument list into the failure
    // message to show which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(hv::hasDebugSwitch(c.arguments), c.debug) << testing::PrintToString(c.arguments);
}

// directoryOfProgram keeps what comes before the last separator and drops a run of slashes
// ("bin//Hostara" gives "bin"). A root-level program keeps "/" as its directory. joinIniPath adds
// a slash only to a non-empty directory, so a bare name gives the relative "Hostara.ini" rather
// than "/Hostara.ini".
TEST(Startup, ProgramDirectoryAndIniPath)
{
    struct Case {
        const char* programPath;
        const char* directory;
        const char* iniPath;
    };
    const Case cases[] = {
        {"/opt/hv/bin/Hostara", "/opt/hv/bin", "/opt/hv/bin/Hostara.ini"},
        {"bin/Hostara", "bin", "bin/Hostara.ini"},
        {"./Hostara", ".", "./Hostara.ini"},
        {"bin//Hostara", "bin", "bin/Hostara.ini"},
        {"/Hostara", "/", "/Hostara.ini"},
        {"Hostara", "", "Hostara.ini"},   // started by its bare name: relative, never "/Hostara.ini"
        {"", "", "Hostara.ini"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hv::directoryOfProgram(c.programPath), c.directory) << c.programPath;
        // The INI path is built from the directory the first call returned, chaining the two
        // functions the way start-up does.
        EXPECT_EQ(hv::joinIniPath(hv::directoryOfProgram(c.programPath), "Hostara.ini"), c.iniPath) << c.programPath;
    }
}

// Every event is answered with TRUE, including the raw value 2 that has no named constant here, so
// no event falls through to the default handling.
TEST(Startup, ConsoleHandlerTakesEveryEvent)
{
    for (plat::DWORD event : {plat::CTRL_C_EVENT, plat::CTRL_BREAK_EVENT, plat::CTRL_SHUTDOWN_EVENT, plat::DWORD{2}})
        EXPECT_EQ(hv::consoleCtrlHandler(event), plat::TRUE) << event;
}

TEST(Startup, SecondHostIsRefusedWithItsMessageBeforeTheCommandLineIsRead)
{
    // Pointing XDG_RUNTIME_DIR at a fresh directory keeps this test's instance lock apart from any
    // real host or other test run.
    startuptest::TempDir runtime;
    startuptest::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().c_str());
    // LockHolder takes the host's lock first and can later be killed outright, as a crashed host
    // would be. Held confirms that it got the lock.
    LockHolder firstHost(hv::HOST_INSTANCE_MUTEX_NAME);
    ASSERT_EQ(firstHost.state(), LockHolder::State::Held);

    std::vector<std::pair<std::string, std::string>> shown;
    // The hook records each box instead of showing it and answers IDOK, as a user pressing OK
    // would. The type must be a plain MB_OK box.
    plat::SetMessageBoxHook([&](const std::string& text, const std::string& caption, plat::UINT type) {
        shown.emplace_back(text, caption);
        EXPECT_EQ(type, plat::MB_OK);
        return plat::IDOK;
    });
    bool ran = false;
    hv::StartupProgram host;
    host.singleInstance = true;
    host.runMainDialog = [&] { ran = true; };
    // "-S500" is passed on purpose: if the command line were read, debugMode would become 1.
    const int result = hv::initInstance(host, {runtime.file("Hostara"), "-S500"});
    // The hook is cleared at once, because it captures the local vector `shown` by reference.
    plat::SetMessageBoxHook({});

    EXPECT_EQ(result, -1);
    EXPECT_FALSE(ran);
    // A debugMode still at 0 proves the refusal came before the arguments were parsed.
    EXPECT_EQ(hv::debugMode, 0);   // start-up ended before the switch was looked at
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "     HOSTARAは既に起動されています.     ");
    EXPECT_EQ(shown[0].second, "２重起動");

    // Once the first host is gone (killed outright), the name is free again.
    firstHost.killHard();
    // Creating the mutex with initial ownership reports ERROR_SUCCESS rather than
    // ERROR_ALREADY_EXISTS, so a killed holder leaves no lock behind.
    plat::HANDLE mutex = plat::CreateMutexW(nullptr, plat::TRUE, hv::HOST_INSTANCE_MUTEX_NAME);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_SUCCESS);
    plat::CloseHandle(mutex);
}

namespace {

// The whole start-ups run inside EXPECT_EXIT children, because initInstance changes the process's
// streams, current directory and signal handling.
class StartupDeathTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The threadsafe style re-executes the test binary for each child instead of forking the
        // running process as it is.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // A "bin" subdirectory below the per-test directory plays the program's own directory.
        std::filesystem::create_directories(dir.file("bin"));
    }
    startuptest::DeathTestDir dir;
};

} // namespace

TEST_F(StartupDeathTest, DebugStartShowsTheBannerAndAShutdownClosesTheMainDialog)
{
    const std::string bin = dir.file("bin");
    // Everything the program prints goes to the standard error, which the test reads.
    EXPECT_EXIT(
        {
            ::dup2(2, 1);
            bool closed = false;
            hv::StartupProgram viewer;
            viewer.runMainDialog = [&] {
                // The current directory shows that initInstance moved into the program's directory
                // before it ran the main dialog.
                std::fprintf(stderr, "cwd=%s\n", std::filesystem::current_path().c_str());
                std::fprintf(stderr, "ini=%s\n", hv::iniFilePath("Vistelle.ini").c_str());
                ::raise(SIGINT);   // Ctrl+C: taken, nothing happens
                ::raise(SIGTERM);  // shutdown: the main dialog is asked to close
                // Running the loop gives the SIGTERM handling the chance to call closeMainDialog.
                // The wait is bounded at five seconds.
                hvtest::runLoopUntil([&] { return closed; }, 5000);
                // This debug line is expected in the output, so debug mode must still route
                // DebugPrintf to the console while the dialog runs.
                plat::DebugPrintf("main dialog closed=%d\n", closed);
            };
            viewer.closeMainDialog = [&] { closed = true; };
            viewer.destroyMainDialog = [] { plat::DebugPrintf("lost: the console is closed by now\n"); };
            const int result = hv::initInstance(viewer, {bin + "/Vistelle", "-S500"});
            std::fprintf(stderr, "result=%d debugMode=%d\n", result, hv::debugMode);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0),
        startuptest::outputWith({"DEBUGMODE ON\n"
                                 "********** Start Quorbit DEBUG MODE  *******\n"
                                 "DEBUG_MODE ON\n"
                                 "PORTABLE VERSION START\n"
                                 "CurrentDir=" + bin + "\n"
                                 "cwd=" + bin + "\n"
                                 "settings: " + bin + "/Vistelle.ini\n"
                                 "ini=" + bin + "/Vistelle.ini\n"
                                 "main dialog closed=1\n"
                                 "result=0 debugMode=1\n"},
                                {"lost"}));
}

// "-s500" and "/D119" are not the debug switch, so debug output is discarded and no "PORTABLE"
// banner appears. A bare program name leaves programDirectory empty, the current directory
// unchanged and the INI path relative.
TEST_F(StartupDeathTest, PlainStartSendsAllOutputToTheNullDevice)
{
    // This is read in the parent. The child starts in the same directory and must still be there
    // afterwards.
    const std::string home = std::filesystem::current_path().string();
    EXPECT_EXIT(
        {
            ::dup2(2, 1);
            hv::StartupProgram viewer;
            viewer.runMainDialog = [] {
                plat::DebugPrintf("lost line\n");
                std::fprintf(stderr, "cwd=%s dir=[%s] ini=%s\n", std::filesystem::current_path().c_str(),
                             hv::programDirectory.c_str(), hv::iniFilePath("Vistelle.ini").c_str());
            };
            const int result = hv::initInstance(viewer, {"Vistelle", "-s500", "/D119"});
            std::fprintf(stderr, "result=%d debugMode=%d\n", result, hv::debugMode);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0),
        startuptest::outputWith({"cwd=" + home + " dir=[] ini=Vistelle.ini\nresult=0 debugMode=0\n"}, {"lost", "PORTABLE"}));
}

// From root, "bin/Hostara" makes programDirectory "bin" and moves the process into root/bin. The
// INI path is then root/bin/Hostara.ini, not root/bin/bin, so the relative directory is applied
// only once.
TEST_F(StartupDeathTest, RelativeProgramPathBecomesTheCurrentDirectoryOnce)
{
    // The path is read before the child changes directory.
    const std::string root = dir.path();
    EXPECT_EXIT(
        {
            std::filesystem::current_path(root);
            hv::StartupProgram host;
            host.singleInstance = true;
            startuptest::ScopedEnv env("XDG_RUNTIME_DIR", root.c_str());
            host.runMainDialog = [] {
                std::fprintf(stderr, "cwd=%s dir=%s ini=%s\n", std::filesystem::current_path().c_str(),
                             hv::programDirectory.c_str(), hv::iniFilePath("Hostara.ini").c_str());
            };
            hv::initInstance(host, {"bin/Hostara"});
            std::_Exit(0);
        },
        testing::ExitedWithCode(0),
        startuptest::outputWith({"cwd=" + root + "/bin dir=bin ini=" + root + "/bin/Hostara.ini\n"}));
}
