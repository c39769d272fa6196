// The debug console and console-control events. Each case runs in a child process of its
// own (signals and standard streams are process-wide).
#include "platform/core/CommandLine.h"
#include "platform/core/Console.h"
#include "platform/core/Debug.h"
#include "tests/platform/StartupTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include <unistd.h>

using namespace plat;

namespace {

// Atomics because the handler writes them on its own thread while the main thread polls: the last
// event type, how many events were taken, and whether the handler ran off the main thread.
std::atomic<int> lastEvent{-1};
std::atomic<int> events{0};
std::atomic<bool> handlerOnOtherThread{false};
std::thread::id mainThread;

// Returning TRUE marks the event as handled, so the signal's default action of ending the process
// does not happen.
BOOL takeEvent(DWORD type)
{
    lastEvent = static_cast<int>(type);
    handlerOnOtherThread = std::this_thread::get_id() != mainThread;
    ++events;
    return TRUE;
}

BOOL declineEvent(DWORD)
{
    return FALSE;
}

// Polls every 10 ms for up to 500 rounds, about 5 seconds in all, then reports whether at least
// count events were taken.
bool waitForEvents(int count)
{
    for (int i = 0; i < 500 && events < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return events >= count;
}

class ConsoleDeathTest : public testing::Test {
protected:
    // The threadsafe style re-runs the test binary for each death test instead of only forking, so
    // each child starts fresh with gtest's internal flag among its arguments.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

} // namespace

TEST_F(ConsoleDeathTest, SignalsBecomeEventsOnTheControlThreadAndDoNotEndTheProgram)
{
    // Each mapping has its own exit code, so a failure shows which signal went wrong: 2 for SIGINT
    // to CTRL_C_EVENT, 3 for SIGQUIT to CTRL_BREAK_EVENT, 4 for SIGTERM to CTRL_SHUTDOWN_EVENT,
    // and 5 if the handler ran on the main thread.
    EXPECT_EXIT(
        {
            mainThread = std::this_thread::get_id();
            SetConsoleCtrlHandler(takeEvent, TRUE);
            ::raise(SIGINT);
            if (!waitForEvents(1) || lastEvent != static_cast<int>(CTRL_C_EVENT))
                std::_Exit(2);
            ::raise(SIGQUIT);
            if (!waitForEvents(2) || lastEvent != static_cast<int>(CTRL_BREAK_EVENT))
                std::_Exit(3);
            ::raise(SIGTERM);
            if (!waitForEvents(3) || lastEvent != static_cast<int>(CTRL_SHUTDOWN_EVENT))
                std::_Exit(4);
            std::_Exit(handlerOnOtherThread ? 0 : 5);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(ConsoleDeathTest, AnEventNoHandlerTakesEndsTheProgram)
{
    // The declining handler lets SIGTERM take its default action, so the child dies by the signal
    // long before the 5-second sleep ends; reaching _Exit(0) would fail the test.
    EXPECT_EXIT(
        {
            SetConsoleCtrlHandler(declineEvent, TRUE);
            ::raise(SIGTERM);
            std::this_thread::sleep_for(std::chrono::seconds(5));
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGTERM), "");
}

TEST_F(ConsoleDeathTest, RemovingTheLastHandlerOrFreeingTheConsoleRestoresTheDefault)
{
    // Removing a handler that was never added must fail. Once takeEvent, the only handler, is
    // removed, SIGINT kills the child again.
    EXPECT_EXIT(
        {
            SetConsoleCtrlHandler(takeEvent, TRUE);
            if (SetConsoleCtrlHandler(declineEvent, FALSE))   // never added
                std::_Exit(2);
            SetConsoleCtrlHandler(takeEvent, FALSE);
            ::raise(SIGINT);
            std::this_thread::sleep_for(std::chrono::seconds(5));
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGINT), "");
    // FreeConsole drops the installed handler too, so SIGTERM is not caught even though takeEvent
    // was added.
    EXPECT_EXIT(
        {
            SetConsoleCtrlHandler(takeEvent, TRUE);
            FreeConsole();
            ::raise(SIGTERM);
            std::this_thread::sleep_for(std::chrono::seconds(5));
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGTERM), "");
}

// After freopen_s on CONOUT$, the stream it reports is stdout itself, printed as end 1; reopening
// onto the second path makes later output vanish.
TEST_F(ConsoleDeathTest, NullDeviceSwallowsOutputAndTheConsoleKeepsIt)
{
    // The standard output is pointed at the standard error, which the test reads.
    EXPECT_EXIT(
        {
            ::dup2(2, 1);
            std::FILE* stream = nullptr;
            AllocConsole();
            freopen_s(&stream, "CONOUT$", "w", stdout);
            DebugPrintf("kept line\n");
            freopen_s(&stream, "/dev/nul", "w", stdout);
            DebugPrintf("lost line\n");
            std::fprintf(stderr, "end %d\n", stream == stdout);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0),
        startuptest::outputWith({"kept line\nend 1\n"}, {"lost line"}));
    // A failed reopen returns nonzero and sets the stream to null, printed as 1, yet output still
    // appears; after FreeConsole it must not.
    EXPECT_EXIT(
        {
            ::dup2(2, 1);
            std::FILE* stream = stdout;
            const int error = freopen_s(&stream, "/no/such/dir/file", "w", stdout);
            DebugPrintf("still here %d\n", error != 0 && stream == nullptr);
            FreeConsole();
            DebugPrintf("after the console\n");
            std::_Exit(0);
        },
        testing::ExitedWithCode(0),
        startuptest::outputWith({"still here 1\n"}, {"after the console"}));
}

// rfind with position 0 is a prefix test. The program check looks for platform_tests anywhere in
// the first argument, so a full path also passes.
TEST_F(ConsoleDeathTest, CommandLineIsTheProcesssOwn)
{
    // The child runs with gtest's own arguments: the program first, then its flags.
    EXPECT_EXIT(
        {
            const auto arguments = CommandLineToArgvW();
            bool flagSeen = false;
            for (const auto& argument : arguments)
                flagSeen = flagSeen || argument.rfind("--gtest_internal_run_death_test", 0) == 0;
            const bool programFirst = !arguments.empty() && arguments[0].find("platform_tests") != std::string::npos;
            std::_Exit(flagSeen && programFirst ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
