// The clipboard shared by the two real programs on their two virtual displays: text copied by
// another program on one display (xclip) can be pasted on the other (xclip again), either
// way, whatever its script or size; the host offers the viewer's text only while the viewer
// is connected, and leaves alone what another program copied since.
#include "tests/e2e/E2eSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

#if defined(HV_E2E_HOSTARA) && defined(HV_E2E_VISTELLE) && defined(HV_E2E_HOST_STATE) && defined(HV_E2E_VIEWER_STATE)
constexpr char kHostProgram[] = HV_E2E_HOSTARA;
constexpr char kViewerProgram[] = HV_E2E_VISTELLE;
constexpr char kHostState[] = HV_E2E_HOST_STATE;
constexpr char kViewerState[] = HV_E2E_VIEWER_STATE;
#else
constexpr char kHostProgram[] = "";
constexpr char kViewerProgram[] = "";
constexpr char kHostState[] = "";
constexpr char kViewerState[] = "";
#endif

// How long a copied text may take to be pasteable on the other display: well above what it
// takes (a 2 MB text included), for machines that are busy.
constexpr auto kArrival = 10s;

// About 2 MB of numbered lines mixing one-, two-, three- and four-byte characters, so that
// the pieces it travels in (on the wire, in the selections' increments) end inside
// characters, and a piece lost, doubled or swapped shows.
std::string largeText()
{
    std::string text;
    for (int line = 0; text.size() < 2'000'000; ++line)
        text += "line " + std::to_string(line) + ": caf\u00e9 \u30c7\u30fc\u30bf \U0001F600 end\n";
    return text;
}

struct Case {
    const char* name;
    std::string text;
};

// The texts copied, in this order; the empty one follows a non-empty one, so that it is a
// change of the clipboard (each side leaves out a text equal to the last one exchanged, and
// a connection starts with the empty text as the last one).
std::vector<Case> copiedTexts()
{
    return {
        {"ascii", "Hello, clipboard! <tab>\t\"quotes\" & 'apostrophes'\n"},
        {"japanese", "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8\u3001\u30b3\u30d4\u30fc\u3057\u307e\u3057\u305f\u3002"},
        {"emoji", "\U0001F600\U0001F44D\U0001F3FD \U0001F1EF\U0001F1F5 \u2764\uFE0F"},
        {"2 MB", largeText()},
        {"empty", ""},
    };
}

class SharedClipboard : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(*kHostProgram && *kViewerProgram) << "the programs were not built";
        hostDisplayName = sessionDisplay("HV_E2E_HOST_DISPLAY", kHostState);
        viewerDisplayName = sessionDisplay("HV_E2E_VIEWER_DISPLAY", kViewerState);
        ASSERT_FALSE(hostDisplayName.empty()) << "no host display: the fixture e2e_host_display_start runs first";
        ASSERT_FALSE(viewerDisplayName.empty()) << "no viewer display: the fixture e2e_viewer_display_start runs first";
        hostDisplay = std::make_unique<XDisplay>(hostDisplayName);
        viewerDisplay = std::make_unique<XDisplay>(viewerDisplayName);
        ASSERT_TRUE(hostDisplay->opened()) << hostDisplayName;
        ASSERT_TRUE(viewerDisplay->opened()) << viewerDisplayName;

        // The programs' own copies; the clipboard is shared by default.
        ASSERT_TRUE(programs.make("hv-e2e-clipboard", kHostProgram, kViewerProgram));
        folder = programs.folder();
        port = freeLoopbackPort();
        ASSERT_GT(port, 0);
        std::ofstream(folder / "host" / "Hostara.ini") << "[SYSTEM]\nLISTENPORT=" << port << "\nLOCALONLY=1\nBCON=0\n";
        // Neither display starts with an owner left by an earlier test.
        clearClipboard(hostDisplayName);
        clearClipboard(viewerDisplayName);
    }

    void TearDown() override
    {
        for (std::unique_ptr<Process>* copier : {&hostCopier, &viewerCopier})
            if (*copier)
                (*copier)->stop();
        viewer.stop();
        host.stop();
        for (const fs::path& log : {folder / "host.log", folder / "viewer.log"}) {
            const std::string text = readText(log.string());
            EXPECT_FALSE(sanitizerSpoke(text)) << log << ":\n" << text;
        }
        if (HasFailure())
            std::fprintf(stderr, "host said:\n%s\nviewer said:\n%s\n", readText((folder / "host.log").string()).c_str(),
                         readText((folder / "viewer.log").string()).c_str());
    }

    std::map<std::string, std::string> environmentFor(const std::string& display)
    {
        return {{"DISPLAY", display}, {"QT_QPA_PLATFORM", ""}, {"XDG_RUNTIME_DIR", (folder / "runtime").string()}};
    }

    // The host unattended with its traces, then the viewer connected to it, until the viewer
    // shows the desktop: by then each has the other's offer of the clipboard.
    void connect()
    {
        ASSERT_TRUE(host.start((folder / "host" / "Hostara").string(), {"--unattended", "-S500"},
                               environmentFor(hostDisplayName), (folder / "host.log").string()));
        ASSERT_TRUE(waitUntil([&] { return listeningOn(port) || !host.running(); }, 20s) && host.running())
            << "the host does not listen on " << port;
        ASSERT_TRUE(viewer.start((folder / "viewer" / "Vistelle").string(), {"-S500", "127.0.0.1:" + std::to_string(port)},
                                 environmentFor(viewerDisplayName), (folder / "viewer.log").string()));
        ASSERT_NO_FATAL_FAILURE(awaitPicture());
    }

    void awaitPicture()
    {
        ASSERT_TRUE(waitUntil(
            [&] {
                const RgbImage image = lookAtViewer();
                layout = ViewerLayout::find(image);
                return layout && !layout->picture(image).empty();
            },
            20s))
            << "the viewer never showed the desktop";
    }

    RgbImage lookAtViewer()
    {
        if (!viewer.running())
            return {};
        for (xcb_window_t w : viewerDisplay->windowsOfProcess(viewer.pid()))
            if (const std::optional<Rect> r = viewerDisplay->clientRect(w); r && viewerDisplay->viewable(w)) {
                viewerClient = *r;
                return viewerDisplay->grab(*r);
            }
        return {};
    }

    // The viewer's connect toggle: it disconnects, or connects again.
    void clickToggle()
    {
        const Rect& t = layout->toggle;
        ASSERT_TRUE(xdotool(viewerDisplayName, "mousemove " + std::to_string(viewerClient.x + t.x + t.width / 2) + " " +
                                                   std::to_string(viewerClient.y + t.y + t.height / 2) + " click 1"));
    }

    // Another program (xclip, in the foreground) copies text on a display and stays its owner
    // until another program takes the clipboard, as the next copier does (the one it replaces
    // is ended after that: a copier that simply went would leave the clipboard to nobody).
    void copyOn(XDisplay& display, std::unique_ptr<Process>& copier, const std::string& text)
    {
        const fs::path file = folder / ("copied-" + std::to_string(++copies) + ".txt");
        std::ofstream(file, std::ios::binary) << text;
        const xcb_window_t before = display.selectionOwner("CLIPBOARD");
        auto next = std::make_unique<Process>();
        ASSERT_TRUE(next->start("/bin/sh", {"-c", "exec xclip -quiet -selection clipboard -i " + file.string()},
                                {{"DISPLAY", display.name()}}, (folder / "xclip.log").string()));
        // Not by pasting: a copier serving a large text in pieces answers one paste at a time.
        ASSERT_TRUE(waitUntil(
            [&] {
                const xcb_window_t owner = display.selectionOwner("CLIPBOARD");
                return owner != XCB_NONE && owner != before;
            },
            5s))
            << "xclip did not take the clipboard of " << display.name();
        if (copier)
            copier->stop();
        copier = std::move(next);
    }

    // What a paste on the display gives; nullopt when nobody owns the clipboard there (or the
    // owner does not answer).
    static std::optional<std::string> pasted(const std::string& display)
    {
        int status = -1;
        std::string text = runOn(display, "timeout 10 xclip -selection clipboard -o", &status);
        if (status != 0)
            return std::nullopt;
        return text;
    }

    // Whatever owns the clipboard on the display is replaced by an xclip that ends at once.
    static void clearClipboard(const std::string& display)
    {
        runOn(display, "xclip -quiet -selection clipboard -i </dev/null >/dev/null & p=$!; sleep 0.2; kill $p; wait");
    }

    // Whether the host's end of a connection on its port is still open (established, or
    // closed by the viewer only), from the kernel's table.
    bool hostHoldsConnection() const
    {
        const std::vector<TcpSocket> sockets = tcpSockets();
        return std::any_of(sockets.begin(), sockets.end(),
                           [&](const TcpSocket& s) { return s.port == port && (s.state == "01" || s.state == "08"); });
    }

    static std::size_t count(const std::string& text, const std::string& what)
    {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    std::string hostLog() { return readText((folder / "host.log").string()); }
    std::string viewerLog() { return readText((folder / "viewer.log").string()); }

    std::string hostDisplayName;
    std::string viewerDisplayName;
    std::unique_ptr<XDisplay> hostDisplay;
    std::unique_ptr<XDisplay> viewerDisplay;
    ProgramCopies programs;
    fs::path folder;
    int port = 0;
    Process host;
    Process viewer;
    std::unique_ptr<Process> hostCopier;
    std::unique_ptr<Process> viewerCopier;
    int copies = 0;
    std::optional<ViewerLayout> layout;
    Rect viewerClient;
};

} // namespace

TEST_F(SharedClipboard, TextCopiedOnTheHostsDisplayIsPastedOnTheViewers)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    for (const Case& c : copiedTexts()) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(copyOn(*hostDisplay, hostCopier, c.text));
        std::optional<std::string> seen;
        EXPECT_TRUE(waitUntil([&] { return (seen = pasted(viewerDisplayName)) == c.text; }, kArrival))
            << "the viewer's display pastes " << (seen ? std::to_string(seen->size()) + " bytes" : "nothing")
            << ", not the " << c.text.size() << " copied";
    }
    // Not sent back: the host's copier still owns its clipboard, and the host took nothing.
    EXPECT_TRUE(hostCopier->running());
    EXPECT_EQ(pasted(hostDisplayName), copiedTexts().back().text);
    EXPECT_EQ(count(hostLog(), "CLIPBOARD TAKEN"), 0u) << hostLog();
    EXPECT_EQ(count(viewerLog(), "CLIPBOARD TAKEN"), copiedTexts().size()) << viewerLog();
}

TEST_F(SharedClipboard, TextCopiedOnTheViewersDisplayIsPastedOnTheHosts)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    for (const Case& c : copiedTexts()) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(copyOn(*viewerDisplay, viewerCopier, c.text));
        std::optional<std::string> seen;
        EXPECT_TRUE(waitUntil([&] { return (seen = pasted(hostDisplayName)) == c.text; }, kArrival))
            << "the host's display pastes " << (seen ? std::to_string(seen->size()) + " bytes" : "nothing")
            << ", not the " << c.text.size() << " copied";
    }
    EXPECT_TRUE(viewerCopier->running());
    EXPECT_EQ(pasted(viewerDisplayName), copiedTexts().back().text);
    EXPECT_EQ(count(viewerLog(), "CLIPBOARD TAKEN"), 0u) << viewerLog();
    EXPECT_EQ(count(hostLog(), "CLIPBOARD TAKEN"), copiedTexts().size()) << hostLog();
}

TEST_F(SharedClipboard, TheHostOffersTheViewersTextOnlyWhileTheViewerIsConnected)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    ASSERT_NO_FATAL_FAILURE(copyOn(*viewerDisplay, viewerCopier, "from the viewer"));
    ASSERT_TRUE(waitUntil([&] { return pasted(hostDisplayName) == "from the viewer"; }, kArrival));

    // The viewer disconnects: nobody owns the host's clipboard any more.
    ASSERT_NO_FATAL_FAILURE(clickToggle());
    EXPECT_TRUE(waitUntil([&] { return !pasted(hostDisplayName); }, kArrival))
        << "the host's display still pastes \"" << pasted(hostDisplayName).value_or("") << "\"";

    // Connected again, the viewer's next text is offered; then another program on the host's
    // display copies. The viewer going now leaves that program's text where it is.
    ASSERT_NO_FATAL_FAILURE(clickToggle());
    ASSERT_NO_FATAL_FAILURE(awaitPicture());
    ASSERT_NO_FATAL_FAILURE(copyOn(*viewerDisplay, viewerCopier, "from the viewer, again"));
    ASSERT_TRUE(waitUntil([&] { return pasted(hostDisplayName) == "from the viewer, again"; }, kArrival));
    ASSERT_NO_FATAL_FAILURE(copyOn(*hostDisplay, hostCopier, "from the host"));
    ASSERT_TRUE(waitUntil([&] { return pasted(viewerDisplayName) == "from the host"; }, kArrival));
    ASSERT_NO_FATAL_FAILURE(clickToggle());
    EXPECT_TRUE(waitUntil([&] { return !hostHoldsConnection(); }, kArrival)) << "the host still holds the connection";
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(pasted(hostDisplayName), "from the host");
    EXPECT_TRUE(hostCopier->running());
}
