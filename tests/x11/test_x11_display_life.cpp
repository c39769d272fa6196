// The X backend over a display's life: a screen that changes size, windows that come and go,
// a display that dies, a display name that names no screen, and the time a capture of a
// minimised window holds the user-interface thread. Screens are resized and displays ended
// on displays of the tests' own; windows come and go on the shared display with a manager.
#include "Hostara/WindowCapture.h"
#include "platform/desktop/DesktopBackend.h"
#include "platform/desktop/SystemMetrics.h"
#include "platform/desktop/WindowChanges.h"
#include "platform/desktop/WindowPlacement.h"
#include "platform/desktop/WindowQueries.h"
#include "platform/desktop/X11Desktop.h"
#include "platform/gdi/Bitmap.h"
#include "platform/gdi/CImage.h"
#include "tests/support/EventLoop.h"
#include "tests/x11/X11Session.h"
#include "tests/x11/XcbReply.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

using namespace plat;
using hvtest::Reply;
using hvtest::runLoopFor;
using hvtest::waitFor;

namespace {

// The test's own connection: it makes windows, resizes the screen and looks at what the
// display holds, independently of the code under test.
class Probe {
public:
    explicit Probe(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr))
    {
        if (!xcb_connection_has_error(c_))
            screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    }
    ~Probe() { xcb_disconnect(c_); }
    bool connected() const { return screen_ != nullptr; }

    // A plain window of one colour, titled, mapped; its handle once the display shows it.
    HWND openWindow(const RECT& area, std::uint32_t pixel, const char* title, bool overrideRedirect = false)
    {
        const xcb_window_t window = xcb_generate_id(c_);
        const std::uint32_t values[] = {pixel, overrideRedirect ? 1u : 0u};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, screen_->root, static_cast<std::int16_t>(area.left),
                          static_cast<std::int16_t>(area.top), static_cast<std::uint16_t>(area.right - area.left),
                          static_cast<std::uint16_t>(area.bottom - area.top), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(std::strlen(title)), title);
        xcb_map_window(c_, window);
        xcb_flush(c_);
        const HWND hwnd = handleFromValue(window);
        waitFor([&] { return viewable(window); }, 3000);
        return hwnd;
    }
    void destroyWindow(HWND hwnd)
    {
        xcb_destroy_window(c_, valueFromHandle(hwnd));
        sync();
    }
    // The root's child that holds the window: its frame, or itself without a manager.
    xcb_window_t frameOf(HWND hwnd)
    {
        xcb_window_t window = valueFromHandle(hwnd);
        for (int depth = 0; depth < 16; ++depth) {
            Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
            if (!tree)
                return XCB_NONE;
            if (tree->parent == screen_->root)
                return window;
            window = tree->parent;
        }
        return XCB_NONE;
    }
    // Whether some client redirects the window (naming its pixmap works only then).
    bool redirected(xcb_window_t window)
    {
        const xcb_pixmap_t pixmap = xcb_generate_id(c_);
        xcb_generic_error_t* error = xcb_request_check(c_, xcb_composite_name_window_pixmap_checked(c_, window, pixmap));
        if (error) {
            std::free(error);
            return false;
        }
        xcb_free_pixmap(c_, pixmap);
        return true;
    }
    // The screen made width x height with one monitor over all of it, as a resolution
    // change does: the output is turned off, the screen resized, and the output turned on
    // again in a mode of the new size.
    bool setScreenSize(int width, int height)
    {
        Reply<xcb_randr_query_version_reply_t> version(
            xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 5), nullptr));
        Reply<xcb_randr_get_screen_resources_current_reply_t> resources(xcb_randr_get_screen_resources_current_reply(
            c_, xcb_randr_get_screen_resources_current(c_, screen_->root), nullptr));
        if (!version || !resources || resources->num_crtcs < 1 || resources->num_outputs < 1)
            return false;
        const xcb_randr_crtc_t crtc = xcb_randr_get_screen_resources_current_crtcs(resources.p)[0];
        xcb_randr_output_t output = xcb_randr_get_screen_resources_current_outputs(resources.p)[0];
        Reply<xcb_randr_set_crtc_config_reply_t> off(xcb_randr_set_crtc_config_reply(
            c_, xcb_randr_set_crtc_config(c_, crtc, XCB_CURRENT_TIME, resources->config_timestamp, 0, 0, XCB_NONE,
                                          XCB_RANDR_ROTATION_ROTATE_0, 0, nullptr),
            nullptr));
        if (!off || off->status != XCB_RANDR_SET_CONFIG_SUCCESS)
            return false;
        xcb_generic_error_t* error = xcb_request_check(
            c_, xcb_randr_set_screen_size_checked(c_, screen_->root, static_cast<std::uint16_t>(width),
                                                  static_cast<std::uint16_t>(height), static_cast<std::uint32_t>(width / 4),
                                                  static_cast<std::uint32_t>(height / 4)));
        if (error) {
            std::free(error);
            return false;
        }
        const std::string name = std::to_string(width) + "x" + std::to_string(height) + "-" + std::to_string(++modes_);
        xcb_randr_mode_info_t info{};
        info.width = static_cast<std::uint16_t>(width);
        info.height = static_cast<std::uint16_t>(height);
        info.htotal = info.width;
        info.vtotal = info.height;
        info.dot_clock = 60u * static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height);
        info.name_len = static_cast<std::uint16_t>(name.size());
        Reply<xcb_randr_create_mode_reply_t> mode(xcb_randr_create_mode_reply(
            c_, xcb_randr_create_mode(c_, screen_->root, info, static_cast<std::uint32_t>(name.size()), name.c_str()),
            nullptr));
        if (!mode)
            return false;
        xcb_randr_add_output_mode(c_, output, mode->mode);
        Reply<xcb_randr_get_screen_resources_current_reply_t> now(xcb_randr_get_screen_resources_current_reply(
            c_, xcb_randr_get_screen_resources_current(c_, screen_->root), nullptr));
        Reply<xcb_randr_set_crtc_config_reply_t> on(xcb_randr_set_crtc_config_reply(
            c_, xcb_randr_set_crtc_config(c_, crtc, XCB_CURRENT_TIME, now ? now->config_timestamp : XCB_CURRENT_TIME, 0,
                                          0, mode->mode, XCB_RANDR_ROTATION_ROTATE_0, 1, &output),
            nullptr));
        return on && on->status == XCB_RANDR_SET_CONFIG_SUCCESS;
    }
    POINT pointer()
    {
        Reply<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(c_, xcb_query_pointer(c_, screen_->root), nullptr));
        return reply ? POINT{reply->root_x, reply->root_y} : POINT{-1, -1};
    }
    void sync()
    {
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

private:
    bool viewable(xcb_window_t window)
    {
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
        return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    xcb_connection_t* c_;
    xcb_screen_t* screen_ = nullptr;
    int modes_ = 0;
};

desk::X11Desktop& x11Backend()
{
    return dynamic_cast<desk::X11Desktop&>(desk::desktop());
}

std::vector<std::uint32_t> surfacePixels(const CImage& surface)
{
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(surface.GetWidth()) * surface.GetHeight());
    GetBitmapBits(static_cast<HBITMAP>(surface), static_cast<LONG>(pixels.size() * 4), pixels.data());
    for (auto& p : pixels)
        p &= 0x00FFFFFF;
    return pixels;
}

RECT rectOf(HWND hwnd)
{
    RECT r{};
    desk::GetWindowRect(hwnd, &r);
    return r;
}

std::vector<std::uint32_t> capturePixels(HWND hwnd, int width, int height, RECT& captured)
{
    CImage surface;
    if (!surface.Create(width, height, 32) || hv::hostara::captureWindow(hwnd, surface, captured) != 1)
        return {};
    return surfacePixels(surface);
}

// Runs the message loop, sleeping while nothing happens, for milliseconds.
void restFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

long long processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

constexpr std::uint32_t kBlue = 0x3366CC;

} // namespace

// The screen shrinks and grows again (a resolution change, a monitor unplugged and plugged in):
// the desktop's rectangle, its capture and the pointer's bounds follow at once, before the
// message loop has turned.
TEST(X11DisplayLife, TheDesktopFollowsTheScreensSize)
{
    hvtest::PrivateDisplay display("1600x1200x24");
    ASSERT_TRUE(display.started()) << "Xvfb did not start";
    Probe probe(display.name());
    ASSERT_TRUE(probe.connected());
    hvtest::DisplayBackend backend(display.name());
    ASSERT_TRUE(backend.opened());
    // A window of one colour over the largest screen, so that every pixel of the desktop is known.
    probe.openWindow(RECT{0, 0, 1600, 1200}, kBlue, "hv-cover", true);
    EXPECT_EQ(rectOf(desk::GetDesktopWindow()), (RECT{0, 0, 1600, 1200}));

    for (const auto& [width, height] : {std::pair{1024, 768}, std::pair{1600, 1200}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        ASSERT_TRUE(probe.setScreenSize(width, height));
        probe.sync();
        // The notification reaches the socket, but the message loop does not turn.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const RECT screen{0, 0, width, height};
        EXPECT_EQ(rectOf(desk::GetDesktopWindow()), screen);
        const RECT primary = desk::PrimaryMonitorRect();
        EXPECT_EQ(primary.right - primary.left, width);
        EXPECT_EQ(primary.bottom - primary.top, height);

        CImage surface;
        ASSERT_TRUE(surface.Create(width, height, 32));
        RECT captured{};
        ASSERT_EQ(hv::hostara::captureDesktop(surface, captured), 1);
        EXPECT_EQ(captured, screen);
        const std::vector<std::uint32_t> pixels = surfacePixels(surface);
        EXPECT_EQ(std::count(pixels.begin(), pixels.end(), kBlue), static_cast<long>(pixels.size()))
            << "the capture is not the whole screen";

        // The display moves the pointer when it handles the injected motion.
        const struct {
            POINT asked;
            POINT reached;
        } moves[] = {{{width - 10, height - 20}, {width - 10, height - 20}}, {{5000, 5000}, {width - 1, height - 1}}};
        for (const auto& move : moves) {
            ASSERT_TRUE(desk::SetCursorPos(move.asked.x, move.asked.y));
            waitFor([&] { return probe.pointer() == move.reached; }, 1000);
            EXPECT_EQ(probe.pointer(), move.reached);
        }
    }
}

// Windows captured and watched, then destroyed: nothing is kept for them, in the backend or
// on the display.
TEST(X11DisplayLife, ADestroyedWindowLeavesNothingBehind)
{
    const std::string name = hvtest::managedSessionDisplay();
    ASSERT_FALSE(name.empty()) << "no X session: run under CTest (fixture hv_x11) or set HV_X11_DISPLAY";
    hvtest::DisplayBackend backend(name);
    ASSERT_TRUE(backend.opened());
    Probe probe(name);
    ASSERT_TRUE(probe.connected());
    const desk::X11Desktop::ResourceCounts before = x11Backend().resourceCounts();

    std::vector<HWND> windows;
    for (int i = 0; i < 3; ++i) {
        const HWND hwnd = probe.openWindow(RECT{1300 + 40 * i, 600 + 30 * i, 1500 + 40 * i, 740 + 30 * i},
                                           0x102030u * (i + 1), "hv-short-lived");
        ASSERT_TRUE(waitFor([&] { return probe.frameOf(hwnd) != valueFromHandle(hwnd); }))
            << "the window manager did not frame the window";
        RECT captured{};
        ASSERT_FALSE(capturePixels(hwnd, 200, 140, captured).empty());
        EXPECT_TRUE(desk::WindowChangedSince(hwnd, 0));   // watched since the capture
        EXPECT_TRUE(probe.redirected(probe.frameOf(hwnd)));
        windows.push_back(hwnd);
    }
    const desk::X11Desktop::ResourceCounts held = x11Backend().resourceCounts();
    EXPECT_EQ(held.trackers, before.trackers + 3);
    EXPECT_EQ(held.redirected, before.redirected + 3);

    for (HWND hwnd : windows)
        probe.destroyWindow(hwnd);
    EXPECT_TRUE(waitFor([&] {
        const desk::X11Desktop::ResourceCounts now = x11Backend().resourceCounts();
        return now.trackers == before.trackers && now.redirected == before.redirected;
    }, 3000)) << "trackers " << x11Backend().resourceCounts().trackers << ", redirected "
              << x11Backend().resourceCounts().redirected;
    EXPECT_EQ(x11Backend().resourceCounts().layered, before.layered);
}

// A window that is no longer captured is given back: its redirection ends on the display;
// the window captured since keeps its own.
TEST(X11DisplayLife, AWindowNoLongerCapturedIsGivenBack)
{
    const std::string name = hvtest::managedSessionDisplay();
    ASSERT_FALSE(name.empty()) << "no X session: run under CTest (fixture hv_x11) or set HV_X11_DISPLAY";
    hvtest::DisplayBackend backend(name);
    ASSERT_TRUE(backend.opened());
    Probe probe(name);
    ASSERT_TRUE(probe.connected());
    const HWND first = probe.openWindow(RECT{1300, 600, 1500, 740}, 0xAA2222, "hv-first");
    const HWND second = probe.openWindow(RECT{1350, 650, 1550, 790}, 0x22AA22, "hv-second");
    ASSERT_TRUE(waitFor([&] { return probe.frameOf(first) != valueFromHandle(first) && probe.frameOf(second) != valueFromHandle(second); }));
    const xcb_window_t firstFrame = probe.frameOf(first);
    const xcb_window_t secondFrame = probe.frameOf(second);

    RECT captured{};
    ASSERT_FALSE(capturePixels(first, 200, 140, captured).empty());
    EXPECT_TRUE(probe.redirected(firstFrame));
    runLoopFor(300);
    ASSERT_FALSE(capturePixels(second, 200, 140, captured).empty());
    const desk::X11Desktop::ResourceCounts both = x11Backend().resourceCounts();

    x11Backend().releaseIdleResources(std::chrono::milliseconds(250));
    desk::GetDesktopChangeStamp();   // the display has handled what the release asked for
    EXPECT_FALSE(probe.redirected(firstFrame));
    EXPECT_TRUE(probe.redirected(secondFrame));
    EXPECT_EQ(x11Backend().resourceCounts().trackers, both.trackers - 1);
    EXPECT_EQ(x11Backend().resourceCounts().redirected, both.redirected - 1);

    // Captured again, it is redirected again and comes whole.
    const std::vector<std::uint32_t> again = capturePixels(first, 200, 140, captured);
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again[70 * 200 + 100], 0xAA2222u);
    EXPECT_TRUE(probe.redirected(firstFrame));
    probe.destroyWindow(first);
    probe.destroyWindow(second);
}

// The display goes away: the loss is reported once, the backend answers with its defaults
// and the loop does not spin on the dead socket.
TEST(X11DisplayLife, ALostDisplayIsReportedOnceAndNothingSpins)
{
    hvtest::PrivateDisplay display;
    ASSERT_TRUE(display.started()) << "Xvfb did not start";
    std::vector<std::string> lost;
    const desk::DisplayLostHandler previous =
        desk::SetDisplayLostHandler([&](const std::string& name) { lost.push_back(name); });
    {
        hvtest::DisplayBackend backend(display.name());
        ASSERT_TRUE(backend.opened());
        EXPECT_EQ(rectOf(desk::GetDesktopWindow()), (RECT{0, 0, 1280, 1024}));

        display.kill();
        const long long cpuBefore = processCpuMs();
        restFor(500);
        const long long cpuSpent = processCpuMs() - cpuBefore;
        EXPECT_LT(cpuSpent, 100) << "the loop kept turning on the dead connection";
        ASSERT_EQ(lost.size(), 1u);
        EXPECT_EQ(lost[0], "X display " + display.name());

        // Questions end at once, without a second report.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(desk::EnumWindows([](HWND, LPARAM) -> BOOL { return TRUE; }, 0));
        EXPECT_FALSE(desk::IsWindowVisible(handleFromValue(0x400001)));
        EXPECT_TRUE(desk::WindowChangedSince(handleFromValue(0x400001), desk::GetDesktopChangeStamp()));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
        runLoopFor(100);
        EXPECT_EQ(lost.size(), 1u);
    }
    desk::SetDisplayLostHandler(previous);
}

// The default handler says which display was lost and ends the program with status 1.
TEST(X11DisplayLifeDeathTest, TheDefaultHandlerEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(desk::ReportDisplayLost("X display :42"), testing::ExitedWithCode(1),
                ": lost the connection to the X display :42\n");
}

// A display name whose screen number is past the last screen is refused with a clear line.
TEST(X11DisplayLife, AScreenPastTheLastIsRefused)
{
    const std::string name = hvtest::managedSessionDisplay();
    ASSERT_FALSE(name.empty()) << "no X session: run under CTest (fixture hv_x11) or set HV_X11_DISPLAY";
    for (const char* screen : {".1", ".5", ".65535"}) {
        SCOPED_TRACE(screen);
        testing::internal::CaptureStderr();
        const std::unique_ptr<desk::DesktopBackend> backend = desk::OpenX11Desktop((name + screen).c_str());
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(backend, nullptr);
        EXPECT_NE(said.find("has no screen " + std::string(screen + 1)), std::string::npos) << said;
    }
    EXPECT_NE(desk::OpenX11Desktop((name + ".0").c_str()), nullptr);
}

// A minimised terminal is captured within the capture's wait budget, twice in a row, with its
// own picture; it ends minimised at its place and shown on the screen again once the manager
// has settled it.
TEST(X11DisplayLife, AMinimisedWindowIsCapturedWithinTheWaitBudget)
{
    const std::string name = hvtest::managedSessionDisplay();
    ASSERT_FALSE(name.empty()) << "no X session: run under CTest (fixture hv_x11) or set HV_X11_DISPLAY";
    hvtest::DisplayBackend backend(name);
    ASSERT_TRUE(backend.opened());
    const HWND term = hvtest::findWindowTitled(u"hv-term-2");
    ASSERT_NE(term, nullptr);
    // Active, as the manager makes it again when it brings it back.
    desk::SetForegroundWindow(term);
    ASSERT_TRUE(waitFor([&] { return desk::GetForegroundWindow() == term; }));
    runLoopFor(150);
    const RECT normal = rectOf(term);
    const int width = normal.right - normal.left;
    const int height = normal.bottom - normal.top;
    RECT captured{};
    const std::vector<std::uint32_t> shown = capturePixels(term, width, height, captured);
    ASSERT_FALSE(shown.empty());

    desk::ShowWindow(term, SW_MINIMIZE);
    ASSERT_TRUE(waitFor([&] { return (desk::GetWindowLongW(term, GWL_STYLE) & WS_MINIMIZE) != 0; }));
    runLoopFor(300);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto start = std::chrono::steady_clock::now();
        const std::vector<std::uint32_t> pixels = capturePixels(term, width, height, captured);
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::printf("capture of a minimised window: %lld ms\n", static_cast<long long>(spent.count()));
        EXPECT_LE(spent.count(), 300);
        EXPECT_EQ(captured.right - captured.left, width);
        EXPECT_EQ(captured.bottom - captured.top, height);
        EXPECT_TRUE(pixels == shown) << "the picture is not the window's own";
        EXPECT_TRUE(waitFor([&] { return (desk::GetWindowLongW(term, GWL_STYLE) & WS_MINIMIZE) != 0; }));
        EXPECT_EQ(rectOf(term), normal);
    }
    // Once the manager has unmapped the frame it is no longer kept off the screen.
    EXPECT_TRUE(waitFor([&] { return x11Backend().resourceCounts().hidden == 0; }, 2000));
    EXPECT_EQ(rectOf(term), normal);
    EXPECT_FALSE(desk::GetWindowLongW(term, GWL_EXSTYLE) & WS_EX_LAYERED);

    desk::ShowWindow(term, SW_RESTORE);
    EXPECT_TRUE(desk::IsWindowVisible(term));
    EXPECT_EQ(rectOf(term), normal);
    runLoopFor(150);
    EXPECT_TRUE(capturePixels(term, width, height, captured) == shown);
}
