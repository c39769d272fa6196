// The two real programs with the host in a GNOME Wayland session: Hostara runs unattended on a
// headless compositor showing the probe client, Vistelle on a virtual X display of its own,
// connected over loopback. The viewer must show the host's screen, typed text must reach the
// probe, and the compositor's end must end the host with one line and status 1.
#include "tests/gnome/GnomeSession.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

#if defined(HV_HOSTARA_PROGRAM) && defined(HV_VISTELLE_PROGRAM) && defined(HV_GNOME_SESSION_SCRIPT)
constexpr char kHostProgram[] = HV_HOSTARA_PROGRAM;
constexpr char kViewerProgram[] = HV_VISTELLE_PROGRAM;
constexpr char kSessionScript[] = HV_GNOME_SESSION_SCRIPT;
#else
constexpr char kHostProgram[] = "";
constexpr char kViewerProgram[] = "";
constexpr char kSessionScript[] = "";
#endif

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr Rgb kBackground{0x33, 0x66, 0xcc};
constexpr Rgb kMarker{0xff, 0xcc, 0x00};
// A picture of the right screen differs from it, shrunk, by a few steps per channel.
constexpr double kSameBound = 8.0;

class GnomeEndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(*kHostProgram && *kViewerProgram) << "the programs were not built";
        ASSERT_TRUE(copies.make("hv-gnome-e2e", kHostProgram, kViewerProgram));
        folder = copies.folder();
        port = freeLoopbackPort();
        ASSERT_GT(port, 0);
        std::ofstream(folder / "host" / "Hostara.ini") << "[SYSTEM]\nLISTENPORT=" << port << "\nLOCALONLY=1\nBCON=1\n";

        // The viewer's display: a virtual X display with a window manager and nothing else.
        const std::string xsession = fs::path(kSessionScript).parent_path() / "xsession.sh";
        viewerState = (folder / "viewer-display.env").string();
        ASSERT_EQ(std::system((xsession + " start --state " + viewerState + " --display 160 --clients none >" +
                               (folder / "xsession.log").string() + " 2>&1").c_str()),
                  0)
            << readText((folder / "xsession.log").string());
        viewerDisplayName = sessionDisplay("HV_GNOME_E2E_VIEWER_DISPLAY", viewerState.c_str());
        viewerDisplay = std::make_unique<XDisplay>(viewerDisplayName);
        ASSERT_TRUE(viewerDisplay->opened());

        session = std::make_unique<hvtest::GnomeSession>("1280x720");
        ASSERT_TRUE(session->started());
        ASSERT_TRUE(session->startProbe("3366cc", "ffcc00")) << session->probeOutput();
    }

    void TearDown() override
    {
        viewer.stop();
        host.stop();
        for (const char* log : {"host.log", "viewer.log"}) {
            const std::string text = readText((folder / log).string());
            EXPECT_FALSE(sanitizerSpoke(text)) << log << ":\n" << text;
        }
        if (HasFailure())
            std::fprintf(stderr, "host said:\n%s\nviewer said:\n%s\n", readText((folder / "host.log").string()).c_str(),
                         readText((folder / "viewer.log").string()).c_str());
        session.reset();
        viewerDisplay.reset();
        const std::string xsession = fs::path(kSessionScript).parent_path() / "xsession.sh";
        std::system((xsession + " stop --state " + viewerState + " >/dev/null 2>&1").c_str());
    }

    // The host as a GNOME session's service would run it: only the session's variables, no X.
    void startHost()
    {
        std::map<std::string, std::string> environment = session->environment();
        environment["DISPLAY"] = "";
        environment["QT_QPA_PLATFORM"] = "";
        ASSERT_TRUE(host.start(copies.host(), {"--unattended", "-S500"}, environment,
                               (folder / "host.log").string()));
        ASSERT_TRUE(waitUntil([&] { return listeningOn(port) || !host.running(); }, 20s) && host.running())
            << "the host does not listen on " << port << "; it said: " << readText((folder / "host.log").string());
    }

    void startViewer()
    {
        ASSERT_TRUE(viewer.start(copies.viewer(), {"-S500", "127.0.0.1:" + std::to_string(port)},
                                 {{"DISPLAY", viewerDisplayName}, {"QT_QPA_PLATFORM", ""}, {"WAYLAND_DISPLAY", ""},
                                  {"XDG_RUNTIME_DIR", copies.runtime()}},
                                 (folder / "viewer.log").string()));
        ASSERT_TRUE(waitUntil([&] { return findWindow(); }, 20s)) << readText((folder / "viewer.log").string());
    }

    bool findWindow()
    {
        for (xcb_window_t w : viewerDisplay->windowsOfProcess(viewer.pid()))
            if (const std::optional<Rect> r = viewerDisplay->clientRect(w); r && viewerDisplay->viewable(w)) {
                window = w;
                client = *r;
                return true;
            }
        return false;
    }

    RgbImage look() { return viewerDisplay->grab(viewerDisplay->clientRect(window).value_or(client)); }

    ProgramCopies copies;
    fs::path folder;
    int port = 0;
    std::string viewerState;
    std::string viewerDisplayName;
    std::unique_ptr<XDisplay> viewerDisplay;
    std::unique_ptr<hvtest::GnomeSession> session;
    Process host;
    Process viewer;
    xcb_window_t window = 0;
    Rect client;
};

} // namespace

TEST_F(GnomeEndToEnd, TheViewerShowsTheSessionAndTypesIntoIt)
{
    ASSERT_NO_FATAL_FAILURE(startHost());
    EXPECT_NE(readText((folder / "host.log").string()).find("GNOME session"), std::string::npos)
        << "the host did not choose the GNOME session by itself";
    ASSERT_NO_FATAL_FAILURE(startViewer());

    // Connected, the desktop (the only entry) shown, matching the host's screen.
    std::optional<ViewerLayout> layout;
    ASSERT_TRUE(waitUntil([&] { return (layout = ViewerLayout::find(look())).has_value(); }, 20s))
        << "the viewer never read ONLINE";
    const RgbImage expected = hvtest::probePicture(kWidth, kHeight, kBackground, kMarker);
    Rect picture;
    double error = 255;
    ASSERT_TRUE(waitUntil(
        [&] {
            const RgbImage shown = look();
            picture = layout->picture(shown);
            const double byWidth = static_cast<double>(kHeight) * picture.width / kWidth;
            if (picture.empty() || std::abs(byWidth - picture.height) > 1.5)
                return false;
            error = meanAbsoluteError(shown.crop(picture), expected);
            return error < kSameBound;
        },
        20s))
        << "picture " << describe(picture) << ", error " << error;
    if (const char* dir = std::getenv("HV_E2E_SCREENSHOT_DIR")) {
        const std::optional<Rect> frame = viewerDisplay->frameRect(window);
        ASSERT_TRUE(frame);
        EXPECT_TRUE(viewerDisplay->grab(*frame).save(std::string(dir) + "/gnome_viewer.png"));
    }

    // A click on the marker's middle lands there on the host; then typed text reaches the probe.
    const int x = client.x + picture.x + picture.width * 3 / 8;
    const int y = client.y + picture.y + picture.height * 3 / 8;
    ASSERT_TRUE(xdotool(viewerDisplayName, "mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"));
    ASSERT_TRUE(waitUntil([&] { return !session->probeLines("release ").empty(); }, 10s)) << session->probeOutput();
    {
        std::istringstream fields(session->probeLines("press ").back().substr(6));
        int hostX = 0;
        int hostY = 0;
        fields >> hostX >> hostY;
        // Scaled down about 3 times, a viewer pixel spans 2 to 3 of the host's.
        EXPECT_NEAR(hostX, kWidth * 3 / 8, 4);
        EXPECT_NEAR(hostY, kHeight * 3 / 8, 4);
    }
    ASSERT_TRUE(xdotool(viewerDisplayName, "type --delay 30 'Hello, GNOME!'"));
    ASSERT_TRUE(xdotool(viewerDisplayName, "key Return"));
    ASSERT_TRUE(waitUntil([&] { return !session->probeLines("line ").empty(); }, 10s)) << session->probeOutput();
    EXPECT_EQ(session->probeLines("line ").back(), "line " + hvtest::hexOf("Hello, GNOME!"));

    // The compositor ends: the host says so in one line and ends with status 1.
    session->kill("compositor");
    ASSERT_TRUE(waitUntil([&] { return !host.running(); }, 15s)) << "the host outlived its session";
    EXPECT_EQ(host.stop(), 1);
    const std::string said = readText((folder / "host.log").string());
    EXPECT_NE(said.find("Hostara: lost the connection to the GNOME session"), std::string::npos) << said;
}
