// Speed of the host's answer to an image request on the simulated desktop, next to memcpy of
// one 1920 x 1080 16-bit frame (4,147,200 bytes). The window shown is a desktop-like picture
// of 1920 x 1080; the answers, each with its chunks queued and taken out of the send ring:
//   - a whole picture at 16 bits, at the window's size and scaled to 1280 x 720;
//   - a difference after a few lines of text changed (the window alternates between two
//     frames, so every answer is a real difference);
//   - a follow-up for a window that did not change: captured and compared, and answered from
//     the display's change tracking without a capture.
// After the runs a table gives each time as a ratio to memcpy's (the median of repetitions).
#include "Hostara/FrameEncoder.h"
#include "common/wire/MessageRing.h"
#include "platform/desktop/SimDesktop.h"
#include "tests/Hostara/HostTestSupport.h"
#include "tests/support/TestPictures.h"

#include <QGuiApplication>

#include "bench/support/CollectingReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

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
    hv::HostPreviousPicture previous;
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    for (auto _ : state) {
        hv::answerImageRequest(previous, s.request(width, height, 0), &s.ring);
        s.drain();
    }
}

void BM_DifferencePicture(benchmark::State& state)
{
    Scene& s = scene();
    hv::HostPreviousPicture previous;
    hv::answerImageRequest(previous, s.request(W, H, 0), &s.ring);
    s.drain();
    int frame = 0;
    for (auto _ : state) {
        frame ^= 1;
        s.show(frame);
        hv::answerImageRequest(previous, s.request(W, H, 0x80000001), &s.ring);
        s.drain();
    }
    s.show(0);
}

// A follow-up for a window that did not change; range(0) 1: answered from change tracking.
void BM_UnchangedWindow(benchmark::State& state)
{
    Scene& s = scene();
    hv::HostPreviousPicture previous;
    hv::answerImageRequest(previous, s.request(W, H, 0), &s.ring);
    s.drain();
    const auto choice = state.range(0) ? hv::CaptureChoice::OnlyIfChanged : hv::CaptureChoice::Always;
    for (auto _ : state) {
        hv::answerImageRequest(previous, s.request(W, H, 0x80000001), &s.ring, choice);
        s.drain();
    }
}

BENCHMARK(BM_MemcpyFrame16)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_WholePicture)->Args({W, H})->Args({1280, 720})->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DifferencePicture)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_UnchangedWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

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
    hvbench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter);
    benchmark::Shutdown();
    plat::desk::SetDesktopBackend(nullptr);
    return 0;
}
