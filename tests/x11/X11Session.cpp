/*
 * Helpers for tests run against an X server: finding a running session's display from the
 * environment or a state file, running shell commands on a display, and grabbing its pixels. They
 * also cover making an X11 desktop backend current for an object's lifetime, starting a private
 * Xvfb, and finding, activating and moving windows. X11Test::SetUp needs the managed session and
 * its two terminals titled hv-term-1 and hv-term-2. DisplayBackend puts the previous backend back
 * when destroyed, which TearDown triggers.
 */
#include "tests/x11/X11Session.h"

#include "platform/core/VirtualKeys.h"
#include "platform/desktop/WindowPlacement.h"
#include "platform/desktop/WindowQueries.h"
#include "tests/support/EventLoop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

// Passed to posix_spawnp so that Xvfb inherits the test's environment.
extern char** environ;

namespace hvtest {

using namespace plat;

// The display variable wins. Otherwise the file named by sessionVariable (or stateFile when it is
// unset) is searched for its first DISPLAY= line. An empty string means neither gave a display,
// including when the file cannot be read.
std::string sessionDisplay(const char* displayVariable, const char* sessionVariable, const char* stateFile)
{
    if (const char* display = std::getenv(displayVariable))
        return display;
    const char* file = std::getenv(sessionVariable);
    std::ifstream in(file ? file : stateFile);
    std::string line;
    // rfind at position 0 is a prefix test, and substr(8) drops the eight characters of
    // "DISPLAY=".
    while (std::getline(in, line))
        if (line.rfind("DISPLAY=", 0) == 0)
            return line.substr(8);
    return {};
}

// Runs the command through the shell with DISPLAY set for it, and collects standard output in 64
// KiB chunks until end of file. The exit status is ignored, and a failed popen gives an empty
// string.
std::string runOnDisplay(const std::string& display, const std::string& command)
{
    const std::string full = "DISPLAY=" + display + " " + command;
    std::string output;
    if (FILE* pipe = popen(full.c_str(), "r")) {
        char chunk[65536];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
            output.append(chunk, n);
        pclose(pipe);
    }
    return output;
}

std::vector<std::uint8_t> screenRgb(const std::string& display, const RECT& area)
{
    char geometry[96];
    // The crop geometry WxH+X+Y, e.g. {10, 20, 110, 70} gives "100x50+10+20".
    std::snprintf(geometry, sizeof geometry, "%dx%d+%d+%d", area.right - area.left, area.bottom - area.top, area.left, area.top);
    // ImageMagick's import grabs the root window, crops it, and writes raw 8-bit RGB (three bytes
    // per pixel, row by row) to standard output. Errors are discarded, so a failure shows up only
    // as an empty or short result.
    const std::string bytes =
        runOnDisplay(display, std::string("import -window root -crop ") + geometry + " +repage -depth 8 rgb:- 2>/dev/null");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// Pumps the message loop while waiting, so posted messages and socket events keep running.
bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    return runLoopUntil(done, timeoutMs);
}

std::string managedSessionDisplay()
{
    return sessionDisplay("HV_X11_DISPLAY", "HV_X11_SESSION", HV_X11_STATE);
}

std::string bareSessionDisplay()
{
    return sessionDisplay("HV_X11_BARE_DISPLAY", "HV_X11_BARE_SESSION", HV_X11_BARE_STATE);
}

// On success the X11 backend becomes the process-wide desktop backend and the previous one is kept
// for restoring. On failure nothing changes and opened() reports false.
DisplayBackend::DisplayBackend(const std::string& display)
{
    std::unique_ptr<desk::DesktopBackend> backend = desk::OpenX11Desktop(display.c_str());
    opened_ = backend != nullptr;
    if (opened_)
        previous_ = desk::SetDesktopBackend(std::move(backend));
}

DisplayBackend::~DisplayBackend()
{
    // Restores only what this object replaced.
    if (opened_)
        desk::SetDesktopBackend(std::move(previous_));
}

void X11Test::SetUp()
{
    display = managedSessionDisplay();
    ASSERT_FALSE(display.empty()) << "no X session: run under CTest (fixture hv_x11) or set HV_X11_DISPLAY";
    // The backend must be current before findWindowTitled, whose window queries go through it.
    backend_ = std::make_unique<DisplayBackend>(display);
    ASSERT_TRUE(backend_->opened()) << "cannot reach " << display;
    term1 = findWindowTitled(u"hv-term-1");
    term2 = findWindowTitled(u"hv-term-2");
    ASSERT_TRUE(term1 && term2) << "the session's terminals are missing";
}

void X11Test::TearDown()
{
    // Restores the previous desktop backend before the next test.
    backend_.reset();
}

// Xvfb picks a free display number itself and writes it to the pipe once it accepts
// connections.
PrivateDisplay::PrivateDisplay(const std::string& size)
{
    // The write end's descriptor number is passed as -displayfd, so Xvfb reports its display
    // number into the pipe.
    int ready[2];
    if (pipe(ready) != 0)
        return;
    const std::string fd = std::to_string(ready[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size.c_str(), "-nolisten", "tcp",
                          "-noreset", "+extension", "Composite", "+extension", "DAMAGE", "+extension", "MIT-SHM",
                          "+extension", "XTEST", "+extension", "RANDR", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the read end is closed and standard output and error go to /dev/null.
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, read sees end of file if Xvfb exits without writing.
    close(ready[1]);
    if (spawned != 0) {
        close(ready[0]);
        return;
    }
    pid_ = pid;
    std::string number;
    // Reads one byte at a time, polling every 100 ms for up to 20 seconds, until a newline, end of
    // file or a read error.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{ready[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char c;
        if (read(ready[0], &c, 1) != 1)
            break;
        if (c == '\n')
            break;
        number.push_back(c);
    }
    close(ready[0]);
    // Only a non-empty, all-digit answer is accepted; anything else stops the server and leaves
    // name_ unset.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        kill();
        return;
    }
    // For example, an answer of "1" gives ":1".
    name_ = ":" + number;
}

PrivateDisplay::~PrivateDisplay()
{
    kill();
}

void PrivateDisplay::kill()
{
    // pid_ is -1 after a kill, so a second call and the destructor do nothing.
    if (pid_ <= 0)
        return;
    // Terminated, the display drops its clients and removes its lock; killed if it lingers.
    ::kill(pid_, SIGTERM);
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
        // WNOHANG returns 0 while the child still runs; any other result, including an error, ends
        // the wait. Up to 500 tries of 10 ms allow about five seconds before SIGKILL.
        ended = waitpid(pid_, nullptr, WNOHANG) != 0;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

// The callback gets the Search through the LPARAM and compares the exact title, reading at most
// 256 characters. Returning FALSE stops the enumeration at the first match, and nullptr means no
// window had that title.
HWND findWindowTitled(const std::u16string& title)
{
    struct Search {
        std::u16string title;
        HWND found = nullptr;
    } search{title};
    desk::EnumWindows(
        [](HWND hwnd, LPARAM lParam) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lParam);
            char16_t text[256];
            const int n = desk::GetWindowTextW(hwnd, text, 256);
            if (std::u16string(text, static_cast<std::size_t>(n)) == s->title) {
                s->found = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

RECT X11Test::rectOf(HWND hwnd)
{
    RECT r{};
    desk::GetWindowRect(hwnd, &r);
    return r;
}

void X11Test::activate(HWND hwnd)
{
    desk::SetForegroundWindow(hwnd);
    // Waits up to the loop deadline for the window manager to make the window the foreground
    // window.
    ASSERT_TRUE(waitFor([&] { return desk::GetForegroundWindow() == hwnd; })) << "window not activated";
    runLoopFor(150);   // let the terminals redraw their frames and cursors
}

void X11Test::moveTo(HWND hwnd, int x, int y)
{
    const RECT r = rectOf(hwnd);
    // Keeps the current size and changes only the top-left corner.
    desk::MoveWindow(hwnd, x, y, r.right - r.left, r.bottom - r.top, TRUE);
    // Done once the reported top-left equals the requested one.
    ASSERT_TRUE(waitFor([&] { const RECT now = rectOf(hwnd); return now.left == x && now.top == y; }))
        << "window not moved to " << x << "," << y;
    runLoopFor(150);
}

// Maps a character to its US-layout virtual key and whether Shift is held, e.g. 'q' gives {'Q',
// false} and 'Q' gives {'Q', true}. Digits are their own virtual keys, and any character not
// listed gives a default TypedKey.
TypedKey usKeyOf(char c)
{
    using namespace plat;
    if (c >= 'a' && c <= 'z')
        return {static_cast<std::uint32_t>(c - 'a' + 'A'), false};
    if (c >= 'A' && c <= 'Z')
        return {static_cast<std::uint32_t>(c), true};
    if (c >= '0' && c <= '9')
        return {static_cast<std::uint32_t>(c), false};
    switch (c) {
    case ' ': return {VK_SPACE, false};
    case '-': return {VK_OEM_MINUS, false};
    case '_': return {VK_OEM_MINUS, true};
    case '.': return {VK_OEM_PERIOD, false};
    case '>': return {VK_OEM_PERIOD, true};
    case '/': return {VK_OEM_2, false};
    case '\n': return {VK_RETURN, false};
    default: return {};
    }
}

std::string readFile(const std::filesystem::path& path)
{
    // Binary mode keeps the bytes as stored; an unreadable file gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace hvtest
