// Speed of the drawing room on the host's and the viewer's picture paths, next to memcpy of
// one 1920 x 1080 32-bit frame (8,294,400 bytes):
//   - half-tone StretchBlt of a 1920 x 1080 source context onto a 1280 x 720 16-bit surface
//     (the host's usual capture), the same at 32 bits, and onto a 1920 x 1080 16-bit surface
//     (conversion only);
//   - the same two with Qt's smooth scaling and format conversion, the alternative measured;
//   - the half-tone scaler alone, 1920 x 1080 onto 1280 x 720 at 16 and 32 bits, with each
//     kernel this processor runs (the portable and SSE2 ones are the scaler as it was);
//   - the host's whole step (StretchBlt, then GetBitmapBits of the 16-bit picture);
//   - the viewer's paint: a 1280 x 720 16-bit picture half-toned onto a 1600 x 900 32-bit
//     paint buffer.
// After the runs a table gives each time as a ratio to memcpy's (the median with
// repetitions), and the PSNR of both scalers against an exact area average.
#include "platform/gdi/AreaAverageScaler.h"
#include "platform/gdi/Bitmap.h"
#include "platform/gdi/CImage.h"
#include "platform/gdi/QtSurface.h"
#include "platform/gdi/StretchBlt.h"
#include "tests/platform/GdiTestSupport.h"

#include <QGuiApplication>
#include <QImage>

#include "bench/support/CollectingReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int SRC_W = 1920;
constexpr int SRC_H = 1080;
constexpr std::size_t FRAME_BYTES = std::size_t(SRC_W) * SRC_H * 4;

const gditest::BgrxPicture& frame()
{
    static const gditest::BgrxPicture picture = gditest::texturedPicture(SRC_W, SRC_H, 11);
    return picture;
}

QImage frameAsQImage()
{
    // The same bytes, seen by Qt as RGB32 (its X byte is ignored by the scaler).
    return QImage(frame().bytes.data(), SRC_W, SRC_H, SRC_W * 4, QImage::Format_RGB32);
}

void BM_Memcpy(benchmark::State& state)
{
    std::vector<std::uint8_t> out(FRAME_BYTES);
    for (auto _ : state) {
        std::memcpy(out.data(), frame().bytes.data(), FRAME_BYTES);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// Our StretchBlt from a 1920 x 1080 source context onto a surface of w x h at bpp bits.
void BM_StretchBlt(benchmark::State& state)
{
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    const int bpp = int(state.range(2));
    plat::CImage image;
    image.Create(w, h, bpp);
    plat::HDC src = gditest::sourceContextOf(frame());
    plat::HDC dst = image.GetDC();
    plat::SetStretchBltMode(dst, plat::HALFTONE);
    for (auto _ : state) {
        if (!plat::StretchBlt(dst, 0, 0, w, h, src, 0, 0, SRC_W, SRC_H, plat::SRCCOPY | plat::CAPTUREBLT))
            state.SkipWithError("StretchBlt failed");
        benchmark::ClobberMemory();
    }
    image.ReleaseDC();
    plat::ReleaseDC(nullptr, src);
}

// The half-tone scaler alone with one kernel, 1920 x 1080 onto a 1280 x 720 plane at bpp bits.
void BM_HalftoneKernel(benchmark::State& state)
{
    const auto kernel = static_cast<plat::ScalerKernel>(state.range(0));
    const int bpp = int(state.range(1));
    if (!plat::scalerKernelAvailable(kernel)) {
        state.SkipWithError("not on this processor");
        return;
    }
    QImage image(1280, 720, bpp == 16 ? QImage::Format_RGB555 : QImage::Format_RGB32);
    plat::PixelPlane plane;
    plat::planeOfImage(image, plane);
    const plat::BgrxPixels source{frame().bytes.data(), SRC_W, SRC_H, SRC_W * 4};
    for (auto _ : state) {
        plat::scaleAreaAverage(source, {0, 0, SRC_W, SRC_H}, plane, {0, 0, 1280, 720}, kernel);
        benchmark::ClobberMemory();
    }
}

// Qt's smooth scaling (skipped at the same size) and conversion to RGB555.
void BM_QtSmoothScale(benchmark::State& state)
{
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    const QImage source = frameAsQImage();
    for (auto _ : state) {
        QImage scaled = (w == SRC_W && h == SRC_H)
            ? source.convertToFormat(QImage::Format_RGB555)
            : source.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB555);
        benchmark::DoNotOptimize(scaled.constBits());
    }
}

// The host's step for one 1280 x 720 16-bit picture: scale from the capture, read out.
void BM_HostCaptureStep(benchmark::State& state)
{
    plat::CImage image;
    image.Create(1280, 720, 16);
    std::vector<std::uint8_t> bits(std::size_t(1280) * 720 * 2);
    plat::HDC src = gditest::sourceContextOf(frame());
    for (auto _ : state) {
        plat::HDC dst = image.GetDC();
        plat::SetStretchBltMode(dst, plat::HALFTONE);
        plat::StretchBlt(dst, 0, 0, 1280, 720, src, 0, 0, SRC_W, SRC_H, plat::SRCCOPY | plat::CAPTUREBLT);
        image.ReleaseDC();
        plat::GetBitmapBits(image, plat::LONG(bits.size()), bits.data());
        benchmark::DoNotOptimize(bits.data());
    }
    plat::ReleaseDC(nullptr, src);
}

// The viewer's paint: its 1280 x 720 16-bit picture onto a 1600 x 900 paint buffer.
void BM_ViewerPaint(benchmark::State& state)
{
    plat::CImage picture;
    picture.Create(1280, 720, 16);
    {
        plat::HDC src = gditest::sourceContextOf(frame());
        plat::HDC dst = picture.GetDC();
        plat::SetStretchBltMode(dst, plat::HALFTONE);
        plat::StretchBlt(dst, 0, 0, 1280, 720, src, 0, 0, SRC_W, SRC_H, plat::SRCCOPY);
        picture.ReleaseDC();
        plat::ReleaseDC(nullptr, src);
    }
    QImage canvas(1600, 900, QImage::Format_RGB32);
    plat::HDC paint = plat::CreateImageDC(&canvas);
    plat::SetStretchBltMode(paint, plat::HALFTONE);
    for (auto _ : state) {
        plat::HDC from = picture.GetDC();
        plat::StretchBlt(paint, 0, 0, 1600, 900, from, 0, 0, 1280, 720, plat::SRCCOPY);
        picture.ReleaseDC();
        benchmark::ClobberMemory();
    }
    plat::DeleteDC(paint);
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchBlt)->Args({1280, 720, 16})->Args({1280, 720, 32})->Args({1920, 1080, 16})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalftoneKernel)
    ->ArgsProduct({{int(plat::ScalerKernel::Portable), int(plat::ScalerKernel::Sse2), int(plat::ScalerKernel::Avx2),
                    int(plat::ScalerKernel::Avx512)},
                   {16, 32}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtSmoothScale)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostCaptureStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerPaint)->Unit(benchmark::kMillisecond);

std::string readableName(const std::string& function, const std::string& args)
{
    std::string name = function.rfind("BM_", 0) == 0 ? function.substr(3) : function;
    if (function == "BM_HalftoneKernel") {
        static const char* const kernels[] = {"portable", "SSE2", "AVX2", "AVX-512"};
        const int kernel = std::atoi(args.c_str());
        return name + " " + (kernel >= 0 && kernel < 4 ? kernels[kernel] : "?") + " 1920x1080 -> 1280x720" +
               (args.size() > 3 && args.compare(args.size() - 3, 3, "/32") == 0 ? " 32-bit" : " 16-bit");
    }
    if (args.rfind("1280/720", 0) == 0)
        name += " 1920x1080 -> 1280x720";
    else if (args.rfind("1920/1080", 0) == 0)
        name += " 1920x1080 -> 1920x1080";
    if (!args.empty())   // a third argument is the depth; without it the picture is 16-bit
        name += args.size() > 3 && args.compare(args.size() - 3, 3, "/32") == 0 ? " 32-bit" : " 16-bit";
    return name;
}

// Each benchmark's time as a ratio to memcpy's.
void printRatios(const hvbench::CollectingReporter& reporter)
{
    const hvbench::RunFigures* base = reporter.find("BM_Memcpy");
    if (!base || base->secondsPerIteration <= 0) {
        std::printf("\nno memcpy result to compare with\n");
        return;
    }
    std::printf("\n%-52s %10s %10s\n", "benchmark", "ms", "x memcpy");
    for (const hvbench::RunFigures& f : reporter.all()) {
        std::printf("%-52s %10.3f %10.2f\n", readableName(f.function, f.args).c_str(), f.secondsPerIteration * 1e3,
                    f.secondsPerIteration / base->secondsPerIteration);
    }
}

// PSNR of our half-tone and of Qt's smooth scaling against the exact area average, for the
// host's 1920 x 1080 -> 1280 x 720 reduction.
void printQuality()
{
    const gditest::BgrxPicture reference = gditest::areaAverageReference(frame(), 1280, 720);

    plat::CImage image;
    image.Create(1280, 720, 32);
    plat::HDC src = gditest::sourceContextOf(frame());
    plat::HDC dst = image.GetDC();
    plat::SetStretchBltMode(dst, plat::HALFTONE);
    plat::StretchBlt(dst, 0, 0, 1280, 720, src, 0, 0, SRC_W, SRC_H, plat::SRCCOPY);
    image.ReleaseDC();
    plat::ReleaseDC(nullptr, src);
    gditest::BgrxPicture ours(1280, 720);
    plat::GetBitmapBits(image, plat::LONG(ours.bytes.size()), ours.bytes.data());

    const QImage scaled = frameAsQImage().scaled(1280, 720, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGB32);
    gditest::BgrxPicture qt(1280, 720);
    for (int y = 0; y < 720; ++y)
        std::memcpy(qt.at(0, y), scaled.constScanLine(y), 1280 * 4);

    const auto a = gditest::compare(ours, reference);
    const auto b = gditest::compare(qt, reference);
    std::printf("\nagainst an exact area average, 1920x1080 -> 1280x720:\n");
    std::printf("  StretchBlt half-tone   PSNR %6.1f dB, largest error %d\n", a.psnr, a.maxError);
    std::printf("  Qt smooth scaling      PSNR %6.1f dB, largest error %d\n", b.psnr, b.maxError);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    frame();   // build the picture before any timing
    hvbench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter);
    printQuality();
    benchmark::Shutdown();
    return 0;
}
