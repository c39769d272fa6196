// The half-tone kernel in AVX2. The column pass keeps B, G, R, X per pixel as the portable
// kernel does, 32 bytes of a row per step. The row pass makes two output pixels per
// register: for each pair of taps it loads the two source pixels of each output, puts their
// channels side by side and multiplies-adds them with the pair's weights; eight outputs are
// then packed to bytes and written straight in the destination's layout.
#include "platform/gdi/AreaAverageKernels.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HV_HAVE_X86_KERNELS 1
#define HV_AVX2 __attribute__((target("avx2")))
#else
#define HV_HAVE_X86_KERNELS 0
#endif

namespace plat::halftone {

#if HV_HAVE_X86_KERNELS

namespace {

// out[x] = sum over taps of ((row_t[x] << 8) * w_t) >> 16, for n bytes. Unpacking above a
// zero byte gives v << 8 within each 128-bit lane; the two halves are put back in order on
// the way out.
HV_AVX2 void blendRowsAvx2(const std::uint8_t* const* rows, const std::int32_t* weights, int taps, int n,
                           std::uint16_t* out)
{
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + 32 <= n; x += 32) {
        __m256i low = zero;    // bytes 0-7 | 16-23
        __m256i high = zero;   // bytes 8-15 | 24-31
        for (int t = 0; t < taps; ++t) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[t] + x));
            const __m256i w = _mm256_set1_epi16(static_cast<short>(weights[t]));
            low = _mm256_add_epi16(low, _mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, v), w));
            high = _mm256_add_epi16(high, _mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, v), w));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 16), _mm256_permute2x128_si256(low, high, 0x31));
    }
    for (; x < n; ++x) {
        std::uint32_t acc = 0;
        for (int t = 0; t < taps; ++t)
            acc += (static_cast<std::uint32_t>(rows[t][x]) << 8) * static_cast<std::uint32_t>(weights[t]) >> 16;
        out[x] = static_cast<std::uint16_t>(acc);
    }
}

// Eight B, G, R, X pixels (X 0xFF) as 16-bit words: the top five bits of each channel.
HV_AVX2 inline __m128i wordsOf(__m256i pixels)
{
    const __m256i words = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(pixels, 9), _mm256_set1_epi32(0x7C00)),
                        _mm256_and_si256(_mm256_srli_epi32(pixels, 6), _mm256_set1_epi32(0x03E0))),
        _mm256_and_si256(_mm256_srli_epi32(pixels, 3), _mm256_set1_epi32(0x001F)));
    return _mm_packus_epi32(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

// Writes n (1..8) of the eight pixels in the layout (Bgrx32 or Xrgb1555).
HV_AVX2 inline void storePixels(__m256i pixels, int n, std::uint8_t* out, PixelLayout layout)
{
    if (layout == PixelLayout::Xrgb1555) {
        const __m128i words = wordsOf(pixels);
        if (n == 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), words);
        } else {
            alignas(16) std::uint8_t part[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(part), words);
            std::memcpy(out, part, static_cast<std::size_t>(n) * 2);
        }
        return;
    }
    pixels = _mm256_or_si256(pixels, _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
    if (n == 8) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), pixels);
    } else {
        alignas(32) std::uint8_t part[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(part), pixels);
        std::memcpy(out, part, static_cast<std::size_t>(n) * 4);
    }
}

// The row pass. position: per output (padded to eights), its first column's index in
// blended; weights: per pair of outputs and pair of taps, 8 lanes (4 for each output) of
// the two taps' weights as 16-bit halves. layout is Bgrx32 or Xrgb1555. Pairs is the number
// of pairs of taps when known here (1 for up to two taps an output, the common case), else 0
// and pairs says it.
template <int Pairs>
HV_AVX2 void rowPassAvx2(const std::uint16_t* blended, const int* position, const std::int32_t* weights, int pairs,
                         int outputs, std::uint8_t* out, PixelLayout layout)
{
    if (Pairs > 0)
        pairs = Pairs;
    // Two adjacent pixels' B, G, R, X words to B0 B1 G0 G1 R0 R1 X0 X1.
    const __m256i sideBySide = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3,
                                                10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m256i round = _mm256_set1_epi32(kRowRound);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const int bytes = layout == PixelLayout::Xrgb1555 ? 2 : 4;
    for (int x = 0; x < outputs; x += 8, position += 8, weights += 4 * 8 * pairs) {
        __m256i acc[4];
        for (int k = 0; k < 4; ++k) {
            const std::uint16_t* a = blended + position[2 * k];
            const std::uint16_t* b = blended + position[2 * k + 1];
            const std::int32_t* w = weights + k * 8 * pairs;
            __m256i sum = _mm256_setzero_si256();
            for (int p = 0; p < pairs; ++p) {
                const __m256i v = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(b + 8 * p),
                                                      reinterpret_cast<const __m128i*>(a + 8 * p));
                sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_shuffle_epi8(v, sideBySide),
                                                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 8 * p))));
            }
            acc[k] = _mm256_srli_epi32(_mm256_add_epi32(sum, round), kRowShift);
        }
        // Outputs 0 2 | 1 3 and 4 6 | 5 7 as words, then as bytes (saturating at 255), then in order.
        const __m256i packed = _mm256_packus_epi16(_mm256_packus_epi32(acc[0], acc[1]), _mm256_packus_epi32(acc[2], acc[3]));
        const __m256i pixels = _mm256_permutevar8x32_epi32(packed, order);
        storePixels(pixels, std::min(8, outputs - x), out + static_cast<std::ptrdiff_t>(x) * bytes, layout);
    }
}

void rowPass(const std::uint16_t* blended, const int* position, const std::int32_t* weights, int pairs, int outputs,
             std::uint8_t* out, PixelLayout layout)
{
    if (pairs == 1)
        rowPassAvx2<1>(blended, position, weights, pairs, outputs, out, layout);
    else if (pairs == 2)
        rowPassAvx2<2>(blended, position, weights, pairs, outputs, out, layout);
    else
        rowPassAvx2<0>(blended, position, weights, pairs, outputs, out, layout);
}

HV_AVX2 void storeRowAvx2(const std::uint8_t* bgrx, int count, std::uint8_t* out, PixelLayout layout)
{
    int i = 0;
    if (layout == PixelLayout::Bgrx32 || layout == PixelLayout::Xrgb1555) {
        const int bytes = bytesPerPixel(layout);
        for (; i + 8 <= count; i += 8)
            storePixels(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgrx + 4 * i)), 8, out + i * bytes, layout);
        out += i * bytes;
    }
    storeBgrxRow(bgrx + 4 * i, count - i, out, layout);
}

class Avx2RowScaler final : public RowScaler {
public:
    Avx2RowScaler(const AxisTaps& across, int outputs)
        : columns_(std::max(0, across.sourceHigh - across.sourceLow)), outputs_(outputs)
    {
        int most = 1;
        for (int x = 0; x < outputs; ++x)
            most = std::max(most, across.offset[static_cast<std::size_t>(x) + 1] - across.offset[static_cast<std::size_t>(x)]);
        pairs_ = (most + 1) / 2;
        const int padded = (outputs + 7) / 8 * 8;
        position_.assign(static_cast<std::size_t>(padded), 0);
        weights_.assign(static_cast<std::size_t>(padded) * static_cast<std::size_t>(pairs_) * 4, 0);
        for (int x = 0; x < outputs; ++x) {
            const int first = across.offset[static_cast<std::size_t>(x)];
            const int count = across.offset[static_cast<std::size_t>(x) + 1] - first;
            if (count == 0)
                continue;   // no source: all weights zero, which gives black
            position_[static_cast<std::size_t>(x)] = (across.first[static_cast<std::size_t>(x)] - across.sourceLow) * 4;
            for (int t = 0; t < count; ++t) {
                const std::size_t entry = (static_cast<std::size_t>(x / 2) * pairs_ + t / 2) * 8 + (x % 2) * 4;
                const auto half = static_cast<std::uint32_t>(across.weights[static_cast<std::size_t>(first + t)]) << (16 * (t % 2));
                for (int lane = 0; lane < 4; ++lane)
                    weights_[entry + lane] = static_cast<std::int32_t>(static_cast<std::uint32_t>(weights_[entry + lane]) | half);
            }
        }
        // The last pair of taps of an output may reach 2 * pairs_ - 1 columns past its first;
        // those extra columns weigh zero and stay zero.
        blended_.assign((static_cast<std::size_t>(columns_) + 2 * static_cast<std::size_t>(pairs_) + 1) * 4, 0);
        if (outputs > 0)
            bgrxRow_.resize(static_cast<std::size_t>(outputs) * 4);
    }

    void blendRows(const std::uint8_t* const* rows, const std::int32_t* weights, int taps) override
    {
        if (columns_ > 0)
            blendRowsAvx2(rows, weights, taps, columns_ * 4, blended_.data());
    }

    void writeRow(std::uint8_t* out, PixelLayout layout) override
    {
        if (layout == PixelLayout::Bgr24) {
            rowPass(blended_.data(), position_.data(), weights_.data(), pairs_, outputs_, bgrxRow_.data(),
                        PixelLayout::Bgrx32);
            storeBgrxRow(bgrxRow_.data(), outputs_, out, layout);
            return;
        }
        rowPass(blended_.data(), position_.data(), weights_.data(), pairs_, outputs_, out, layout);
    }

private:
    int columns_;
    int outputs_;
    int pairs_ = 1;
    std::vector<int> position_;
    std::vector<std::int32_t> weights_;
    std::vector<std::uint16_t> blended_;
    std::vector<std::uint8_t> bgrxRow_;
};

} // namespace

std::unique_ptr<RowScaler> makeAvx2RowScaler(const AxisTaps& across, int outputs)
{
    return std::make_unique<Avx2RowScaler>(across, outputs);
}

void storeBgrxRowAvx2(const std::uint8_t* bgrx, int count, std::uint8_t* out, PixelLayout layout)
{
    storeRowAvx2(bgrx, count, out, layout);
}

#else

std::unique_ptr<RowScaler> makeAvx2RowScaler(const AxisTaps&, int)
{
    return nullptr;
}

void storeBgrxRowAvx2(const std::uint8_t* bgrx, int count, std::uint8_t* out, PixelLayout layout)
{
    storeBgrxRow(bgrx, count, out, layout);
}

#endif

} // namespace plat::halftone
