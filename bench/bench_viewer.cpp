// The viewer's cost per picture at 1280 x 720, 16 bits a pixel (1,843,200 bytes), next to
// memcpy of the same bytes: the chunk messages of one picture handed to the communication
// controller as its receive step does (reassembly, run-length decoding, the difference applied,
// the picture installed into the view) and the view painted at once, shown at its own size as
// usual. Cases: a whole picture of a desktop; a difference that changes all of it (another
// desktop); a difference that changes a 320 x 240 area (text typed into a window); and the
// paint alone of the whole view. After the runs a table gives each as a ratio to memcpy's time
// (the median with repetitions) and the small difference as a part of the full one.
#include "Vistelle/VistelleDlg.h"
#include "Vistelle/VistelleTemplates.h"
#include "common/app/Startup.h"
#include "common/picture/FrameDifference.h"
#include "common/picture/ImagePayload.h"
#include "platform/ui/Application.h"
#include "platform/ui/Resources.h"
#include "tests/support/TestPictures.h"

#include "bench/support/CollectingReporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;
constexpr std::size_t BYTES = std::size_t(WIDTH) * HEIGHT * 2;
constexpr std::uint32_t WINDOW = 0x10;
constexpr std::uint32_t TOKEN = 0x80000001;

using Message = std::vector<std::uint8_t>;

// The viewer's windows with a 1280 x 720 view, its target a 1280 x 720 window and one request
// out (no connection: requests go nowhere, which costs nothing here).
struct Viewer {
    Viewer()
    {
        directory = std::filesystem::temp_directory_path() / ("vistelle-bench-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(directory);
        hv::programDirectory = directory.string();
        plat::SetResources(&hv::vistelle::vistelleResources());
        main = std::make_unique<hv::vistelle::CVistelleDlg>();
        main->Create(hv::vistelle::IDD_VISTELLE_DIALOG);
        main->MoveWindow(0, 0, WIDTH + 100, HEIGHT + 300);
        plat::RECT place;
        view().GetWindowRect(&place);
        main->controlPanel.ScreenToClient(&place);
        view().MoveWindow(place.left, place.top, WIDTH, HEIGHT);
        plat::PumpMessagesFor(200);
        com().target.handle = WINDOW;
        com().target.rect = plat::RECT{0, 0, WIDTH, HEIGHT};
        com().requestImage(0, com().target);
    }
    ~Viewer()
    {
        main.reset();
        plat::SetResources(nullptr);
        std::filesystem::remove_all(directory);
    }

    hv::vistelle::CComDlg& com() { return main->controlPanel.controllerDialog; }
    hv::vistelle::CDispImage& view() { return main->controlPanel.view; }

    // One picture in, painted, and the message loop's turn that follows it in the program.
    void receive(const std::vector<Message>& messages)
    {
        for (const Message& m : messages)
            com().onImageReply(m.data(), m.size());
        view().UpdateWindow();
        QCoreApplication::processEvents();
    }

    std::filesystem::path directory;
    std::unique_ptr<hv::vistelle::CVistelleDlg> main;
};

// The picture messages a host sends for `payload` (a picture or a difference), coded.
std::vector<Message> pictureMessages(const std::vector<std::uint16_t>& payload, std::uint32_t token)
{
    hv::MessageHeader reply{};
    reply.signature = hv::MESSAGE_SIGNATURE;
    reply.headerSize = hv::HEADER_SIZE;
    reply.command = hv::CMD_IMAGE;
    reply.hwnd = WINDOW;
    reply.bitmap.bmWidth = WIDTH;
    reply.bitmap.bmHeight = HEIGHT;
    reply.bitmap.bmWidthBytes = WIDTH * 2;
    reply.bitmap.bmPlanes = 1;
    reply.bitmap.bmBitsPixel = 16;
    reply.frameToken = token;
    std::vector<std::uint8_t> code(BYTES);
    const hv::EncodedPicture encoded = hv::encodePicture(testpics::bytesOf(payload), BYTES, 16, code.data());
    reply.compressed = encoded.compressed;
    std::vector<Message> messages;
    Message buffer(hv::MAX_PICTURE_MESSAGE_SIZE);
    hv::sendPictureMessages(reply, code.data(), encoded.size, buffer.data(), [&](const void* m, std::uint32_t n) {
        messages.emplace_back(static_cast<const std::uint8_t*>(m), static_cast<const std::uint8_t*>(m) + n);
    });
    return messages;
}

std::vector<std::uint16_t> differenceOf(const std::vector<std::uint16_t>& a, const std::vector<std::uint16_t>& b)
{
    std::vector<std::uint16_t> d(a.size());
    hv::formDifference(a.data(), b.data(), d.data(), BYTES);
    return d;
}

struct Scene {
    std::vector<std::uint16_t> desktop = testpics::desktopPicture(WIDTH, HEIGHT, 1);
    std::vector<std::uint16_t> otherDesktop = testpics::desktopPicture(WIDTH, HEIGHT, 5);
    std::vector<std::uint16_t> typed = testpics::typedInto(desktop, WIDTH, HEIGHT, 500, 300, 320, 240, 2);
    std::vector<Message> whole = pictureMessages(desktop, 0);
    std::vector<Message> fullChange = pictureMessages(differenceOf(desktop, otherDesktop), TOKEN);
    std::vector<Message> smallChange = pictureMessages(differenceOf(desktop, typed), TOKEN);
};

Scene* scene = nullptr;
Viewer* viewer = nullptr;

bool shows(const std::vector<std::uint16_t>& picture)
{
    return viewer->com().pictures.picture().bytes.size() == BYTES &&
           std::memcmp(viewer->com().pictures.picture().bytes.data(), picture.data(), BYTES) == 0;
}

std::size_t messageBytes(const std::vector<Message>& messages)
{
    std::size_t n = 0;
    for (const Message& m : messages)
        n += m.size();
    return n;
}

void BM_Memcpy(benchmark::State& state)
{
    std::vector<std::uint16_t> out(BYTES / 2);
    for (auto _ : state) {
        std::memcpy(out.data(), scene->desktop.data(), BYTES);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * BYTES);
}

void BM_WholePicture(benchmark::State& state)
{
    for (auto _ : state)
        viewer->receive(scene->whole);
    if (!shows(scene->desktop))
        state.SkipWithError("the picture shown is not the one sent");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * BYTES);
    state.counters["message_bytes"] = double(messageBytes(scene->whole));
}

// The same difference again and again flips the picture between two frames; every pass does
// the same work.
void differenceRuns(benchmark::State& state, const std::vector<Message>& difference,
                    const std::vector<std::uint16_t>& other)
{
    viewer->receive(scene->whole);
    for (auto _ : state)
        viewer->receive(difference);
    if (!shows(state.iterations() % 2 ? other : scene->desktop))
        state.SkipWithError("the picture shown is not the one sent");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * BYTES);
    state.counters["message_bytes"] = double(messageBytes(difference));
}

void BM_FullDifference(benchmark::State& state)
{
    differenceRuns(state, scene->fullChange, scene->otherDesktop);
}

void BM_SmallDifference(benchmark::State& state)
{
    differenceRuns(state, scene->smallChange, scene->typed);
}

void BM_PaintWholeView(benchmark::State& state)
{
    viewer->receive(scene->whole);
    for (auto _ : state) {
        viewer->view().Invalidate(plat::FALSE);
        viewer->view().UpdateWindow();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * BYTES);
}

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_WholePicture);
BENCHMARK(BM_FullDifference);
BENCHMARK(BM_SmallDifference);
BENCHMARK(BM_PaintWholeView);

// The collecting reporter that also keeps each run's processor time: on a machine shared with
// other work the processor time of this thread is the steadier figure.
class ViewerReporter : public hvbench::CollectingReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        CollectingReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!run.error_occurred && (single || median))
                cpuSeconds[run.run_name.function_name] =
                    run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }
    std::map<std::string, double> cpuSeconds;
};

void printRatios(const ViewerReporter& reporter)
{
    const hvbench::RunFigures* base = reporter.find("BM_Memcpy");
    if (!base || base->secondsPerIteration <= 0) {
        std::printf("\nno memcpy result to compare with\n");
        return;
    }
    const auto cpu = [&](const std::string& name) {
        const auto it = reporter.cpuSeconds.find(name);
        return it == reporter.cpuSeconds.end() ? 0.0 : it->second;
    };
    const double baseCpu = cpu("BM_Memcpy");
    std::printf("\n%-28s %10s %10s %12s %12s\n", "per picture (1280 x 720)", "ms", "x memcpy", "cpu ms",
                "cpu x memcpy");
    for (const hvbench::RunFigures& f : reporter.all())
        std::printf("%-28s %10.3f %10.2f %12.3f %12.2f\n", f.function.substr(3).c_str(), f.secondsPerIteration * 1e3,
                    f.secondsPerIteration / base->secondsPerIteration, cpu(f.function) * 1e3,
                    baseCpu > 0 ? cpu(f.function) / baseCpu : 0.0);
    const hvbench::RunFigures* full = reporter.find("BM_FullDifference");
    const hvbench::RunFigures* small = reporter.find("BM_SmallDifference");
    if (full && small && full->secondsPerIteration > 0 && cpu("BM_FullDifference") > 0)
        std::printf("\n320 x 240 difference / full difference: %.2f (cpu %.2f)\n",
                    small->secondsPerIteration / full->secondsPerIteration,
                    cpu("BM_SmallDifference") / cpu("BM_FullDifference"));
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    plat::ApplicationScope application(argc, argv);
    Scene pictures;
    scene = &pictures;
    {
        Viewer windows;
        viewer = &windows;
        ViewerReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        printRatios(reporter);
        viewer = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
