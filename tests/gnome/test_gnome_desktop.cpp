// The GNOME desktop backend on a headless compositor of the test's own: the first picture and
// where the probe client shows in it, the change clock, input reaching the probe at the
// right places, and the compositor going away. The backend talks to the session's bus and
// PipeWire daemon, as the host would in that session.
#include "platform/core/VirtualKeys.h"
#include "platform/desktop/DesktopBackend.h"
#include "platform/desktop/DesktopChoice.h"
#include "platform/desktop/SendInput.h"
#include "tests/gnome/GnomeSession.h"
#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <cstdlib>
#include <sstream>

using namespace plat;
using namespace plat::desk;
namespace desk = plat::desk;

namespace {

// Must match the "1280x720" session size; mouse() scales absolute coordinates by these, and the
// picture checks expect a picture of exactly this size.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr e2e::Rgb kBackground{0x33, 0x66, 0xcc};
constexpr e2e::Rgb kMarker{0xff, 0xcc, 0x00};

// The colour of a B, G, R, x pixel.
e2e::Rgb pixelAt(const PixelView& view, int x, int y)
{
    // Rows are stride bytes apart and pixels 4 bytes wide, so (10, 10) with a stride of 5120 is at
    // byte 51200 + 40 = 51240.
    const std::uint8_t* p = view.bits + static_cast<std::size_t>(y) * view.stride + static_cast<std::size_t>(x) * 4;
    // Memory order is B, G, R, so red is the third byte.
    return e2e::Rgb{p[2], p[1], p[0]};
}

INPUT mouse(DWORD flags, int x = 0, int y = 0, std::int32_t data = 0)
{
    INPUT input;
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    // Absolute coordinates are scaled to 0..65535 across the screen, with the product taken in 64
    // bits before dividing: x 640 gives 640 * 65535 / 1280 = 32767, and x 1279 gives 65483.
    input.mi.dx = static_cast<LONG>(std::int64_t{x} * 65535 / kWidth);
    input.mi.dy = static_cast<LONG>(std::int64_t{y} * 65535 / kHeight);
    // A negative wheel delta such as -60 keeps its bit pattern through the cast to DWORD.
    input.mi.mouseData = static_cast<DWORD>(data);
    return input;
}

INPUT key(WORD vk, bool up, DWORD flags = 0, WORD scan = 0)
{
    INPUT input;
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = scan;
    // The key-up flag is added on release, so flags such as KEYEVENTF_UNICODE go on both the down
    // and the up record.
    input.ki.dwFlags = flags | (up ? KEYEVENTF_KEYUP : 0);
    return input;
}

// Runs the event loop for a while without polling it.
void restFor(int milliseconds)
{
    // A local loop that quits on a single-shot timer, used below while measuring CPU time so that
    // the test's own checks add nothing to it.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

long long processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // User plus system time in milliseconds: 1 s and 0 s with 300000 and 200000 µs give 1000 + 500
    // = 1500.
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000LL + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

// The sum of the probe's wheel lines: angle deltas x and y.
std::pair<int, int> wheelTotal(const hvtest::GnomeSession& session)
{
    int x = 0;
    int y = 0;
    // Each line starts with "wheel ", six characters, which substr(6) skips; a line whose fields
    // do not parse adds 0.
    for (const std::string& line : session.probeLines("wheel ")) {
        std::istringstream fields(line.substr(6));
        int dx = 0;
        int dy = 0;
        fields >> dx >> dy;
        x += dx;
        y += dy;
    }
    return {x, y};
}

class GnomeDesktopTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One session serves the whole suite, so a test that changes the probe must change it
        // back.
        session = new hvtest::GnomeSession("1280x720");
        // A failed start is reported by each test's SetUp, not here.
        if (session->started()) {
            session->enter();
            // The hex colours are the same as kBackground and kMarker, which the picture checks
            // compare against.
            probeShown = session->startProbe("3366cc", "ffcc00");
        }
    }
    static void TearDownTestSuite()
    {
        delete session;
        session = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(session->started()) << "no GNOME session";
        ASSERT_TRUE(probeShown) << "the probe did not show; it said: " << session->probeOutput();
        std::string error;
        // The backend opens on this session's bus address, not on the test process's own
        // environment.
        std::unique_ptr<desk::DesktopBackend> backend = desk::OpenGnomeDesktop(session->variable("DBUS_SESSION_BUS_ADDRESS"), error);
        ASSERT_TRUE(backend) << error;
        // SetDesktopBackend hands back the backend it replaces; TearDown puts that one back.
        previous_ = desk::SetDesktopBackend(std::move(backend));
    }
    void TearDown() override { desk::SetDesktopBackend(std::move(previous_)); }

    // Goes through desk::desktop(), which is the backend installed in SetUp.
    desk::DesktopBackend& backend() { return desk::desktop(); }
    HWND desktopWindow() { return backend().desktopWindow(); }

    // Sends the records and waits until the probe has written count lines starting with prefix.
    bool sendAndAwait(const std::vector<INPUT>& inputs, const std::string& prefix, std::size_t count)
    {
        // Lines left by earlier tests are counted first, so only count new lines satisfy the wait.
        const std::size_t before = session->probeLines(prefix).size();
        for (const INPUT& input : inputs)
            EXPECT_TRUE(backend().sendInput(input));
        return hvtest::runLoopUntil([&] { return session->probeLines(prefix).size() >= before + count; }, 5000);
    }

    static hvtest::GnomeSession* session;
    static bool probeShown;
    std::unique_ptr<desk::DesktopBackend> previous_;
};

hvtest::GnomeSession* GnomeDesktopTest::session = nullptr;
bool GnomeDesktopTest::probeShown = false;

} // namespace

TEST_F(GnomeDesktopTest, TheDesktopIsTheOneWindowAndItsPictureShowsTheClient)
{
    // The backend lists no top-level windows; the screen is reached only through desktopWindow().
    EXPECT_TRUE(backend().topLevelWindows().empty());
    RECT screen{};
    ASSERT_TRUE(backend().windowRect(desktopWindow(), screen));
    EXPECT_EQ(screen, (RECT{0, 0, kWidth, kHeight}));
    EXPECT_EQ(backend().monitors(), (std::vector<RECT>{RECT{0, 0, kWidth, kHeight}}));

    std::unique_ptr<PixelSource> source = backend().windowPixels(desktopWindow());
    ASSERT_TRUE(source);
    PixelView view;
    // pixels() can fail when no frame is available; everything after it needs a frame.
    ASSERT_TRUE(source->pixels(view));
    ASSERT_EQ(view.width, kWidth);
    ASSERT_EQ(view.height, kHeight);
    // The marker covers x 320..639, y 180..359; the background is all around it.
    struct Probe {
        // The probe points come in pairs across each marker edge (319/320, 639/640, 359/360), so a
        // picture shifted by one pixel fails.
        int x, y;
        e2e::Rgb colour;
    } probes[] = {{10, 10, kBackground},  {319, 250, kBackground}, {320, 180, kMarker}, {639, 359, kMarker},
                  {640, 359, kBackground}, {500, 360, kBackground}, {1279, 719, kBackground}};
    for (const Probe& p : probes)
        EXPECT_EQ(pixelAt(view, p.x, p.y), p.colour) << p.x << "," << p.y;

    // A part is the same pixels.
    desk::PartPixels part;
    // The part's rectangle straddles the marker's top-left corner at (320, 180): part pixel (0, 0)
    // is screen pixel (300, 170), which is background, and part pixel (20, 10) is screen pixel
    // (320, 180), which is marker.
    ASSERT_TRUE(backend().windowPartPixels(desktopWindow(), RECT{300, 170, 340, 200}, part));
    PixelView partView;
    ASSERT_TRUE(part.source->pixels(partView));
    EXPECT_EQ(part.rect, (RECT{300, 170, 340, 200}));
    EXPECT_EQ(pixelAt(partView, 0, 0), kBackground);
    EXPECT_EQ(pixelAt(partView, 20, 10), kMarker);
}

TEST_F(GnomeDesktopTest, TheScreenChangingAdvancesTheChangeClock)
{
    // Pending frames get 300 ms to arrive before the stamp is taken, then 300 ms more with nothing
    // expected to change.
    hvtest::runLoopFor(300);
    const desk::ChangeStamp stamp = backend().changeStamp();
    hvtest::runLoopFor(300);
    EXPECT_FALSE(backend().changedSince(desktopWindow(), stamp)) << "a still screen reported a change";

    // A middle click swaps the probe's colours.
    ASSERT_TRUE(sendAndAwait({mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 50, 50), mouse(MOUSEEVENTF_MIDDLEDOWN),
                              mouse(MOUSEEVENTF_MIDDLEUP)},
                             "press ", 1));
    // The swap has to advance the change clock past the stamp taken before it.
    ASSERT_TRUE(hvtest::runLoopUntil([&] { return backend().changedSince(desktopWindow(), stamp); }, 5000));
    // Each try opens a fresh source; (10, 10) was background and must read as the marker colour
    // once the colours have swapped.
    ASSERT_TRUE(hvtest::runLoopUntil([&] {
        PixelView view;
        auto source = backend().windowPixels(desktopWindow());
        return source && source->pixels(view) && pixelAt(view, 10, 10) == kMarker;
    }, 5000)) << "the picture did not follow the client";
    // Back to the first colours for the other tests.
    ASSERT_TRUE(sendAndAwait({mouse(MOUSEEVENTF_MIDDLEDOWN), mouse(MOUSEEVENTF_MIDDLEUP)}, "press ", 1));
}

TEST_F(GnomeDesktopTest, ButtonsLandWhereTheyWereAimed)
{
    const struct {
        int x, y;
        DWORD down, up;
        const char* name;
    } clicks[] = {{100, 200, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, "left"},
                  {640, 360, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, "right"},
                  {1279, 719, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, "left"}};
    for (const auto& c : clicks) {
        // The wait is on the release line; the last press and release lines must then both carry
        // the aimed point and the button.
        ASSERT_TRUE(sendAndAwait({mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, c.x, c.y), mouse(c.down), mouse(c.up)},
                                 "release ", 1))
            << session->probeOutput();
        // For example "100 200 left"; (1279, 719) checks that the scaled coordinates map back to
        // the last pixel.
        const std::string where = std::to_string(c.x) + " " + std::to_string(c.y) + " " + c.name;
        EXPECT_EQ(session->probeLines("press ").back(), "press " + where);
        EXPECT_EQ(session->probeLines("release ").back(), "release " + where);
    }
}

TEST_F(GnomeDesktopTest, TheWheelTurnsWholeNotchesOnBothAxes)
{
    // Earlier wheel lines stay in the probe's output, so changes are measured from the current
    // totals.
    const std::pair<int, int> start = wheelTotal(*session);
    // Away from the user, then two notches toward, in halves: one notch toward in all.
    for (const INPUT& turn : {mouse(MOUSEEVENTF_WHEEL, 0, 0, 120), mouse(MOUSEEVENTF_WHEEL, 0, 0, -60),
                              mouse(MOUSEEVENTF_WHEEL, 0, 0, -60), mouse(MOUSEEVENTF_WHEEL, 0, 0, -240)})
        EXPECT_TRUE(backend().sendInput(turn));
    // The deltas add up to 120 - 60 - 60 - 240 = -240, which is the vertical change awaited.
    ASSERT_TRUE(hvtest::runLoopUntil([&] { return wheelTotal(*session).second - start.second == -240; }, 5000))
        << session->probeOutput();
    // One notch to the right.
    EXPECT_TRUE(backend().sendInput(mouse(MOUSEEVENTF_HWHEEL, 0, 0, 120)));
    // The wait is only for any horizontal change; the exact amount is checked afterwards, so a
    // partial turn fails instead of being waited out.
    ASSERT_TRUE(hvtest::runLoopUntil([&] { return wheelTotal(*session).first != start.first; }, 5000))
        << session->probeOutput();
    EXPECT_EQ(wheelTotal(*session).first - start.first, -120) << "the toolkit counts a turn to the right as negative";
    // The horizontal turn must leave the vertical total where it was.
    EXPECT_EQ(wheelTotal(*session).second - start.second, -240);
}

TEST_F(GnomeDesktopTest, KeysTypeTheirCharactersWithShift)
{
    std::vector<INPUT> typing;
    // Adds a down and an up record for one key.
    const auto press = [&](WORD vk) {
        typing.push_back(key(vk, false));
        typing.push_back(key(vk, true));
    };
    typing.push_back(key(VK_SHIFT, false));
    press('H');
    typing.push_back(key(VK_SHIFT, true));
    press('I');
    press(VK_SPACE);
    typing.push_back(key(VK_SHIFT, false));
    press('1');
    typing.push_back(key(VK_SHIFT, true));
    press('2');
    // A character typed as such, not as a key: the compositor types it with its own keymap.
    typing.push_back(key(0, false, KEYEVENTF_UNICODE, u'x'));
    typing.push_back(key(0, true, KEYEVENTF_UNICODE, u'x'));
    press(VK_RETURN);
    ASSERT_TRUE(sendAndAwait(typing, "line ", 1)) << session->probeOutput();
    // The probe reports the typed line in hex, so the expected text goes through hexOf too.
    EXPECT_EQ(session->probeLines("line ").back(), "line " + hvtest::hexOf("Hi !2x"));
}

// The compositor or PipeWire goes away: the loss is reported once, nothing spins, questions
// end at once.
class GnomeDesktopLife : public testing::TestWithParam<const char*> {};

TEST_P(GnomeDesktopLife, ALostPartOfTheSessionIsReportedOnceAndNothingSpins)
{
    // A separate 800x600 session, so killing part of it leaves the suite's shared session alone;
    // the 800x600 monitor check below shows the backend is on this one.
    hvtest::GnomeSession own("800x600");
    ASSERT_TRUE(own.started());
    own.enter();
    std::vector<std::string> lost;
    // The old handler is kept and restored at the end.
    const desk::DisplayLostHandler previousHandler =
        desk::SetDisplayLostHandler([&](const std::string& what) { lost.push_back(what); });
    std::string error;
    std::unique_ptr<desk::DesktopBackend> opened = desk::OpenGnomeDesktop(own.variable("DBUS_SESSION_BUS_ADDRESS"), error);
    ASSERT_TRUE(opened) << error;
    auto previous = desk::SetDesktopBackend(std::move(opened));
    desk::DesktopBackend& backend = desk::desktop();
    EXPECT_EQ(backend.monitors(), (std::vector<RECT>{RECT{0, 0, 800, 600}}));

    // The parameter says which part is killed: "compositor" or "pipewire".
    own.kill(GetParam());
    EXPECT_TRUE(hvtest::runLoopUntil([&] { return !lost.empty(); }, 10000)) << "the loss was not noticed";
    // Once the loss has been seen, 500 ms of idle loop may use under 100 ms of CPU.
    const long long cpuBefore = processCpuMs();
    restFor(500);
    EXPECT_LT(processCpuMs() - cpuBefore, 100) << "the loop kept turning after the loss";
    // Checked after the rest, so a second report made during those 500 ms would show here.
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_NE(lost[0].find("GNOME session"), std::string::npos) << lost[0];
    // After the loss, picture requests return null and input sends fail.
    EXPECT_EQ(backend.windowPixels(backend.desktopWindow()), nullptr);
    EXPECT_FALSE(backend.sendInput(mouse(MOUSEEVENTF_LEFTDOWN)));

    desk::SetDesktopBackend(std::move(previous));
    desk::SetDisplayLostHandler(previousHandler);
}

// The loss test runs once for each part.
INSTANTIATE_TEST_SUITE_P(Parts, GnomeDesktopLife, testing::Values("compositor", "pipewire"));

// Choosing the backend: the names, and a clear error when the chosen desktop is not there.
TEST(DesktopChoice, NamesAndErrors)
{
    EXPECT_EQ(desk::DesktopKindNamed("auto"), desk::DesktopKind::Automatic);
    EXPECT_EQ(desk::DesktopKindNamed("gnome"), desk::DesktopKind::Gnome);
    EXPECT_EQ(desk::DesktopKindNamed("x11"), desk::DesktopKind::X11);
    // "wayland" names no kind.
    EXPECT_EQ(desk::DesktopKindNamed("wayland"), std::nullopt);

    std::string error;
    // A bus address at a path that does not exist yields null and a non-empty error.
    EXPECT_EQ(desk::OpenGnomeDesktop("unix:path=/nonexistent/bus", error), nullptr);
    EXPECT_FALSE(error.empty());

    // getenv may return null; an unset variable is saved as empty, and the values are restored
    // below.
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    const std::string wayland = std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "";
    ::setenv("DISPLAY", ":999", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    error.clear();
    // With DISPLAY set to ":999" and no Wayland display, the automatic choice finds nothing; the
    // error must name that display and fit on one line.
    EXPECT_EQ(desk::OpenChosenDesktop(desk::DesktopKind::Automatic, error), nullptr);
    EXPECT_NE(error.find("no desktop to share"), std::string::npos) << error;
    EXPECT_NE(error.find(":999"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    // An originally empty or unset DISPLAY is unset again.
    if (display.empty())
        ::unsetenv("DISPLAY");
    else
        ::setenv("DISPLAY", display.c_str(), 1);
    // WAYLAND_DISPLAY is set again only if it had a non-empty value.
    if (!wayland.empty())
        ::setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
}
