// Speed of the picture codec on 1280 x 720 pictures at 16 bits a pixel (1,843,200 bytes), next to
// memcpy of the same number of bytes: run-length encoding and decoding, forming a difference (in
// place, as the host does, and into a separate buffer) and applying one, each on a desktop-like
// picture and on noise. The run-length code is measured with each kernel the processor has
// (AVX-512, AVX2, scalar), the differences with the chosen (AVX2 where present) and the scalar
// kernels. Bytes per second count the picture's bytes (for decoding, the bytes decoded). After the
// runs a table gives each result as a ratio to memcpy's bytes per second (the median when run
// with repetitions).
#include "common/picture/FrameDifference.h"
#include "common/picture/RunLengthCode.h"
#include "tests/support/TestPictures.h"

#include "bench/support/CollectingReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;
constexpr std::size_t WORDS = std::size_t(WIDTH) * HEIGHT;
constexpr std::size_t BYTES = WORDS * 2;

struct Scene {
    std::vector<std::uint16_t> picture;   // the frame coded and decoded
    std::vector<std::uint16_t> next;      // the frame after it, for differences
    std::vector<std::uint16_t> code;      // picture's run-length code
};

Scene makeScene(std::vector<std::uint16_t> picture, std::vector<std::uint16_t> next)
{
    Scene scene{std::move(picture), std::move(next), std::vector<std::uint16_t>(WORDS)};
    scene.code.resize(hv::encodeRunsWith(hv::Kernel::Scalar, scene.picture.data(), WORDS, scene.code.data()));
    return scene;
}

const Scene& desktop()
{
    static const Scene scene = [] {
        auto first = testpics::desktopPicture(WIDTH, HEIGHT, 1);
        auto second = testpics::typedInto(first, WIDTH, HEIGHT, 300, 200, 400, 60, 2);
        return makeScene(std::move(first), std::move(second));
    }();
    return scene;
}

const Scene& noise()
{
    static const Scene scene = makeScene(testpics::noisePicture(WIDTH, HEIGHT, 1),
                                         testpics::noisePicture(WIDTH, HEIGHT, 2));
    return scene;
}

const Scene& sceneFor(int which)
{
    return which == 0 ? desktop() : noise();
}

hv::Kernel kernelFor(int which)
{
    return which == 0 ? hv::activeKernel() : hv::Kernel::Scalar;
}

// The run-length benchmarks' kernel argument: 0 scalar, 1 AVX2, 2 AVX-512.
hv::Kernel codecKernelFor(int which)
{
    return which == 2 ? hv::Kernel::Avx512 : which == 1 ? hv::Kernel::Avx2 : hv::Kernel::Scalar;
}

const char* codecKernelName(int which)
{
    return which == 2 ? "AVX-512" : which == 1 ? "AVX2" : "scalar";
}

void BM_Memcpy(benchmark::State& state)
{
    const Scene& scene = desktop();
    std::vector<std::uint16_t> out(WORDS);
    for (auto _ : state) {
        std::memcpy(out.data(), scene.picture.data(), BYTES);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * BYTES);
}

void BM_EncodeRuns(benchmark::State& state)
{
    const Scene& scene = sceneFor(int(state.range(0)));
    const hv::Kernel kernel = codecKernelFor(int(state.range(1)));
    std::vector<std::uint16_t> code(WORDS);
    std::size_t words = 0;
    for (auto _ : state) {
        words = hv::encodeRunsWith(kernel, scene.picture.data(), WORDS, code.data());
        benchmark::DoNotOptimize(words);
        benchmark::ClobberMemory();
    }
    if (words != scene.code.size() || !std::equal(scene.code.begin(), scene.code.end(), code.begin()))
        state.SkipWithError("code differs from the scalar kernel's");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * BYTES);
    state.counters["code_bytes"] = double(words * 2);
}

void BM_DecodeRuns(benchmark::State& state)
{
    const Scene& scene = sceneFor(int(state.range(0)));
    const hv::Kernel kernel = codecKernelFor(int(state.range(1)));
    std::vector<std::uint16_t> out(WORDS);
    hv::DecodeResult result{};
    for (auto _ : state) {
        result = hv::decodeRunsWith(kernel, scene.code.data(), scene.code.size(), out.data(), WORDS);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    if (result.wordsWritten != WORDS || result.overrun || out != scene.picture)
        state.SkipWithError("decoded picture differs");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * BYTES);
}

// The host's way: the difference replaces the previous picture in its own buffer (the new
// picture's buffer then becomes the previous one). Forming it again and again flips the buffer
// between the previous picture and the difference; every pass does the same work.
void BM_FormDifferenceInPlace(benchmark::State& state)
{
    const Scene& scene = sceneFor(int(state.range(0)));
    const hv::Kernel kernel = kernelFor(int(state.range(1)));
    std::vector<std::uint16_t> previous = scene.picture;
    for (auto _ : state) {
        const bool same =
            hv::formDifferenceWith(kernel, previous.data(), scene.next.data(), previous.data(), BYTES);
        benchmark::DoNotOptimize(same);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * BYTES);
}

// Into a third buffer, for comparison: one more stream of memory traffic.
void BM_FormDifferenceSeparate(benchmark::State& state)
{
    const Scene& scene = sceneFor(int(state.range(0)));
    const hv::Kernel kernel = kernelFor(int(state.range(1)));
    std::vector<std::uint16_t> difference(WORDS);
    for (auto _ : state) {
        const bool same = hv::formDifferenceWith(kernel, scene.picture.data(), scene.next.data(),
                                                 difference.data(), BYTES);
        benchmark::DoNotOptimize(same);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * BYTES);
}

// Applying the same difference again and again flips the picture between the two frames; every
// pass does the same work.
void BM_ApplyDifference(benchmark::State& state)
{
    const Scene& scene = sceneFor(int(state.range(0)));
    const hv::Kernel kernel = kernelFor(int(state.range(1)));
    std::vector<std::uint16_t> difference(WORDS);
    hv::formDifferenceWith(hv::Kernel::Scalar, scene.picture.data(), scene.next.data(), difference.data(),
                           BYTES);
    std::vector<std::uint16_t> picture = scene.picture;
    for (auto _ : state) {
        hv::applyDifferenceWith(kernel, picture.data(), difference.data(), BYTES);
        benchmark::DoNotOptimize(picture.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * BYTES);
}

// Arguments: picture (0 desktop, 1 noise), kernel (0 chosen at run time, 1 scalar).
void pictureAndKernelArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"noise", "scalar"});
    for (int kernel : {0, 1})
        for (int picture : {0, 1})
            b->Args({picture, kernel});
}

// Arguments: picture (0 desktop, 1 noise), kernel (2 AVX-512, 1 AVX2, 0 scalar), for each kernel
// the processor has. Decoding has no AVX-512 kernel of its own.
void codecArgs(benchmark::internal::Benchmark* b, int widest)
{
    b->ArgNames({"noise", "kernel"});
    for (int kernel = widest; kernel >= 0; --kernel) {
        if ((kernel == 2 && !hv::cpuHasAvx512()) || (kernel == 1 && !hv::cpuHasAvx2()))
            continue;
        for (int picture : {0, 1})
            b->Args({picture, kernel});
    }
}

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_EncodeRuns)->Apply([](benchmark::internal::Benchmark* b) { codecArgs(b, 2); });
BENCHMARK(BM_DecodeRuns)->Apply([](benchmark::internal::Benchmark* b) { codecArgs(b, 1); });
BENCHMARK(BM_FormDifferenceInPlace)->Apply(pictureAndKernelArgs);
BENCHMARK(BM_FormDifferenceSeparate)->Apply(pictureAndKernelArgs);
BENCHMARK(BM_ApplyDifference)->Apply(pictureAndKernelArgs);

// "BM_EncodeRuns" with "noise:1/kernel:2" reads "EncodeRuns noise, AVX-512", and
// "BM_ApplyDifference" with "noise:0/scalar:0" "ApplyDifference desktop, AVX2".
std::string readableName(const std::string& function, const std::string& args)
{
    std::string name = function.rfind("BM_", 0) == 0 ? function.substr(3) : function;
    if (args.empty())
        return name;
    name += args.find("noise:1") != std::string::npos ? " noise" : " desktop";
    const std::size_t kernelArg = args.find("kernel:");
    if (kernelArg != std::string::npos)
        return name + ", " + codecKernelName(std::stoi(args.substr(kernelArg + 7)));
    const bool scalar = args.find("scalar:1") != std::string::npos;
    name += scalar || hv::activeKernel() == hv::Kernel::Scalar ? ", scalar" : ", AVX2";
    return name;
}

// The ratio of each benchmark's bytes per second to memcpy's.
void printRatios(const hvbench::CollectingReporter& reporter)
{
    const hvbench::RunFigures* base = reporter.find("BM_Memcpy");
    if (!base || base->bytesPerSecond <= 0) {
        std::printf("\nno memcpy result to compare with\n");
        return;
    }
    const hv::Kernel codec = hv::runLengthKernel();
    std::printf("\nkernels chosen at run time: %s for the run-length code, %s for differences\n",
                codecKernelName(codec == hv::Kernel::Avx512 ? 2 : codec == hv::Kernel::Avx2 ? 1 : 0),
                hv::activeKernel() == hv::Kernel::Avx2 ? "AVX2" : "scalar");
    std::printf("%-40s %10s %10s\n", "benchmark", "GB/s", "/ memcpy");
    for (const hvbench::RunFigures& f : reporter.all()) {
        if (f.bytesPerSecond <= 0)
            continue;
        std::printf("%-40s %10.2f %10.2f\n", readableName(f.function, f.args).c_str(), f.bytesPerSecond / 1e9,
                    f.bytesPerSecond / base->bytesPerSecond);
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    desktop();   // build the pictures before any timing
    noise();
    hvbench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
