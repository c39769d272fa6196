// Speed of capture from an X display, next to memcpy of the same bytes in the same run:
//   - the whole 1920 x 1080 root as the desktop's source context reads it (MIT-SHM);
//   - a 640 x 480 window (its frame's own pixmap, through Composite);
//   - the host's whole desktop step: captureDesktop half-toned into a 1920 x 1080 16-bit
//     surface.
// It needs a display: start one with scripts/xsession.sh start (DISPLAY=:N). After the runs
// a table gives each time as a ratio to the memcpy of the same number of bytes.
#include "Hostara/WindowCapture.h"
#include "platform/desktop/DesktopBackend.h"
#include "platform/desktop/WindowPlacement.h"
#include "platform/desktop/WindowQueries.h"
#include "platform/gdi/CImage.h"

#include <QGuiApplication>

#include "bench/support/CollectingReporter.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 480;
const char16_t* const kWindowTitle = u"hv-bench-window";

plat::HWND benchWindow = nullptr;
plat::RECT rootRect{};

std::size_t bytesOf(const plat::RECT& r)
{
    return static_cast<std::size_t>(r.right - r.left) * (r.bottom - r.top) * 4;
}

void memcpyOf(benchmark::State& state, std::size_t bytes)
{
    std::vector<std::uint8_t> in(bytes, 0x5A);
    std::vector<std::uint8_t> out(bytes);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), bytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// One capture: a source context's pixels, read from the display.
void captureOf(benchmark::State& state, plat::HWND hwnd)
{
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::unique_ptr<plat::PixelSource> source = plat::desk::desktop().windowPixels(hwnd);
        plat::PixelView view;
        if (!source || !source->pixels(view)) {
            state.SkipWithError("capture failed");
            return;
        }
        bytes = static_cast<std::size_t>(view.stride) * view.height;
        benchmark::DoNotOptimize(view.bits);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_MemcpyRootBytes(benchmark::State& state) { memcpyOf(state, bytesOf(rootRect)); }
void BM_CaptureRoot(benchmark::State& state) { captureOf(state, plat::desk::GetDesktopWindow()); }
void BM_MemcpyWindowBytes(benchmark::State& state) { memcpyOf(state, std::size_t(kWindowWidth) * kWindowHeight * 4); }
void BM_CaptureWindow(benchmark::State& state) { captureOf(state, benchWindow); }

void BM_HostCaptureDesktop16(benchmark::State& state)
{
    plat::CImage surface;
    surface.Create(rootRect.right - rootRect.left, rootRect.bottom - rootRect.top, 16);
    for (auto _ : state) {
        plat::RECT captured;
        hv::hostara::captureDesktop(surface, captured);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_MemcpyRootBytes)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CaptureRoot)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MemcpyWindowBytes)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CaptureWindow)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HostCaptureDesktop16)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Each capture's time as a ratio to the memcpy of the same bytes.
void printRatios(const hvbench::CollectingReporter& reporter)
{
    const struct {
        const char* label;
        const char* name;
        const char* base;
    } rows[] = {
        {"root 1920x1080 capture", "BM_CaptureRoot", "BM_MemcpyRootBytes"},
        {"window 640x480 capture", "BM_CaptureWindow", "BM_MemcpyWindowBytes"},
        {"captureDesktop into 16-bit surface", "BM_HostCaptureDesktop16", "BM_MemcpyRootBytes"},
    };
    std::printf("\n%-38s %10s %12s %10s\n", "capture", "ms", "memcpy ms", "x memcpy");
    for (const auto& row : rows) {
        const hvbench::RunFigures* a = reporter.find(row.name);
        const hvbench::RunFigures* b = reporter.find(row.base);
        if (!a || !b || b->secondsPerIteration <= 0)
            continue;
        std::printf("%-38s %10.3f %12.3f %10.2f\n", row.label, a->secondsPerIteration * 1e3,
                    b->secondsPerIteration * 1e3, a->secondsPerIteration / b->secondsPerIteration);
    }
}

plat::HWND findWindow(const std::u16string& title)
{
    struct Search {
        std::u16string title;
        plat::HWND found = nullptr;
    } search{title};
    plat::desk::EnumWindows(
        [](plat::HWND hwnd, plat::LPARAM lParam) -> plat::BOOL {
            auto* s = reinterpret_cast<Search*>(lParam);
            char16_t text[256];
            const int n = plat::desk::GetWindowTextW(hwnd, text, 256);
            if (std::u16string(text, static_cast<std::size_t>(n)) == s->title) {
                s->found = hwnd;
                return plat::FALSE;
            }
            return plat::TRUE;
        },
        reinterpret_cast<plat::LPARAM>(&search));
    return search.found;
}

// A clock window of exactly 640 x 480 outside, for the window capture; returns its process.
pid_t startBenchWindow()
{
    const char* argv[] = {"xclock", "-title", "hv-bench-window", "-geometry", "640x480+1200+500", nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xclock", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return 0;
    for (int i = 0; i < 100 && !benchWindow; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        benchWindow = findWindow(kWindowTitle);
    }
    if (benchWindow)
        plat::desk::MoveWindow(benchWindow, 1200, 500, kWindowWidth, kWindowHeight, plat::TRUE);
    return pid;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);

    std::unique_ptr<plat::desk::DesktopBackend> display = plat::desk::OpenX11Desktop();
    if (!display) {
        std::fprintf(stderr, "bench_capture needs an X display: scripts/xsession.sh start, then DISPLAY=:N\n");
        return 1;
    }
    plat::desk::SetDesktopBackend(std::move(display));
    plat::desk::GetWindowRect(plat::desk::GetDesktopWindow(), &rootRect);
    const pid_t clock = startBenchWindow();
    plat::RECT windowRect{};
    if (!benchWindow || !plat::desk::GetWindowRect(benchWindow, &windowRect)) {
        std::fprintf(stderr, "bench_capture: the 640 x 480 window did not appear\n");
    } else {
        std::printf("root %ldx%ld, window %ldx%ld\n", long(rootRect.right - rootRect.left), long(rootRect.bottom - rootRect.top),
                    long(windowRect.right - windowRect.left), long(windowRect.bottom - windowRect.top));
    }

    hvbench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter);
    benchmark::Shutdown();

    plat::desk::SetDesktopBackend(nullptr);
    if (clock > 0) {
        kill(clock, SIGTERM);
        waitpid(clock, nullptr, 0);
    }
    return 0;
}
