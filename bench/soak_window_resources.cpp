// A long run of short-lived windows: each is opened, captured as the host captures a window a
// viewer asks for, asked about for changes, and closed. What the X backend keeps for windows
// (damage objects, redirected frames, layering), this process's resident memory and the
// display's are printed at the start, along the way and at the end: they should stay flat.
// Then sets of windows that stay open are captured once each and left alone: their
// redirections (each an off-screen pixmap in the display) are given back once idle, so the
// second set reuses the display's memory instead of adding to it.
//
//   soak_window_resources [WINDOWS] [DISPLAY]
//
// WINDOWS defaults to 200. Without DISPLAY the run starts a display of its own (Xvfb, with
// openbox when it is installed) and ends it afterwards. A run takes about a minute.
#include "Hostara/WindowCapture.h"
#include "platform/desktop/DesktopBackend.h"
#include "platform/desktop/WindowChanges.h"
#include "platform/desktop/WindowQueries.h"
#include "platform/desktop/X11Desktop.h"
#include "platform/gdi/CImage.h"

#include <QCoreApplication>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Resident memory of a process in KiB (VmRSS), 0 when it cannot be read.
long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

pid_t spawn(const char* const argv[])
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? 0 : pid;
}

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// A display of the run's own: Xvfb writes its number to the pipe once it accepts clients.
struct OwnDisplay {
    pid_t server = 0;
    pid_t manager = 0;
    std::string name;

    bool start()
    {
        int ready[2];
        if (pipe(ready) != 0)
            return false;
        const std::string fd = std::to_string(ready[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                              "-noreset", "+extension", "Composite", "+extension", "DAMAGE", "+extension", "MIT-SHM",
                              "+extension", "XTEST", "+extension", "RANDR", nullptr};
        server = spawn(argv);
        close(ready[1]);
        std::string number;
        char c;
        pollfd p{ready[0], POLLIN, 0};
        while (poll(&p, 1, 20000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n')
            number.push_back(c);
        close(ready[0]);
        if (!server || number.empty())
            return false;
        name = ":" + number;
        setenv("DISPLAY", name.c_str(), 1);
        const char* wm[] = {"openbox", nullptr};
        manager = spawn(wm);
        return true;
    }
    ~OwnDisplay()
    {
        stop(manager);
        stop(server);
    }
};

// The run's own connection, which makes the windows and closes them.
class WindowMaker {
public:
    explicit WindowMaker(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr))
    {
        if (!xcb_connection_has_error(c_))
            screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    }
    ~WindowMaker() { xcb_disconnect(c_); }
    bool connected() const { return screen_ != nullptr; }

    xcb_window_t open(int index)
    {
        const xcb_window_t window = xcb_generate_id(c_);
        const std::uint32_t values[] = {0x203040u + static_cast<std::uint32_t>(index) * 0x010305u};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, screen_->root, static_cast<std::int16_t>(100 + index % 40 * 20),
                          static_cast<std::int16_t>(100 + index % 25 * 20), 320, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen_->root_visual, XCB_CW_BACK_PIXEL, values);
        const std::string title = "hv-soak-" + std::to_string(index);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(title.size()), title.c_str());
        xcb_map_window(c_, window);
        xcb_flush(c_);
        return window;
    }
    bool viewable(xcb_window_t window)
    {
        auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr);
        const bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return shown;
    }
    void close(xcb_window_t window)
    {
        xcb_destroy_window(c_, window);
        xcb_flush(c_);
    }

private:
    xcb_connection_t* c_;
    xcb_screen_t* screen_ = nullptr;
};

// Turns the message loop for a while, as the host's loop turns between requests.
void turnLoop(int ms)
{
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void report(const char* when, int windows, pid_t server)
{
    const auto counts = dynamic_cast<plat::desk::X11Desktop&>(plat::desk::desktop()).resourceCounts();
    std::printf("%-6s %5d windows  trackers %4zu  redirected %4zu  hidden %3zu  layered %3zu  rss %7ld KiB", when,
                windows, counts.trackers, counts.redirected, counts.hidden, counts.layered, residentKiB(getpid()));
    if (server > 0)
        std::printf("  display rss %7ld KiB", residentKiB(server));
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const int windows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    OwnDisplay own;
    if (argc > 2) {
        setenv("DISPLAY", argv[2], 1);
    } else if (!own.start()) {
        std::fprintf(stderr, "soak_window_resources: Xvfb did not start\n");
        return 1;
    }
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QCoreApplication application(argc, argv);
    std::unique_ptr<plat::desk::DesktopBackend> backend = plat::desk::OpenX11Desktop(display.c_str());
    WindowMaker maker(display);
    if (!backend || !maker.connected()) {
        std::fprintf(stderr, "soak_window_resources: cannot reach the X display %s\n", display.c_str());
        return 1;
    }
    plat::desk::SetDesktopBackend(std::move(backend));
    turnLoop(500);   // the window manager settles

    const auto start = Clock::now();
    int captured = 0;
    report("start", 0, own.server);
    for (int i = 0; i < windows; ++i) {
        const xcb_window_t window = maker.open(i);
        for (int tries = 0; tries < 200 && !maker.viewable(window); ++tries)
            turnLoop(5);
        turnLoop(20);   // framed and drawn
        const plat::HWND hwnd = plat::handleFromValue(window);
        plat::CImage surface;
        plat::RECT rect{};
        if (surface.Create(320, 200, 16) && hv::hostara::captureWindow(hwnd, surface, rect) == 1)
            ++captured;
        plat::desk::WindowChangedSince(hwnd, 0);
        maker.close(window);
        turnLoop(10);
        if ((i + 1) % 50 == 0)
            report("after", i + 1, own.server);
    }
    turnLoop(200);
    report("end", windows, own.server);
    std::printf("%d of %d windows captured in %.1f s\n", captured, windows,
                std::chrono::duration<double>(Clock::now() - start).count());

    // Windows that stay open but are no longer captured.
    constexpr int kKept = 50;
    std::vector<xcb_window_t> kept;
    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(plat::desk::X11Desktop::kIdleRelease);
    for (int set = 0; set < 2; ++set) {
        for (int i = 0; i < kKept; ++i) {
            kept.push_back(maker.open(windows + set * kKept + i));
            for (int tries = 0; tries < 200 && !maker.viewable(kept.back()); ++tries)
                turnLoop(5);
            turnLoop(20);
            plat::CImage surface;
            plat::RECT rect{};
            surface.Create(320, 200, 16);
            hv::hostara::captureWindow(plat::handleFromValue(kept.back()), surface, rect);
        }
        turnLoop(200);
        report("kept", static_cast<int>(kept.size()), own.server);
        turnLoop(static_cast<int>(idle.count() + idle.count() / 2 + 500));
        report("idle", static_cast<int>(kept.size()), own.server);
    }
    for (xcb_window_t window : kept)
        maker.close(window);
    plat::desk::SetDesktopBackend(nullptr);
    return 0;
}
