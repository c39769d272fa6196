// The two real programs end to end: Hostara shares a virtual display with openbox, two
// terminals and a clock; Vistelle runs on a second virtual display, connected over loopback,
// and is operated there with real pointer and key input. What the viewer shows is read from
// its display's pixels, what the host did from the host's display and the files it wrote.
#include "tests/e2e/E2eSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

#if defined(HV_E2E_HOSTARA) && defined(HV_E2E_VISTELLE)
constexpr char kHostProgram[] = HV_E2E_HOSTARA;
constexpr char kViewerProgram[] = HV_E2E_VISTELLE;
#else
constexpr char kHostProgram[] = "";
constexpr char kViewerProgram[] = "";
#endif
#if defined(HV_E2E_HOST_STATE) && defined(HV_E2E_VIEWER_STATE)
constexpr char kHostState[] = HV_E2E_HOST_STATE;
constexpr char kViewerState[] = HV_E2E_VIEWER_STATE;
#else
constexpr char kHostState[] = "";
constexpr char kViewerState[] = "";
#endif

// A picture that shows the right thing differs from the screen, shrunk to its size, by a few
// steps per channel (16-bit pixels, a different way of shrinking, the clock's hands); a
// picture of something else differs by tens of steps.
constexpr double kSameBound = 8.0;
constexpr double kDifferentBound = 16.0;

// Whether a picture has the proportions of a width x height window fitted to a view: one of
// its sides is the other one scaled, to within the rounding.
bool hasAspectOf(const Rect& picture, int width, int height)
{
    const double byWidth = static_cast<double>(height) * picture.width / width;
    const double byHeight = static_cast<double>(width) * picture.height / height;
    return std::abs(byWidth - picture.height) <= 1.5 || std::abs(byHeight - picture.width) <= 1.5;
}

struct Viewer {
    Process process;
    std::string log;
    xcb_window_t window = 0;
    Rect client;   // on the viewer's screen
    std::optional<ViewerLayout> layout;
};

class EndToEnd : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        hostDisplayName = sessionDisplay("HV_E2E_HOST_DISPLAY", kHostState);
        viewerDisplayName = sessionDisplay("HV_E2E_VIEWER_DISPLAY", kViewerState);
    }

    void SetUp() override
    {
        ASSERT_TRUE(*kHostProgram && *kViewerProgram) << "the programs were not built";
        ASSERT_FALSE(hostDisplayName.empty()) << "no host display: the fixture e2e_host_display_start runs first";
        ASSERT_FALSE(viewerDisplayName.empty()) << "no viewer display: the fixture e2e_viewer_display_start runs first";
        hostDisplay = std::make_unique<XDisplay>(hostDisplayName);
        viewerDisplay = std::make_unique<XDisplay>(viewerDisplayName);
        ASSERT_TRUE(hostDisplay->opened()) << hostDisplayName;
        ASSERT_TRUE(viewerDisplay->opened()) << viewerDisplayName;

        ASSERT_TRUE(copies.make("hv-e2e", kHostProgram, kViewerProgram));
        folder = copies.folder();
        port = freeLoopbackPort();
        ASSERT_GT(port, 0);
        writeHostIni(false);
    }

    void TearDown() override
    {
        xdotool(viewerDisplayName, "keyup Shift_L");
        for (Viewer* v : {&viewer, &second})
            v->process.stop();
        host.stop();
        // Built with the sanitizers, the programs report what they found in their logs.
        for (const std::string& log : {(folder / "host.log").string(), viewer.log, second.log}) {
            const std::string text = log.empty() ? std::string() : readText(log);
            EXPECT_FALSE(sanitizerSpoke(text)) << log << ":\n" << text;
        }
        if (HasFailure()) {
            std::fprintf(stderr, "host said:\n%s\nviewer said:\n%s\n", readText((folder / "host.log").string()).c_str(),
                         readText(viewer.log).c_str());
            if (const char* dir = std::getenv("HV_E2E_FAILURE_DIR"))
                viewerDisplay->grabScreen().save(std::string(dir) + "/" +
                                                 testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
        }
    }

    void writeHostIni(bool listenAtStart)
    {
        std::ofstream(folder / "host" / "Hostara.ini")
            << "[SYSTEM]\nLISTENPORT=" << port << "\nLOCALONLY=1\nBCON=" << (listenAtStart ? 1 : 0) << "\n";
    }

    std::map<std::string, std::string> environmentFor(const std::string& display)
    {
        return {{"DISPLAY", display}, {"QT_QPA_PLATFORM", ""}, {"XDG_RUNTIME_DIR", (folder / "runtime").string()}};
    }

    // The host unattended and in debug mode (its trace lines in host.log), listening at once.
    void startHost(const std::vector<std::string>& arguments = {"--unattended", "-S500"})
    {
        ASSERT_TRUE(host.start((folder / "host" / "Hostara").string(), arguments, environmentFor(hostDisplayName),
                               (folder / "host.log").string()));
        ASSERT_TRUE(waitUntil([&] { return listeningOn(port) || !host.running(); }, 20s) && host.running())
            << "the host does not listen on " << port << "; it said: " << readText((folder / "host.log").string());
    }

    // A viewer connected to the host at once, until its window is on the screen.
    void startViewer(Viewer& v, const std::string& name)
    {
        v.log = (folder / (name + ".log")).string();
        ASSERT_TRUE(v.process.start((folder / "viewer" / "Vistelle").string(),
                                    {"-S500", "127.0.0.1:" + std::to_string(port)}, environmentFor(viewerDisplayName),
                                    v.log));
        ASSERT_TRUE(waitUntil([&] { return findWindow(v); }, 20s)) << "no window; the viewer said: " << readText(v.log);
    }

    bool findWindow(Viewer& v)
    {
        if (!v.process.running())
            return false;
        int largest = 0;
        for (xcb_window_t w : viewerDisplay->windowsOfProcess(v.process.pid())) {
            const std::optional<Rect> r = viewerDisplay->clientRect(w);
            if (r && viewerDisplay->viewable(w) && r->width * r->height > largest) {
                largest = r->width * r->height;
                v.window = w;
                v.client = *r;
            }
        }
        return largest > 0;
    }

    RgbImage look(Viewer& v)
    {
        if (const std::optional<Rect> r = viewerDisplay->clientRect(v.window))
            v.client = *r;
        return viewerDisplay->grab(v.client);
    }

    // Until the viewer's state label is green ("ONLINE"); its controls are found then.
    void awaitOnline(Viewer& v)
    {
        ASSERT_TRUE(waitUntil(
            [&] {
                v.layout = ViewerLayout::find(look(v));
                return v.layout.has_value();
            },
            20s))
            << "the viewer's state never read ONLINE; it said: " << readText(v.log);
    }

    bool online(const RgbImage& image, const Viewer& v) const
    {
        return shareOfColour(image, kGreen, v.layout->state) > 0.5;
    }
    // White with text: the state label reads OFFLINE (it is empty only before any state).
    bool offline(const RgbImage& image, const ViewerLayout& layout) const
    {
        return shareOfColour(image, kWhite, layout.state) > 0.5 && darkPixels(image, layout.state) > 10;
    }
    bool frameRateGreen(const RgbImage& image, const Viewer& v) const
    {
        return shareOfColour(image, kGreen, v.layout->fps) > 0.5;
    }

    void click(Viewer& v, int x, int y, const char* buttons = "click 1")
    {
        ASSERT_TRUE(xdotool(viewerDisplayName, "mousemove " + std::to_string(v.client.x + x) + " " +
                                                   std::to_string(v.client.y + y) + " " + buttons));
    }
    void clickToggle(Viewer& v)
    {
        const Rect& t = v.layout->toggle;
        click(v, t.x + t.width / 2, t.y + t.height / 2);
    }

    // How far the viewer's picture is from the host's area, shrunk to the picture's size
    // (255 when there is no picture or its sides do not have the area's proportions).
    double pictureError(Viewer& v, const Rect& hostArea, Rect* where = nullptr)
    {
        const RgbImage image = look(v);
        const Rect picture = v.layout->picture(image);
        if (where)
            *where = picture;
        if (picture.empty() || !hasAspectOf(picture, hostArea.width, hostArea.height))
            return 255;
        return meanAbsoluteError(image.crop(picture), hostDisplay->grab(hostArea));
    }

    // Until the viewer shows the host's area; false (with the last error in *error) if not.
    bool awaitPictureOf(Viewer& v, const Rect& hostArea, double* error, std::chrono::milliseconds timeout = 20s)
    {
        Rect where;
        const bool shown = waitUntil([&] { return (*error = pictureError(v, hostArea, &where)) < kSameBound; }, timeout);
        if (!shown)
            std::fprintf(stderr, "picture at %s, error %.1f against %s\n", describe(where).c_str(), *error,
                         describe(hostArea).c_str());
        return shown;
    }

    // The host's windows as the viewer lists them: the desktop, then the managed windows,
    // topmost first.
    std::vector<std::string> hostRows()
    {
        std::vector<std::string> rows{"DESKTOP"};
        for (xcb_window_t w : hostDisplay->stackingTopFirst())
            if (const std::string title = hostDisplay->title(w); !title.empty())
                rows.push_back(title);
        return rows;
    }

    xcb_window_t hostWindow(const std::string& title)
    {
        for (xcb_window_t w : hostDisplay->stackingTopFirst())
            if (hostDisplay->title(w) == title)
                return w;
        return 0;
    }

    // Clicks the list's row of the host window with this title. The rows are found from the
    // first row while it is the selected one (the desktop, right after connecting).
    void chooseRow(Viewer& v, const std::vector<std::string>& rows, const Rect& firstRow, const std::string& title)
    {
        const auto at = std::find(rows.begin(), rows.end(), title);
        ASSERT_NE(at, rows.end()) << title << " is not on the host";
        const int index = static_cast<int>(at - rows.begin());
        click(v, firstRow.x + 20, firstRow.y + index * firstRow.height + firstRow.height / 2);
    }

    // Connected and showing the host's desktop: the list's first row, selected.
    Rect awaitDesktop(Viewer& v)
    {
        awaitOnline(v);
        double error = 255;
        EXPECT_TRUE(awaitPictureOf(v, hostDisplay->screen(), &error)) << "the desktop is not shown";
        const Rect first = v.layout->selectedRow(look(v));
        EXPECT_FALSE(first.empty()) << "no row of the window list is selected";
        return first;
    }

    static std::string hostDisplayName;
    static std::string viewerDisplayName;
    std::unique_ptr<XDisplay> hostDisplay;
    std::unique_ptr<XDisplay> viewerDisplay;
    ProgramCopies copies;
    fs::path folder;
    int port = 0;
    Process host;
    Viewer viewer;
    Viewer second;
};

std::string EndToEnd::hostDisplayName;
std::string EndToEnd::viewerDisplayName;

} // namespace

TEST_F(EndToEnd, TheViewerShowsTheHostsDesktopAtAnySize)
{
    ASSERT_NO_FATAL_FAILURE(startHost());
    ASSERT_NO_FATAL_FAILURE(startViewer(viewer, "viewer"));
    ASSERT_NO_FATAL_FAILURE(awaitOnline(viewer));
    double error = 255;
    ASSERT_TRUE(awaitPictureOf(viewer, hostDisplay->screen(), &error)) << "error " << error;
    EXPECT_NE(readText((folder / "host.log").string()).find("ACCEPT PeerAddress=127.0.0.1"), std::string::npos);

    // A larger window gets a larger picture of the same desktop.
    Rect before;
    pictureError(viewer, hostDisplay->screen(), &before);
    ASSERT_TRUE(xdotool(viewerDisplayName, "windowsize " + std::to_string(viewer.window) + " 1240 1000"));
    ASSERT_TRUE(waitUntil([&] { return look(viewer).width >= 1200; }, 10s));
    ASSERT_NO_FATAL_FAILURE(awaitOnline(viewer));   // the controls may have moved
    Rect after;
    ASSERT_TRUE(waitUntil(
        [&] {
            error = pictureError(viewer, hostDisplay->screen(), &after);
            return error < kSameBound && after.width > before.width + 300;
        },
        20s))
        << "picture " << describe(after) << " (was " << describe(before) << "), error " << error;

    if (const char* dir = std::getenv("HV_E2E_SCREENSHOT_DIR")) {
        std::this_thread::sleep_for(2500ms);   // the frame-rate field has counted a whole second
        const std::optional<Rect> frame = viewerDisplay->frameRect(viewer.window);
        ASSERT_TRUE(frame);
        EXPECT_TRUE(viewerDisplay->grab(*frame).save(std::string(dir) + "/e2e_viewer.png"));
    }
}

TEST_F(EndToEnd, ChoosingAListedTerminalShowsThatTerminal)
{
    // The two terminals start alike; one of another size makes a mix-up visible.
    const xcb_window_t term2 = hostWindow("hv-term-2");
    ASSERT_NE(term2, 0u);
    const std::optional<Rect> size1 = hostDisplay->frameRect(hostWindow("hv-term-1"));
    const std::optional<Rect> size2 = hostDisplay->frameRect(term2);
    ASSERT_TRUE(size1 && size2);
    if (size1->width == size2->width && size1->height == size2->height) {
        ASSERT_TRUE(xdotool(hostDisplayName, "windowsize --sync " + std::to_string(term2) + " 700 300"));
    }

    ASSERT_NO_FATAL_FAILURE(startHost());
    const std::vector<std::string> rows = hostRows();
    ASSERT_NO_FATAL_FAILURE(startViewer(viewer, "viewer"));
    const Rect firstRow = awaitDesktop(viewer);
    ASSERT_FALSE(HasFailure());

    for (const char* title : {"hv-term-1", "hv-term-2", "hv-term-1"}) {
        SCOPED_TRACE(title);
        ASSERT_NO_FATAL_FAILURE(chooseRow(viewer, rows, firstRow, title));
        const xcb_window_t chosen = hostWindow(title);
        double error = 255;
        Rect area;
        EXPECT_TRUE(waitUntil(
            [&] {
                area = hostDisplay->frameRect(chosen).value_or(Rect{});
                return (error = pictureError(viewer, area)) < kSameBound;
            },
            20s))
            << "the view does not show " << title << " at " << describe(area) << ": error " << error;
        // The other terminal does not look like it.
        const xcb_window_t other = hostWindow(std::string(title) == "hv-term-1" ? "hv-term-2" : "hv-term-1");
        EXPECT_GT(pictureError(viewer, hostDisplay->frameRect(other).value_or(Rect{})), kDifferentBound);
        // Its row is the one selected now.
        const Rect selected = viewer.layout->selectedRow(look(viewer));
        const auto index = std::find(rows.begin(), rows.end(), title) - rows.begin();
        EXPECT_NEAR(selected.y, firstRow.y + index * firstRow.height, 2);
    }
}

TEST_F(EndToEnd, AClickAndTypedKeysRunACommandInTheChosenTerminal)
{
    ASSERT_NO_FATAL_FAILURE(startHost());
    const std::vector<std::string> rows = hostRows();
    ASSERT_NO_FATAL_FAILURE(startViewer(viewer, "viewer"));
    const Rect firstRow = awaitDesktop(viewer);
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(chooseRow(viewer, rows, firstRow, "hv-term-1"));
    double error = 255;
    const xcb_window_t terminal = hostWindow("hv-term-1");
    ASSERT_TRUE(waitUntil([&] { return (error = pictureError(viewer, *hostDisplay->frameRect(terminal))) < kSameBound; },
                          20s))
        << "error " << error;

    // A click into the picture gives the view the keyboard (the frame-rate field turns
    // green) and the terminal the host's.
    Rect picture = viewer.layout->picture(look(viewer));
    click(viewer, picture.x + picture.width / 2, picture.y + picture.height / 2);
    EXPECT_TRUE(waitUntil([&] { return frameRateGreen(look(viewer), viewer); }, 5s));
    // Shift characters (>, _ and capitals) and Return, typed on the viewer's display.
    const std::string file = (folder / "Typed_E2E.txt").string();
    ASSERT_TRUE(xdotool(viewerDisplayName, "type --delay 40 'echo e2e-ok > " + file + "'"));
    ASSERT_TRUE(xdotool(viewerDisplayName, "key --delay 40 Return"));
    EXPECT_TRUE(waitUntil([&] { return readText(file) == "e2e-ok\n"; }, 15s))
        << "the file holds \"" << readText(file) << "\"";
}

TEST_F(EndToEnd, FocusLeavingTheViewReleasesTheKeysHeldOnTheHost)
{
    ASSERT_NO_FATAL_FAILURE(startHost());
    ASSERT_NO_FATAL_FAILURE(startViewer(viewer, "viewer"));
    awaitDesktop(viewer);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(hostDisplay->modifierKeysDown().empty());

    // Into an empty part of the desktop's picture, then Shift held down.
    const Rect picture = viewer.layout->picture(look(viewer));
    click(viewer, picture.x + picture.width * 9 / 10, picture.y + picture.height * 9 / 10);
    ASSERT_TRUE(waitUntil([&] { return frameRateGreen(look(viewer), viewer); }, 5s)) << "the view has no focus";
    ASSERT_TRUE(xdotool(viewerDisplayName, "keydown Shift_L"));
    ASSERT_TRUE(waitUntil([&] { return !hostDisplay->modifierKeysDown().empty(); }, 10s))
        << "Shift never went down on the host";

    // The keyboard goes to the window list (a click on the selected row changes nothing else).
    const Rect row = viewer.layout->selectedRow(look(viewer));
    click(viewer, row.x + 20, row.y + row.height / 2);
    EXPECT_TRUE(waitUntil([&] { return !frameRateGreen(look(viewer), viewer); }, 5s));
    std::vector<int> down;
    EXPECT_TRUE(waitUntil([&] { return (down = hostDisplay->modifierKeysDown()).empty(); }, 10s))
        << down.size() << " modifier keys stay down on the host, the first with code " << (down.empty() ? 0 : down[0]);
    ASSERT_TRUE(xdotool(viewerDisplayName, "keyup Shift_L"));
}

TEST_F(EndToEnd, ASecondViewerIsRefusedWhileTheFirstKeepsWorking)
{
    ASSERT_NO_FATAL_FAILURE(startHost());
    ASSERT_NO_FATAL_FAILURE(startViewer(viewer, "viewer"));
    awaitDesktop(viewer);
    ASSERT_FALSE(HasFailure());

    ASSERT_NO_FATAL_FAILURE(startViewer(second, "second"));
    ASSERT_TRUE(xdotool(viewerDisplayName, "windowmove --sync " + std::to_string(second.window) + " 1300 60"));
    ASSERT_TRUE(waitUntil([&] { return look(second).width > 0 && second.client.x >= 1300; }, 5s));
    // Its window is laid out as the first's: it reads OFFLINE with nothing in the list or the
    // view, and stays so; the host took one viewer only.
    const ViewerLayout& layout = *viewer.layout;
    const auto refused = [&] {
        const RgbImage image = look(second);
        return offline(image, layout) && layout.picture(image).empty() && layout.selectedRow(image).empty();
    };
    EXPECT_TRUE(waitUntil(refused, 15s)) << "the second viewer said: " << readText(second.log);
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(refused());
    std::string hostLog = readText((folder / "host.log").string());
    std::size_t accepts = 0;
    for (std::size_t at = hostLog.find("ACCEPT"); at != std::string::npos; at = hostLog.find("ACCEPT", at + 1))
        ++accepts;
    EXPECT_EQ(accepts, 1u) << hostLog;

    // The first still shows the desktop as it changes: a terminal moved far.
    const xcb_window_t moved = hostWindow("hv-term-2");
    const std::optional<Rect> place = hostDisplay->clientRect(moved);
    ASSERT_TRUE(place);
    const RgbImage screenBefore = hostDisplay->grabScreen();
    ASSERT_TRUE(xdotool(hostDisplayName, "windowmove --sync " + std::to_string(moved) + " 1000 600"));
    std::this_thread::sleep_for(500ms);
    const RgbImage screenAfter = hostDisplay->grabScreen();
    double error = 255;
    EXPECT_TRUE(online(look(viewer), viewer));
    EXPECT_TRUE(awaitPictureOf(viewer, hostDisplay->screen(), &error, 10s)) << "error " << error;
    Rect picture = viewer.layout->picture(look(viewer));
    // The change is one the comparison sees.
    const RgbImage shown = look(viewer).crop(picture);
    EXPECT_GT(meanAbsoluteError(shown, screenBefore) - meanAbsoluteError(shown, screenAfter), 2.0);
    xdotool(hostDisplayName, "windowmove --sync " + std::to_string(moved) + " " + std::to_string(place->x) + " " +
                                 std::to_string(place->y));
}

TEST_F(EndToEnd, TheViewerDisconnectsAndConnectsAgain)
{
    ASSERT_NO_FATAL_FAILURE(startHost());
    ASSERT_NO_FATAL_FAILURE(startViewer(viewer, "viewer"));
    awaitDesktop(viewer);
    ASSERT_FALSE(HasFailure());

    clickToggle(viewer);
    const auto disconnected = [&] {
        const RgbImage image = look(viewer);
        return offline(image, *viewer.layout) && viewer.layout->picture(image).empty() &&
               viewer.layout->selectedRow(image).empty();
    };
    ASSERT_TRUE(waitUntil(disconnected, 10s)) << "the viewer still looks connected";
    // A second later the frame rate reads 0 f/s and stays so.
    std::this_thread::sleep_for(2500ms);
    const RgbImage idle = look(viewer).crop(viewer.layout->fps);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(look(viewer).crop(viewer.layout->fps).rgb, idle.rgb);
    EXPECT_TRUE(host.running());

    clickToggle(viewer);
    double error = 255;
    EXPECT_TRUE(waitUntil([&] { return online(look(viewer), viewer); }, 15s));
    EXPECT_TRUE(awaitPictureOf(viewer, hostDisplay->screen(), &error)) << "error " << error;
    // Pictures are counted again: the frame rate no longer reads as it did offline.
    EXPECT_TRUE(waitUntil([&] { return look(viewer).crop(viewer.layout->fps).rgb != idle.rgb; }, 5s));
}

TEST_F(EndToEnd, TheViewerOutlivesAHostRestart)
{
    ASSERT_NO_FATAL_FAILURE(startHost());
    ASSERT_NO_FATAL_FAILURE(startViewer(viewer, "viewer"));
    awaitDesktop(viewer);
    ASSERT_FALSE(HasFailure());

    host.stop();
    const auto disconnected = [&] {
        const RgbImage image = look(viewer);
        return offline(image, *viewer.layout) && viewer.layout->picture(image).empty() &&
               viewer.layout->selectedRow(image).empty();
    };
    ASSERT_TRUE(waitUntil(disconnected, 10s)) << "the viewer still looks connected";
    EXPECT_TRUE(viewer.process.running());

    ASSERT_NO_FATAL_FAILURE(startHost());
    // The toggle popped up: one press connects again.
    clickToggle(viewer);
    double error = 255;
    EXPECT_TRUE(waitUntil([&] { return online(look(viewer), viewer); }, 15s));
    EXPECT_TRUE(awaitPictureOf(viewer, hostDisplay->screen(), &error)) << "error " << error;
}

TEST_F(EndToEnd, TheHostsLabelsFollowTheConnection)
{
    // The host with its window on the display it shares, listening from the start.
    writeHostIni(true);
    ASSERT_NO_FATAL_FAILURE(startHost({}));
    xcb_window_t window = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (xcb_window_t w : hostDisplay->windowsOfProcess(host.pid()))
                if (hostDisplay->viewable(w))
                    window = w;
            return window != 0;
        },
        20s));
    // Its state label is green ("ONLINE"): listening; the peer label below it is empty.
    Rect state, peer;
    const auto lookAtHost = [&] {
        const std::optional<Rect> r = hostDisplay->clientRect(window);
        return r ? hostDisplay->grab(*r) : RgbImage{};
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            const RgbImage image = lookAtHost();
            state = boxOfColour(image, kGreen, Rect{0, 0, image.width, image.height});
            return !state.empty();
        },
        10s))
        << "the host's state label never turned green";
    // The labels are 48 x 9 dialog units, the peer's 12 below the state's.
    const double sy = state.height / 9.0;
    peer = Rect{state.x, state.y + static_cast<int>(12 * sy + 0.5), state.width, state.height};
    RgbImage image = lookAtHost();
    EXPECT_GT(shareOfColour(image, kWhite, peer), 0.5);
    EXPECT_EQ(darkPixels(image, peer), 0) << "the peer label shows something before any viewer";

    // A viewer connects: the host's window goes out of the way (minimised).
    ASSERT_NO_FATAL_FAILURE(startViewer(viewer, "viewer"));
    ASSERT_NO_FATAL_FAILURE(awaitOnline(viewer));
    EXPECT_TRUE(waitUntil([&] { return !hostDisplay->viewable(window); }, 10s)) << "the host's window stayed up";
    ASSERT_TRUE(xdotool(hostDisplayName, "windowactivate --sync " + std::to_string(window)));
    // Green state, the viewer's address in the peer label.
    EXPECT_TRUE(waitUntil(
        [&] {
            image = lookAtHost();
            return shareOfColour(image, kGreen, state) > 0.5 && darkPixels(image, peer) > 10;
        },
        10s))
        << "state green " << shareOfColour(image, kGreen, state) << ", peer text " << darkPixels(image, peer);

    // The viewer leaves: OFFLINE (white with text) and no peer.
    clickToggle(viewer);
    EXPECT_TRUE(waitUntil(
        [&] {
            image = lookAtHost();
            return shareOfColour(image, kWhite, state) > 0.5 && darkPixels(image, state) > 10 &&
                   darkPixels(image, peer) == 0;
        },
        10s))
        << "state white " << shareOfColour(image, kWhite, state) << ", peer text " << darkPixels(image, peer);
    // Still listening: the viewer gets in again.
    clickToggle(viewer);
    EXPECT_TRUE(waitUntil([&] { return online(look(viewer), viewer); }, 15s));
}
