// Speed of the host's answer to an image request on the simulated desktop, next to memcpy of
// one 1920 x 1080 16-bit frame (4,147,200 bytes). The window shown is a desktop-like picture
// of 1920 x 1080; the answers, each with its chunks queued and taken out of the send ring:
//   - a whole picture at 16 bits, at the window's size and scaled to 1280 x 720;
//   - a difference after a few lines of text changed (the window alternates between two
//     frames, so every answer is a real difference);
//   - a follow-up for a window that did not change: captured and compared, and answered from
//     the display's change tracking without a capture.
// After the runs a table gives each time as a ratio to memcpy's (the median of repetitions).
//
// With an X display (DISPLAY; start one with scripts/xsession.sh start --clients none), the
// host's answer on it: the desktop of 1920 x 1080 asked for at 1280 x 720 and 16 bits, each
// request a follow-up after a change, timed from taking the request from the receive ring to
// having queued its last chunk, split into capture, scaling, difference, run-length code and
// queuing (medians over the requests), with the picture size T, for three changes:
//   - the whole desktop (a window of ours over all of it shows two pictures in turn);
//   - a terminal printing lines (a terminal of 80 x 24 at the bottom of its output, so that
//     every line scrolls it);
//   - one 640 x 480 area (of the window of ours);
// and the last two again with the desktop captured whole for every answer, as before the host
// followed changes. Ratios are to a memcpy of one captured frame (1920 x 1080 x 4 bytes) in
// the same run.
#include "Hostara/FrameEncoder.h"
#include "common/wire/MessageRing.h"
#include "platform/desktop/SimDesktop.h"
#include "platform/desktop/WindowChanges.h"
#include "platform/desktop/WindowQueries.h"
#include "tests/Hostara/HostTestSupport.h"
#include "tests/support/TestPictures.h"

#include <QGuiApplication>

#include "bench/support/CollectingReporter.h"

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int W = 1920;
constexpr int H = 1080;
constexpr std::size_t FRAME16_BYTES = std::size_t(W) * H * 2;

// The window's two looks as the sim desktop holds them (B, G, R, X).
std::vector<std::uint32_t> bgrxOf(const std::vector<std::uint16_t>& words)
{
    std::vector<std::uint32_t> pixels(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::uint32_t r = (words[i] >> 10) & 31, g = (words[i] >> 5) & 31, b = words[i] & 31;
        pixels[i] = (b << 3) | (g << 3) << 8 | (r << 3) << 16;
    }
    return pixels;
}

struct Scene {
    plat::desk::SimDesktop* sim = nullptr;
    plat::HWND window = nullptr;
    std::vector<std::uint32_t> frames[2];
    hv::MessageRing ring;
    std::unique_ptr<std::uint8_t[]> slot = std::make_unique<std::uint8_t[]>(hv::MessageRing::SLOT_SIZE);

    void drain()
    {
        while (ring.take(slot.get()))
            benchmark::DoNotOptimize(slot.get());
    }
    hv::MessageHeader request(int width, int height, std::uint32_t token) const
    {
        return hosttest::imageRequest(window, width, height, 16, token, plat::RECT{0, 0, W, H});
    }
    void show(int frame)
    {
        sim->window(window)->pixels = frames[frame];
        sim->touch(window);
    }
};

Scene& scene()
{
    static Scene* s = [] {
        auto* made = new Scene;
        auto sim = std::make_unique<plat::desk::SimDesktop>();
        made->sim = sim.get();
        sim->setMonitors({plat::RECT{0, 0, W, H}});
        sim->setWorkArea(plat::RECT{0, 0, W, H});
        const std::vector<std::uint16_t> desktop = testpics::desktopPicture(W, H, 5);
        made->frames[0] = bgrxOf(desktop);
        made->frames[1] = bgrxOf(testpics::typedInto(desktop, W, H, 300, 400, 600, 120));
        plat::desk::SimWindow w;
        w.title = u"bench";
        w.rect = plat::RECT{0, 0, W, H};
        w.pixels = made->frames[0];
        made->window = sim->addWindow(w);
        plat::desk::SetDesktopBackend(std::move(sim));
        return made;
    }();
    return *s;
}

void BM_MemcpyFrame16(benchmark::State& state)
{
    std::vector<std::uint8_t> in(FRAME16_BYTES, 7), out(FRAME16_BYTES);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), FRAME16_BYTES);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// Token 0: captured, coded and queued whole every time.
void BM_WholePicture(benchmark::State& state)
{
    Scene& s = scene();
    hv::hostara::FrameEncoder encoder;
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    for (auto _ : state) {
        encoder.answer(s.request(width, height, 0), &s.ring);
        s.drain();
    }
}

void BM_DifferencePicture(benchmark::State& state)
{
    Scene& s = scene();
    hv::hostara::FrameEncoder encoder;
    encoder.answer(s.request(W, H, 0), &s.ring);
    s.drain();
    int frame = 0;
    for (auto _ : state) {
        frame ^= 1;
        s.show(frame);
        encoder.answer(s.request(W, H, 0x80000001), &s.ring);
        s.drain();
    }
    s.show(0);
}

// A follow-up for a window that did not change; range(0) 1: answered from change tracking.
void BM_UnchangedWindow(benchmark::State& state)
{
    Scene& s = scene();
    hv::hostara::FrameEncoder encoder;
    encoder.answer(s.request(W, H, 0), &s.ring);
    s.drain();
    const auto choice = state.range(0) ? hv::hostara::CaptureChoice::OnlyIfChanged : hv::hostara::CaptureChoice::Always;
    for (auto _ : state) {
        encoder.answer(s.request(W, H, 0x80000001), &s.ring, choice);
        s.drain();
    }
}

BENCHMARK(BM_MemcpyFrame16)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_WholePicture)->Args({W, H})->Args({1280, 720})->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DifferencePicture)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_UnchangedWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// ---- The host's answer on an X display ----

constexpr std::size_t FRAME32_BYTES = std::size_t(W) * H * 4;

void BM_MemcpyFrame32(benchmark::State& state)
{
    std::vector<std::uint8_t> in(FRAME32_BYTES, 7), out(FRAME32_BYTES);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), FRAME32_BYTES);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyFrame32)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A client of its own on the display that changes what the screen shows: a window over all
// of it, into which it puts pictures.
class Painter {
public:
    bool open()
    {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_))
            return false;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        if (screen->root_depth != 24 || screen->width_in_pixels != W || screen->height_in_pixels != H)
            return false;
        window_ = xcb_generate_id(c_);
        const std::uint32_t values[] = {screen->black_pixel, 1};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, W, H, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        gc_ = xcb_generate_id(c_);
        xcb_create_gc(c_, gc_, window_, 0, nullptr);
        // Rows per request: what one request may carry, with room for its header.
        rowsPerPut_ = std::max<std::uint32_t>(1, (xcb_get_maximum_request_length(c_) * 4 - 64) / (W * 4));
        return true;
    }
    ~Painter()
    {
        if (c_)
            xcb_disconnect(c_);
    }

    void show(bool shown)
    {
        if (shown)
            xcb_map_window(c_, window_);
        else
            xcb_unmap_window(c_, window_);
        sync();
    }

    // The area (x, y, w, h) of a 1920 x 1080 frame of B, G, R, X pixels, at its place.
    void put(const std::vector<std::uint32_t>& frame, int x, int y, int w, int h)
    {
        std::vector<std::uint32_t> rows;
        for (int top = y; top < y + h; top += static_cast<int>(rowsPerPut_)) {
            const int count = std::min<int>(static_cast<int>(rowsPerPut_), y + h - top);
            rows.resize(static_cast<std::size_t>(w) * count);
            for (int r = 0; r < count; ++r)
                std::memcpy(rows.data() + static_cast<std::size_t>(r) * w, frame.data() + static_cast<std::size_t>(top + r) * W + x,
                            static_cast<std::size_t>(w) * 4);
            xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, static_cast<std::uint16_t>(w),
                          static_cast<std::uint16_t>(count), static_cast<std::int16_t>(x), static_cast<std::int16_t>(top), 0,
                          24, static_cast<std::uint32_t>(rows.size() * 4), reinterpret_cast<const std::uint8_t*>(rows.data()));
        }
        sync();
    }

    // Returns once the display has done everything asked of it so far: the damage it caused
    // has been reported to the host's connection before the host's next round trip.
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
    std::uint32_t rowsPerPut_ = 1;
};

// A terminal that prints each line written to its pipe.
class Terminal {
public:
    bool start()
    {
        path_ = "/tmp/hv-bench-host-" + std::to_string(getpid());
        unlink(path_.c_str());
        if (mkfifo(path_.c_str(), 0600) != 0)
            return false;
        const std::string command = "exec cat " + path_;
        const char* argv[] = {"xterm", "-geometry", "80x24+1200+500", "-title", "hv-bench-terminal", "-e", "sh", "-c",
                              command.c_str(), nullptr};
        if (posix_spawnp(&pid_, "xterm", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            return false;
        // The writing end opens once cat reads.
        for (int i = 0; i < 200 && fd_ < 0; ++i) {
            fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd_ < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return fd_ >= 0;
    }
    ~Terminal()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (!path_.empty())
            unlink(path_.c_str());
    }

    void print(int n)
    {
        char line[128];
        const int length = std::snprintf(line, sizeof line, "%05d  build step %d of 9999: compiling src/module_%03d.cpp ... ok\n",
                                         n, n, n % 997);
        if (::write(fd_, line, static_cast<std::size_t>(length)) != length)
            std::fprintf(stderr, "bench_host: the terminal took less than a line\n");
    }

private:
    std::string path_;
    pid_t pid_ = 0;
    int fd_ = -1;
};

struct XScene {
    std::unique_ptr<plat::desk::DesktopBackend> backend;   // held while another is active
    Painter painter;
    Terminal terminal;
    std::vector<std::uint32_t> frames[2];
    int printed = 0;
};
XScene* xscene = nullptr;

// Waits until the desktop has changed since before and then held still for quietMs (all
// within a second): a terminal draws its line in steps of its own.
void awaitDrawn(plat::desk::ChangeStamp before, int quietMs)
{
    const plat::HWND desktopWindow = plat::desk::GetDesktopWindow();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!plat::desk::WindowChangedSince(desktopWindow, before) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (plat::desk::ChangeStamp seen = plat::desk::GetDesktopChangeStamp(); std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(quietMs));
        if (!plat::desk::WindowChangedSince(desktopWindow, seen))
            return;
        seen = plat::desk::GetDesktopChangeStamp();
    }
}

// Per-request figures of one case, and their medians.
struct AnswerFigures {
    double total = 0, capture = 0, scale = 0, difference = 0, code = 0, queue = 0;
    double totalSize = 0, pixelsRead = 0;
    int requests = 0, partial = 0;
};
std::map<std::string, AnswerFigures> answerFigures;

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

enum class Change { WholeDesktop, TerminalLine, Area640x480 };

void BM_HostAnswer(benchmark::State& state, Change change, bool captureWhole, std::string label)
{
    XScene& x = *xscene;
    std::unique_ptr<plat::desk::DesktopBackend> previousBackend = plat::desk::SetDesktopBackend(std::move(x.backend));
    const plat::HWND desktopWindow = plat::desk::GetDesktopWindow();
    const int areaX = 400, areaY = 300;
    int step = 0;
    const auto makeChange = [&] {
        ++step;
        const plat::desk::ChangeStamp before = plat::desk::GetDesktopChangeStamp();
        switch (change) {
        case Change::WholeDesktop:
            x.painter.put(x.frames[step & 1], 0, 0, W, H);
            break;
        case Change::Area640x480:
            x.painter.put(x.frames[step & 1], areaX, areaY, 640, 480);
            break;
        case Change::TerminalLine:
            x.terminal.print(++x.printed);
            awaitDrawn(before, 15);
            break;
        }
    };

    // The scene: our window over the desktop, or the terminal alone, at the bottom of its output.
    x.painter.show(change != Change::TerminalLine);
    if (change == Change::TerminalLine) {
        const plat::desk::ChangeStamp before = plat::desk::GetDesktopChangeStamp();
        while (x.printed < 40)
            x.terminal.print(++x.printed);
        awaitDrawn(before, 100);
    } else {
        x.painter.put(x.frames[0], 0, 0, W, H);
    }

    hv::MessageRing receiveRing, sendRing;
    auto slot = std::make_unique<std::uint8_t[]>(hv::MessageRing::SLOT_SIZE);
    const auto drain = [&] {
        while (sendRing.take(slot.get()))
            benchmark::DoNotOptimize(slot.get());
    };
    hv::hostara::FrameEncoder encoder;
    const plat::RECT screen{0, 0, W, H};
    encoder.answer(hosttest::imageRequest(desktopWindow, 1280, 720, 16, 0, screen), &sendRing);
    drain();
    const hv::MessageHeader followUp = hosttest::imageRequest(desktopWindow, 1280, 720, 16, 0x80000001, screen);

    std::vector<double> total, capture, scale, difference, code, queue, sizes, reads;
    int partial = 0;
    for (auto _ : state) {
        makeChange();
        // Forgetting when the previous picture was captured makes the host capture the whole
        // desktop for the follow-up, as it did for every answer before it followed changes.
        if (captureWhole)
            encoder.forgetChanges();
        receiveRing.put(hv::HEADER_SIZE, &followUp);
        hv::hostara::AnswerProfile profile;
        encoder.setProfile(&profile);
        const auto start = std::chrono::steady_clock::now();
        receiveRing.take(slot.get());
        encoder.answer(hv::headerOf(slot.get()), &sendRing);
        encoder.setProfile(nullptr);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total.push_back(seconds);
        capture.push_back(profile.captureSeconds);
        scale.push_back(profile.scaleSeconds);
        difference.push_back(profile.differenceSeconds);
        code.push_back(profile.codeSeconds);
        queue.push_back(profile.queueSeconds);
        sizes.push_back(static_cast<double>(profile.totalSize));
        reads.push_back(static_cast<double>(profile.pixelsRead));
        partial += profile.partialAnswers;
        drain();
    }
    AnswerFigures& f = answerFigures[label];
    f = AnswerFigures{median(total), median(capture), median(scale), median(difference), median(code), median(queue),
                      median(sizes), median(reads), static_cast<int>(total.size()), partial};
    x.backend = plat::desk::SetDesktopBackend(std::move(previousBackend));
}

// Opens the display's scene; false (with a line saying why) when there is no display to use.
bool openXScene()
{
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_host: no DISPLAY, the answers on an X display are left out\n");
        return false;
    }
    auto scene = std::make_unique<XScene>();
    scene->backend = plat::desk::OpenX11Desktop();
    if (!scene->backend || !scene->painter.open()) {
        std::fprintf(stderr, "bench_host: the X display must be reachable and of 1920 x 1080 x 24\n");
        return false;
    }
    if (!scene->terminal.start()) {
        std::fprintf(stderr, "bench_host: the terminal did not start\n");
        return false;
    }
    scene->frames[0] = bgrxOf(testpics::desktopPicture(W, H, 5));
    scene->frames[1] = bgrxOf(testpics::desktopPicture(W, H, 6));
    xscene = scene.release();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));   // the terminal maps its window
    return true;
}

void registerXBenchmarks()
{
    const struct {
        const char* name;
        const char* label;
        Change change;
        bool captureWhole;
    } cases[] = {
        {"BM_HostAnswer/whole_desktop", "1 the whole desktop", Change::WholeDesktop, false},
        {"BM_HostAnswer/terminal_line", "2 a terminal printing", Change::TerminalLine, false},
        {"BM_HostAnswer/area_640x480", "3 one 640x480 area", Change::Area640x480, false},
        {"BM_HostAnswer/terminal_line_whole", "4 terminal, captured whole", Change::TerminalLine, true},
        {"BM_HostAnswer/area_640x480_whole", "5 640x480, captured whole", Change::Area640x480, true},
    };
    for (const auto& c : cases)
        benchmark::RegisterBenchmark(c.name, BM_HostAnswer, c.change, c.captureWhole, std::string(c.label))
            ->UseManualTime()
            ->Iterations(200)
            ->Unit(benchmark::kMillisecond);
}

void printAnswerTable(const hvbench::CollectingReporter& reporter)
{
    const hvbench::RunFigures* base = reporter.find("BM_MemcpyFrame32");
    if (answerFigures.empty() || !base || base->secondsPerIteration <= 0)
        return;
    const double memcpyMs = base->secondsPerIteration * 1e3;
    std::printf("\nhost answer, desktop 1920x1080 asked at 1280x720x16 (medians; memcpy of 1920x1080x4: %.3f ms)\n",
                memcpyMs);
    std::printf("%-28s %8s %9s %8s %8s %8s %8s %8s %10s %10s %8s\n", "change", "ms", "x memcpy", "capture", "scale",
                "diff", "code", "queue", "T bytes", "px read", "partial");
    for (const auto& [name, f] : answerFigures)
        std::printf("%-28s %8.3f %9.2f %8.3f %8.3f %8.3f %8.3f %8.3f %10.0f %10.0f %4d/%d\n", name.c_str(), f.total * 1e3,
                    f.total * 1e3 / memcpyMs, f.capture * 1e3, f.scale * 1e3, f.difference * 1e3, f.code * 1e3,
                    f.queue * 1e3, f.totalSize, f.pixelsRead, f.partial, f.requests);
}

void printRatios(const hvbench::CollectingReporter& reporter)
{
    const struct {
        const char* label;
        const char* name;
        const char* args;
    } rows[] = {
        {"whole picture 1920x1080 (1:1)", "BM_WholePicture", "1920/1080"},
        {"whole picture 1280x720 (scaled)", "BM_WholePicture", "1280/720"},
        {"difference 1920x1080", "BM_DifferencePicture", ""},
        {"unchanged, captured and compared", "BM_UnchangedWindow", "0"},
        {"unchanged, from change tracking", "BM_UnchangedWindow", "1"},
    };
    const hvbench::RunFigures* base = reporter.find("BM_MemcpyFrame16");
    if (!base || base->secondsPerIteration <= 0)
        return;
    std::printf("\n%-36s %10s %10s\n", "answer", "ms", "x memcpy");
    for (const auto& row : rows)
        if (const hvbench::RunFigures* f = reporter.find(row.name, row.args))
            std::printf("%-36s %10.3f %10.2f\n", row.label, f->secondsPerIteration * 1e3,
                        f->secondsPerIteration / base->secondsPerIteration);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    if (openXScene())
        registerXBenchmarks();
    hvbench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter);
    printAnswerTable(reporter);
    benchmark::Shutdown();
    plat::desk::SetDesktopBackend(nullptr);
    delete xscene;
    return 0;
}
