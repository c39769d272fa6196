// What a general-purpose compressor adds on top of the pictures' own code: for three sequences
// of 16-bit (5-5-5) pictures, each picture's difference to the one before
// (formDifference) is run-length coded (encodeRuns), and that code is compressed with lz4
// (default and high-compression level 9) and zstd (levels 1, 3 and 6), zstd both picture by
// picture and with one stream kept across pictures (each picture flushed, the stream started
// again every 60 pictures, a window of 8 MiB, more than one picture's code).
//
// Sequences, 60 differences each:
//   stripes   a 1920 x 1080 desktop, static but for a 640 x 480 area of coloured vertical
//             stripes 32 pixels wide moving sideways 3 pixels a picture
//   terminal  an 800 x 600 terminal of 8 x 16 character cells, glyphs drawn from an alphabet
//             of 60 small bitmaps, scrolling up one line (16 pixels) a picture
//   photo     a 1920 x 1080 picture of smooth gradients with a fixed grain, drifting slowly
//             so that every picture changes a scattering of pixels all over
//
// Each benchmark's bytes per second count the run-length code (the compressor's input, the
// decompressor's output); the counters give, per picture, the code's bytes, the compressed
// bytes and their ratio. A table of all follows the runs, with each sequence's share of pixels
// changed a picture and its picture and code bytes.
#include "common/picture/FrameDifference.h"
#include "common/picture/RunLengthCode.h"
#include "tests/support/TestPictures.h"

#include "bench/support/CollectingReporter.h"

#include <benchmark/benchmark.h>
#include <lz4.h>
#include <lz4hc.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int DIFFERENCES = 60;
constexpr int STREAM_RESTART = 60;   // pictures between fresh starts of a kept stream
constexpr int STREAM_WINDOW_LOG = 23;

using Picture = std::vector<std::uint16_t>;

struct Sequence {
    const char* name;
    int width = 0;
    int height = 0;
    std::vector<std::vector<std::uint8_t>> codes;   // each difference's run-length code
    std::size_t codeBytes = 0;                      // of all codes
    std::size_t largestCode = 0;
    double changed = 0;                             // share of words that differ, over all
};

// Picture after picture from make(index), differenced and run-length coded.
template <typename Make>
Sequence codeSequence(const char* name, int width, int height, Make make)
{
    Sequence sequence{name, width, height, {}, 0, 0, 0};
    std::size_t changedWords = 0;
    const std::size_t words = std::size_t(width) * height;
    Picture previous = make(0);
    Picture difference(words);
    std::vector<std::uint16_t> code(words);
    for (int i = 1; i <= DIFFERENCES; ++i) {
        Picture current = make(i);
        hv::formDifference(previous.data(), current.data(), difference.data(), words * 2);
        changedWords += words - std::size_t(std::count(difference.begin(), difference.end(), 0));
        const std::size_t codeWords = hv::encodeRuns(difference.data(), words, code.data());
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(code.data());
        sequence.codes.emplace_back(bytes, bytes + codeWords * 2);
        sequence.codeBytes += codeWords * 2;
        sequence.largestCode = std::max(sequence.largestCode, codeWords * 2);
        previous = std::move(current);
    }
    sequence.changed = double(changedWords) / (double(words) * DIFFERENCES);
    return sequence;
}

const std::array<std::uint16_t, 7> STRIPE_COLOURS{
    testpics::rgb555(26, 8, 8),  testpics::rgb555(8, 20, 8),   testpics::rgb555(8, 12, 26), testpics::rgb555(28, 24, 8),
    testpics::rgb555(8, 24, 24), testpics::rgb555(20, 10, 22), testpics::rgb555(30, 30, 30)};

Sequence stripes()
{
    constexpr int W = 1920, H = 1080, AREA_X = 500, AREA_Y = 260, AREA_W = 640, AREA_H = 480;
    constexpr int STRIPE = 32, STEP = 3;
    const Picture desktop = testpics::desktopPicture(W, H, 5);
    return codeSequence("stripes", W, H, [&](int index) {
        Picture picture = desktop;
        for (int y = AREA_Y; y < AREA_Y + AREA_H; ++y)
            for (int x = 0; x < AREA_W; ++x)
                picture[std::size_t(y) * W + AREA_X + x] =
                    STRIPE_COLOURS[std::size_t((x + STEP * index) / STRIPE) % STRIPE_COLOURS.size()];
        return picture;
    });
}

// An alphabet of glyph bitmaps in 8 x 16 cells (one byte a row): strokes in the middle of
// the cell, so that neighbouring characters keep a gap and lines a leading, as a terminal's.
class Glyphs {
public:
    static constexpr int COUNT = 60;

    explicit Glyphs(std::uint64_t seed)
    {
        testpics::Rng rng(seed);
        for (auto& glyph : rows) {
            glyph.fill(0);
            const int strokes = rng.between(2, 4);
            for (int s = 0; s < strokes; ++s) {
                if (rng.chance(50)) {   // a vertical stroke
                    const int x = rng.between(1, 6);
                    const int top = rng.between(3, 6);
                    const int bottom = rng.between(9, 12);
                    for (int y = top; y <= bottom; ++y)
                        glyph[std::size_t(y)] |= std::uint8_t(0x80 >> x);
                } else {                // a horizontal one
                    const int y = rng.between(3, 12);
                    const int left = rng.between(1, 3);
                    const int right = rng.between(4, 6);
                    for (int x = left; x <= right; ++x)
                        glyph[std::size_t(y)] |= std::uint8_t(0x80 >> x);
                }
            }
        }
    }

    bool ink(int glyph, int x, int y) const { return rows[std::size_t(glyph)][std::size_t(y)] & (0x80 >> x); }

private:
    std::array<std::array<std::uint8_t, 16>, COUNT> rows;
};

Sequence terminal()
{
    constexpr int W = 800, H = 600, CELL_W = 8, CELL_H = 16, COLUMNS = W / CELL_W, ROWS = H / CELL_H;
    const Glyphs glyphs(11);
    const std::uint16_t paper = testpics::rgb555(2, 2, 3);
    const std::array<std::uint16_t, 3> inks{testpics::rgb555(24, 24, 24), testpics::rgb555(10, 28, 10),
                                            testpics::rgb555(28, 28, 12)};
    // Line n of the terminal's output: words of glyphs with spaces (-1), then blanks.
    const auto line = [&](int n) {
        testpics::Rng rng(1000 + std::uint64_t(n));
        std::array<int, COLUMNS> cells;
        cells.fill(-1);
        const int end = rng.chance(10) ? 0 : rng.between(8, COLUMNS);
        for (int x = 0; x < end;) {
            for (int letters = rng.between(1, 10); letters > 0 && x < end; --letters)
                cells[std::size_t(x++)] = rng.below(Glyphs::COUNT);
            ++x;
        }
        return std::pair{cells, inks[std::size_t(rng.chance(80) ? 0 : rng.between(1, 2))]};
    };
    return codeSequence("terminal", W, H, [&](int index) {
        Picture picture(std::size_t(W) * H, paper);
        for (int row = 0; row < ROWS; ++row) {
            const auto [cells, ink] = line(index + row);
            for (int column = 0; column < COLUMNS; ++column) {
                if (cells[std::size_t(column)] < 0)
                    continue;
                for (int y = 0; y < CELL_H; ++y)
                    for (int x = 0; x < CELL_W; ++x)
                        if (glyphs.ink(cells[std::size_t(column)], x, y))
                            picture[std::size_t(row * CELL_H + y) * W + column * CELL_W + x] = ink;
            }
        }
        return picture;
    });
}

Sequence photo()
{
    constexpr int W = 1920, H = 1080;
    // A fixed grain of up to half a level a channel, like a photograph's.
    std::vector<float> grain(std::size_t(W) * H);
    testpics::Rng rng(21);
    for (float& g : grain)
        g = float(rng.below(1001) - 500) / 1000.0f;
    // Each channel the sum of a wave across, a wave down and a diagonal one, each drifting on
    // by a small phase a picture: every term is a table of its own, filled once a picture.
    struct Wave {
        float amplitude, frequency, drift, phase;
    };
    const std::array<std::array<Wave, 3>, 3> waves{{
        {{{6.0f, 0.0041f, 0.021f, 0.3f}, {4.0f, 0.0057f, -0.017f, 1.1f}, {3.0f, 0.0023f, 0.013f, 2.0f}}},
        {{{5.0f, 0.0033f, -0.019f, 2.4f}, {6.0f, 0.0049f, 0.015f, 0.2f}, {2.5f, 0.0031f, -0.011f, 0.7f}}},
        {{{4.0f, 0.0061f, 0.014f, 1.7f}, {5.0f, 0.0029f, 0.022f, 2.9f}, {3.5f, 0.0027f, 0.018f, 1.3f}}},
    }};
    return codeSequence("photo", W, H, [&](int index) {
        std::array<std::vector<float>, 3> across, down, diagonal;
        for (int c = 0; c < 3; ++c) {
            const auto table = [&](const Wave& wave, int length) {
                std::vector<float> values(static_cast<std::size_t>(length));
                for (int i = 0; i < length; ++i)
                    values[std::size_t(i)] =
                        wave.amplitude * std::sin(wave.frequency * float(i) + wave.phase + wave.drift * float(index));
                return values;
            };
            across[c] = table(waves[c][0], W);
            down[c] = table(waves[c][1], H);
            diagonal[c] = table(waves[c][2], W + H);
        }
        Picture picture(std::size_t(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const std::size_t at = std::size_t(y) * W + x;
                int level[3];
                for (int c = 0; c < 3; ++c)
                    level[c] = int(std::lround(15.5f + across[c][std::size_t(x)] + down[c][std::size_t(y)] +
                                               diagonal[c][std::size_t(x + y)] + grain[at]));
                picture[at] = testpics::rgb555(level[0], level[1], level[2]);
            }
        return picture;
    });
}

const std::vector<Sequence>& sequences()
{
    static const std::vector<Sequence> all = [] {
        std::vector<Sequence> made;
        made.push_back(stripes());
        made.push_back(terminal());
        made.push_back(photo());
        return made;
    }();
    return all;
}

// --- the compressors ---------------------------------------------------------------------

struct Variant {
    const char* name;
    enum { Lz4, Lz4Hc, Zstd } method;
    int level;
    bool stream;
};

constexpr std::array<Variant, 8> VARIANTS{{
    {"lz4", Variant::Lz4, 0, false},
    {"lz4 HC 9", Variant::Lz4Hc, 9, false},
    {"zstd 1", Variant::Zstd, 1, false},
    {"zstd 3", Variant::Zstd, 3, false},
    {"zstd 6", Variant::Zstd, 6, false},
    {"zstd 1 stream", Variant::Zstd, 1, true},
    {"zstd 3 stream", Variant::Zstd, 3, true},
    {"zstd 6 stream", Variant::Zstd, 6, true},
}};

// One variant's compressor and decompressor, with their state kept across pictures. Each call
// returns the bytes written, or 0 on failure.
class Codec {
public:
    explicit Codec(const Variant& variant) : variant(variant)
    {
        if (variant.method == Variant::Lz4Hc)
            hcState.resize(std::size_t(LZ4_sizeofStateHC()));
        if (variant.method == Variant::Zstd) {
            compressor.reset(ZSTD_createCCtx());
            decompressor.reset(ZSTD_createDCtx());
            ZSTD_CCtx_setParameter(compressor.get(), ZSTD_c_compressionLevel, variant.level);
            if (variant.stream) {
                ZSTD_CCtx_setParameter(compressor.get(), ZSTD_c_windowLog, STREAM_WINDOW_LOG);
                ZSTD_DCtx_setParameter(decompressor.get(), ZSTD_d_windowLogMax, STREAM_WINDOW_LOG);
            }
        }
    }

    static std::size_t bound(std::size_t n)
    {
        return std::max<std::size_t>(ZSTD_compressBound(n), std::size_t(LZ4_compressBound(int(n)))) + 1024;
    }

    // Starts a kept stream afresh; the decompressor's side must start at the same picture.
    void restart()
    {
        if (variant.method == Variant::Zstd && variant.stream) {
            ZSTD_CCtx_reset(compressor.get(), ZSTD_reset_session_only);
            ZSTD_DCtx_reset(decompressor.get(), ZSTD_reset_session_only);
        }
    }

    std::size_t compress(const std::vector<std::uint8_t>& in, std::uint8_t* out, std::size_t capacity)
    {
        const char* src = reinterpret_cast<const char*>(in.data());
        char* dst = reinterpret_cast<char*>(out);
        switch (variant.method) {
        case Variant::Lz4:
            return std::size_t(std::max(0, LZ4_compress_default(src, dst, int(in.size()), int(capacity))));
        case Variant::Lz4Hc:
            return std::size_t(std::max(
                0, LZ4_compress_HC_extStateHC(hcState.data(), src, dst, int(in.size()), int(capacity), variant.level)));
        case Variant::Zstd:
            break;
        }
        if (!variant.stream) {
            const std::size_t n = ZSTD_compress2(compressor.get(), out, capacity, in.data(), in.size());
            return ZSTD_isError(n) ? 0 : n;
        }
        ZSTD_inBuffer input{in.data(), in.size(), 0};
        ZSTD_outBuffer output{out, capacity, 0};
        for (;;) {
            const std::size_t left = ZSTD_compressStream2(compressor.get(), &output, &input, ZSTD_e_flush);
            if (ZSTD_isError(left) || (left != 0 && output.pos == output.size))
                return 0;
            if (left == 0)
                return output.pos;
        }
    }

    std::size_t decompress(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t capacity)
    {
        switch (variant.method) {
        case Variant::Lz4:
        case Variant::Lz4Hc:
            return std::size_t(std::max(0, LZ4_decompress_safe(reinterpret_cast<const char*>(in),
                                                                reinterpret_cast<char*>(out), int(n), int(capacity))));
        case Variant::Zstd:
            break;
        }
        if (!variant.stream) {
            const std::size_t got = ZSTD_decompressDCtx(decompressor.get(), out, capacity, in, n);
            return ZSTD_isError(got) ? 0 : got;
        }
        ZSTD_inBuffer input{in, n, 0};
        ZSTD_outBuffer output{out, capacity, 0};
        while (input.pos < input.size) {
            const std::size_t before = input.pos + output.pos;
            if (ZSTD_isError(ZSTD_decompressStream(decompressor.get(), &output, &input)))
                return 0;
            if (input.pos + output.pos == before)
                return 0;   // no progress: the output is full
        }
        return output.pos;
    }

private:
    struct FreeCompressor {
        void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
    };
    struct FreeDecompressor {
        void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
    };

    const Variant& variant;
    std::vector<char> hcState;
    std::unique_ptr<ZSTD_CCtx, FreeCompressor> compressor;
    std::unique_ptr<ZSTD_DCtx, FreeDecompressor> decompressor;
};

struct Compressed {
    std::vector<std::vector<std::uint8_t>> pictures;
    std::size_t bytes = 0;
};

// The whole sequence compressed once, each picture decompressed again and compared with its
// code; empty pictures when anything failed.
Compressed compressAndCheck(const Sequence& sequence, const Variant& variant)
{
    Codec codec(variant);
    Compressed result;
    std::vector<std::uint8_t> out(Codec::bound(sequence.largestCode));
    std::vector<std::uint8_t> back(sequence.largestCode + 1);
    for (std::size_t i = 0; i < sequence.codes.size(); ++i) {
        if (i % STREAM_RESTART == 0)
            codec.restart();
        const std::size_t n = codec.compress(sequence.codes[i], out.data(), out.size());
        const std::size_t got = n ? codec.decompress(out.data(), n, back.data(), back.size()) : 0;
        if (got != sequence.codes[i].size() || std::memcmp(back.data(), sequence.codes[i].data(), got) != 0)
            return {};
        result.pictures.emplace_back(out.begin(), out.begin() + std::ptrdiff_t(n));
        result.bytes += n;
    }
    return result;
}

// compressAndCheck of the variant last asked for, kept for the benchmark after it: each
// variant's compression and decompression run one after the other.
const Compressed& checkedFor(int sequence, int variant)
{
    static std::pair<int, int> key{-1, -1};
    static Compressed kept;
    if (key != std::pair{sequence, variant}) {
        kept = {};
        kept = compressAndCheck(sequences()[std::size_t(sequence)], VARIANTS[std::size_t(variant)]);
        key = {sequence, variant};
    }
    return kept;
}

void setCounters(benchmark::State& state, const Sequence& sequence, std::size_t compressedBytes)
{
    const double pictures = double(sequence.codes.size());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(sequence.codeBytes));
    state.counters["code_per_picture"] = double(sequence.codeBytes) / pictures;
    state.counters["compressed_per_picture"] = double(compressedBytes) / pictures;
    state.counters["ratio"] = double(compressedBytes) / double(sequence.codeBytes);
}

void BM_Compress(benchmark::State& state)
{
    const Sequence& sequence = sequences()[std::size_t(state.range(0))];
    const Variant& variant = VARIANTS[std::size_t(state.range(1))];
    const Compressed& checked = checkedFor(int(state.range(0)), int(state.range(1)));
    if (checked.pictures.empty()) {
        state.SkipWithError("a picture did not come back as it was compressed");
        return;
    }
    Codec codec(variant);
    std::vector<std::uint8_t> out(Codec::bound(sequence.largestCode));
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (std::size_t i = 0; i < sequence.codes.size(); ++i) {
            if (i % STREAM_RESTART == 0)
                codec.restart();
            bytes += codec.compress(sequence.codes[i], out.data(), out.size());
            benchmark::ClobberMemory();
        }
    }
    if (bytes != checked.bytes)
        state.SkipWithError("compressed sizes differ between passes");
    setCounters(state, sequence, bytes);
}

void BM_Decompress(benchmark::State& state)
{
    const Sequence& sequence = sequences()[std::size_t(state.range(0))];
    const Variant& variant = VARIANTS[std::size_t(state.range(1))];
    const Compressed& compressed = checkedFor(int(state.range(0)), int(state.range(1)));
    if (compressed.pictures.empty()) {
        state.SkipWithError("a picture did not come back as it was compressed");
        return;
    }
    Codec codec(variant);
    std::vector<std::uint8_t> out(sequence.largestCode);
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (std::size_t i = 0; i < compressed.pictures.size(); ++i) {
            if (i % STREAM_RESTART == 0)
                codec.restart();
            bytes += codec.decompress(compressed.pictures[i].data(), compressed.pictures[i].size(), out.data(),
                                      out.size());
            benchmark::ClobberMemory();
        }
    }
    if (bytes != sequence.codeBytes)
        state.SkipWithError("a picture did not decompress to its code's length");
    setCounters(state, sequence, compressed.bytes);
}

// Each sequence and variant compressed, then decompressed, so that the compressed pictures
// are made once for both.
void registerBenchmarks()
{
    for (int sequence = 0; sequence < 3; ++sequence)
        for (int variant = 0; variant < int(VARIANTS.size()); ++variant)
            for (auto [name, function] : {std::pair{"BM_Compress", &BM_Compress}, std::pair{"BM_Decompress", &BM_Decompress}})
                benchmark::RegisterBenchmark(name, function)
                    ->ArgNames({"sequence", "variant"})
                    ->Args({sequence, variant})
                    ->Unit(benchmark::kMillisecond);
}

// The figures of both benchmarks side by side, one row per sequence and variant.
void printTable(const hvbench::CollectingReporter& reporter)
{
    std::printf("\n| sequence | pixels changed | raw bytes/picture | code bytes/picture | compressor "
                "| compressed bytes/picture | compressed / code | compress MB/s | decompress MB/s |\n");
    std::printf("|---|---:|---:|---:|---|---:|---:|---:|---:|\n");
    for (std::size_t s = 0; s < sequences().size(); ++s) {
        const Sequence& sequence = sequences()[s];
        const double pictures = double(sequence.codes.size());
        for (std::size_t v = 0; v < VARIANTS.size(); ++v) {
            const std::string args = "sequence:" + std::to_string(s) + "/variant:" + std::to_string(v);
            const hvbench::RunFigures* compress = reporter.find("BM_Compress", args);
            const hvbench::RunFigures* decompress = reporter.find("BM_Decompress", args);
            const hvbench::RunFigures* any = compress ? compress : decompress;
            if (!any)
                continue;
            const auto counter = [&](const char* name) {
                const auto found = any->counters.find(name);
                return found == any->counters.end() ? 0.0 : found->second;
            };
            std::printf("| %s %dx%d | %.1f%% | %.0f | %.0f | %s | %.0f | %.3f | %s | %s |\n", sequence.name,
                        sequence.width, sequence.height, 100 * sequence.changed,
                        double(sequence.width) * sequence.height * 2, double(sequence.codeBytes) / pictures,
                        VARIANTS[v].name, counter("compressed_per_picture"), counter("ratio"),
                        compress ? std::to_string(int(compress->bytesPerSecond / 1e6)).c_str() : "-",
                        decompress ? std::to_string(int(decompress->bytesPerSecond / 1e6)).c_str() : "-");
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    registerBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    sequences();   // made before any timing
    hvbench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printTable(reporter);
    benchmark::Shutdown();
    return 0;
}
