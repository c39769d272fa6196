// The half-tone kernel in AVX-512 (F, BW, VL, VBMI). The column pass keeps each channel of a
// row in a plane of its own: a two-register byte permute takes 32 pixels' B (or G, or R)
// bytes into the high bytes of 16-bit lanes, which is v << 8, and the X byte is never
// worked on. The row pass makes 16 outputs of one channel per register: their taps lie in a
// window of 64 columns, a two-register word permute takes each output's pair of taps from
// it and a multiply-add weighs them. The three channels are then joined straight into the
// destination's layout. A group of 16 outputs whose taps span more than 64 columns (a
// reduction beyond about 4:1) is done one output at a time.
#include "platform/gdi/AreaAverageKernels.h"

#include <algorithm>
#include <climits>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HV_HAVE_X86_KERNELS 1
#define HV_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))
#else
#define HV_HAVE_X86_KERNELS 0
#endif

namespace plat::halftone {

#if HV_HAVE_X86_KERNELS

namespace {

constexpr int kGroup = 16;    // outputs per register in the row pass
constexpr int kWindow = 64;   // columns a group's taps may span

// The byte permutes of the column pass: byte 2i + 1 of channel c's result is byte 4i + c of
// the 128 bytes loaded (32 pixels); the even bytes are zeroed by the mask.
struct ChannelPicks {
    alignas(64) std::uint8_t index[3][64];
    ChannelPicks()
    {
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 32; ++i) {
                index[c][2 * i] = 0;
                index[c][2 * i + 1] = static_cast<std::uint8_t>(4 * i + c);
            }
    }
};
const ChannelPicks kPicks;

HV_AVX512 inline void blendBlock(const std::uint8_t* const* rows, const std::int32_t* weights, int taps, int x,
                                 __mmask64 firstHalf, __mmask64 secondHalf, std::uint16_t* planes, std::ptrdiff_t stride)
{
    const __mmask64 highBytes = 0xAAAAAAAAAAAAAAAAull;
    const __m512i pickB = _mm512_load_si512(kPicks.index[0]);
    const __m512i pickG = _mm512_load_si512(kPicks.index[1]);
    const __m512i pickR = _mm512_load_si512(kPicks.index[2]);
    __m512i b = _mm512_setzero_si512();
    __m512i g = b;
    __m512i r = b;
    for (int t = 0; t < taps; ++t) {
        const std::uint8_t* p = rows[t] + static_cast<std::ptrdiff_t>(x) * 4;
        const __m512i low = _mm512_maskz_loadu_epi8(firstHalf, p);
        const __m512i high = _mm512_maskz_loadu_epi8(secondHalf, p + 64);
        const __m512i w = _mm512_set1_epi16(static_cast<short>(weights[t]));
        b = _mm512_add_epi16(b, _mm512_mulhi_epu16(_mm512_maskz_permutex2var_epi8(highBytes, low, pickB, high), w));
        g = _mm512_add_epi16(g, _mm512_mulhi_epu16(_mm512_maskz_permutex2var_epi8(highBytes, low, pickG, high), w));
        r = _mm512_add_epi16(r, _mm512_mulhi_epu16(_mm512_maskz_permutex2var_epi8(highBytes, low, pickR, high), w));
    }
    _mm512_storeu_si512(planes + x, b);
    _mm512_storeu_si512(planes + stride + x, g);
    _mm512_storeu_si512(planes + 2 * stride + x, r);
}

// Column pass over columns pixels, 32 at a time; the last block loads only what is there
// (and writes zeros past it, into the planes' margin).
HV_AVX512 void blendPlanes(const std::uint8_t* const* rows, const std::int32_t* weights, int taps, int columns,
                           std::uint16_t* planes, std::ptrdiff_t stride)
{
    int x = 0;
    for (; x + 32 <= columns; x += 32)
        blendBlock(rows, weights, taps, x, ~0ull, ~0ull, planes, stride);
    const int rest = columns - x;
    if (rest > 0) {
        const __mmask64 first = rest >= 16 ? ~0ull : (1ull << (4 * rest)) - 1;
        const __mmask64 second = rest <= 16 ? 0 : (1ull << (4 * (rest - 16))) - 1;
        blendBlock(rows, weights, taps, x, first, second, planes, stride);
    }
}

// Writes the outputs under mask from three channel registers of bytes in 32-bit lanes.
HV_AVX512 inline void storeChannels(__m512i b, __m512i g, __m512i r, __mmask16 mask, std::uint8_t* out,
                                    PixelLayout layout)
{
    if (layout == PixelLayout::Xrgb1555) {
        const __m512i words = _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi32(_mm512_srli_epi32(r, 3), 10),
                                                              _mm512_slli_epi32(_mm512_srli_epi32(g, 3), 5)),
                                              _mm512_srli_epi32(b, 3));
        _mm256_mask_storeu_epi16(out, mask, _mm512_cvtepi32_epi16(words));
        return;
    }
    const __m512i pixels = _mm512_or_si512(_mm512_or_si512(b, _mm512_slli_epi32(g, 8)),
                                           _mm512_or_si512(_mm512_slli_epi32(r, 16), _mm512_set1_epi32(static_cast<int>(0xFF000000u))));
    _mm512_mask_storeu_epi32(out, mask, pixels);
}

// Consecutive outputs whose taps lie in one window of kWindow columns from base.
struct Group {
    int first = 0;   // output
    int count = 0;   // outputs, 1..kGroup
    int base = 0;    // column
};

// The row pass for the groups. layout is Bgrx32 or Xrgb1555. Pairs is the number of pairs
// of taps when known here (1 for up to two taps an output, the common case), else 0 and
// pairs says it.
template <int Pairs>
HV_AVX512 void rowPassAvx512(const std::uint16_t* planes, std::ptrdiff_t stride, const Group* groups, int groupCount,
                             const std::uint16_t* index, const std::int16_t* weight, int pairs, std::uint8_t* out,
                             PixelLayout layout)
{
    if (Pairs > 0)
        pairs = Pairs;
    const __m512i round = _mm512_set1_epi32(kRowRound);
    const __m512i top = _mm512_set1_epi32(255);
    const int bytes = layout == PixelLayout::Xrgb1555 ? 2 : 4;
    for (int group = 0; group < groupCount; ++group) {
        const Group& g = groups[group];
        const std::uint16_t* pb = planes + g.base;
        const std::uint16_t* pg = pb + stride;
        const std::uint16_t* pr = pg + stride;
        const __m512i bLow = _mm512_loadu_si512(pb);
        const __m512i bHigh = _mm512_loadu_si512(pb + 32);
        const __m512i gLow = _mm512_loadu_si512(pg);
        const __m512i gHigh = _mm512_loadu_si512(pg + 32);
        const __m512i rLow = _mm512_loadu_si512(pr);
        const __m512i rHigh = _mm512_loadu_si512(pr + 32);
        __m512i b = _mm512_setzero_si512();
        __m512i gr = b;
        __m512i r = b;
        const std::ptrdiff_t table = static_cast<std::ptrdiff_t>(group) * pairs * 32;
        for (int p = 0; p < pairs; ++p) {
            const __m512i pick = _mm512_loadu_si512(index + table + 32 * p);
            const __m512i w = _mm512_loadu_si512(weight + table + 32 * p);
            b = _mm512_add_epi32(b, _mm512_madd_epi16(_mm512_permutex2var_epi16(bLow, pick, bHigh), w));
            gr = _mm512_add_epi32(gr, _mm512_madd_epi16(_mm512_permutex2var_epi16(gLow, pick, gHigh), w));
            r = _mm512_add_epi32(r, _mm512_madd_epi16(_mm512_permutex2var_epi16(rLow, pick, rHigh), w));
        }
        b = _mm512_min_epu32(_mm512_srli_epi32(_mm512_add_epi32(b, round), kRowShift), top);
        gr = _mm512_min_epu32(_mm512_srli_epi32(_mm512_add_epi32(gr, round), kRowShift), top);
        r = _mm512_min_epu32(_mm512_srli_epi32(_mm512_add_epi32(r, round), kRowShift), top);
        const __mmask16 mask = static_cast<__mmask16>((1u << g.count) - 1);
        storeChannels(b, gr, r, mask, out + static_cast<std::ptrdiff_t>(g.first) * bytes, layout);
    }
}

// An output whose taps span more than a window: its taps from start, weights from weightAt.
struct WideOutput {
    int x = 0;
    int start = 0;
    int count = 0;
    int weightAt = 0;
};

HV_AVX512 void wideOutputs(const std::uint16_t* planes, std::ptrdiff_t stride, const WideOutput* wide, int wideCount,
                           const std::int16_t* weights, std::uint8_t* out, PixelLayout layout)
{
    const int bytes = bytesPerPixel(layout);
    for (int i = 0; i < wideCount; ++i) {
        const WideOutput& o = wide[i];
        __m512i b = _mm512_setzero_si512();
        __m512i g = b;
        __m512i r = b;
        for (int t = 0; t < o.count; t += 32) {
            const __mmask32 mask = o.count - t >= 32 ? ~0u : (1u << (o.count - t)) - 1;
            const __m512i w = _mm512_maskz_loadu_epi16(mask, weights + o.weightAt + t);
            const std::uint16_t* in = planes + o.start + t;
            b = _mm512_add_epi32(b, _mm512_madd_epi16(_mm512_maskz_loadu_epi16(mask, in), w));
            g = _mm512_add_epi32(g, _mm512_madd_epi16(_mm512_maskz_loadu_epi16(mask, in + stride), w));
            r = _mm512_add_epi32(r, _mm512_madd_epi16(_mm512_maskz_loadu_epi16(mask, in + 2 * stride), w));
        }
        const std::uint8_t pixel[4] = {
            static_cast<std::uint8_t>(std::min(255, (_mm512_reduce_add_epi32(b) + kRowRound) >> kRowShift)),
            static_cast<std::uint8_t>(std::min(255, (_mm512_reduce_add_epi32(g) + kRowRound) >> kRowShift)),
            static_cast<std::uint8_t>(std::min(255, (_mm512_reduce_add_epi32(r) + kRowRound) >> kRowShift)), 0xFF};
        storeBgrxRow(pixel, 1, out + static_cast<std::ptrdiff_t>(o.x) * bytes, layout);
    }
}

void rowPass(const std::uint16_t* planes, std::ptrdiff_t stride, const std::vector<Group>& groups,
             const std::uint16_t* index, const std::int16_t* weight, int pairs, std::uint8_t* out, PixelLayout layout)
{
    const int count = static_cast<int>(groups.size());
    if (pairs == 1)
        rowPassAvx512<1>(planes, stride, groups.data(), count, index, weight, pairs, out, layout);
    else
        rowPassAvx512<0>(planes, stride, groups.data(), count, index, weight, pairs, out, layout);
}

HV_AVX512 void storeRowAvx512(const std::uint8_t* bgrx, int count, std::uint8_t* out, PixelLayout layout)
{
    if (layout == PixelLayout::Bgr24) {
        storeBgrxRow(bgrx, count, out, layout);
        return;
    }
    const __m512i byte = _mm512_set1_epi32(0xFF);
    const int bytes = bytesPerPixel(layout);
    for (int i = 0; i < count; i += kGroup) {
        const int n = std::min(kGroup, count - i);
        const __mmask16 mask = n == kGroup ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << n) - 1);
        const __m512i v = _mm512_maskz_loadu_epi32(mask, bgrx + 4 * i);
        storeChannels(_mm512_and_si512(v, byte), _mm512_and_si512(_mm512_srli_epi32(v, 8), byte),
                      _mm512_and_si512(_mm512_srli_epi32(v, 16), byte), mask, out + i * bytes, layout);
    }
}

class Avx512RowScaler final : public RowScaler {
public:
    Avx512RowScaler(const AxisTaps& across, int outputs)
        : across_(across), columns_(std::max(0, across.sourceHigh - across.sourceLow)), outputs_(outputs)
    {
        stride_ = (columns_ + 31) / 32 * 32 + kWindow;
        planes_.assign(static_cast<std::size_t>(stride_) * 3, 0);

        // Groups, greedily: each takes the next outputs while they number at most kGroup and
        // all their taps lie within kWindow columns. Outputs without source join any group.
        int most = 1;
        for (int x = 0; x < outputs;) {
            if (countOf(x) > kWindow) {
                const int first = across.offset[static_cast<std::size_t>(x)];
                wide_.push_back({x, startOf(x), countOf(x), static_cast<int>(wideWeights_.size())});
                for (int t = 0; t < countOf(x); ++t)
                    wideWeights_.push_back(static_cast<std::int16_t>(across.weights[static_cast<std::size_t>(first + t)]));
                ++x;
                continue;
            }
            Group g{x, 0, 0};
            int low = INT_MAX;
            int high = INT_MIN;
            for (; x < outputs && g.count < kGroup; ++x, ++g.count) {
                const int count = countOf(x);
                if (count == 0)
                    continue;
                const int newLow = std::min(low, startOf(x));
                const int newHigh = std::max(high, startOf(x) + count);
                if (newHigh - newLow > kWindow)
                    break;
                low = newLow;
                high = newHigh;
                most = std::max(most, count);
            }
            g.base = low == INT_MAX ? 0 : low;   // no source under the group: weights zero, black
            groups_.push_back(g);
        }
        pairs_ = (most + 1) / 2;

        // Per group and pair of taps, 32 word lanes: lane 2i (+1) is output i's tap 2p (2p + 1),
        // as its index in the window and its weight.
        index_.assign(groups_.size() * pairs_ * 32, 0);
        weight_.assign(index_.size(), 0);
        for (std::size_t group = 0; group < groups_.size(); ++group) {
            const Group& g = groups_[group];
            for (int i = 0; i < g.count; ++i) {
                const int x = g.first + i;
                const int first = across.offset[static_cast<std::size_t>(x)];
                for (int t = 0; t < countOf(x); ++t) {
                    const std::size_t lane = (group * pairs_ + t / 2) * 32 + static_cast<std::size_t>(2 * i + t % 2);
                    index_[lane] = static_cast<std::uint16_t>(startOf(x) + t - g.base);
                    weight_[lane] = static_cast<std::int16_t>(across.weights[static_cast<std::size_t>(first + t)]);
                }
            }
        }
        if (outputs > 0)
            bgrxRow_.resize(static_cast<std::size_t>(outputs) * 4);
    }

    void blendRows(const std::uint8_t* const* rows, const std::int32_t* weights, int taps) override
    {
        if (columns_ > 0)
            blendPlanes(rows, weights, taps, columns_, planes_.data(), stride_);
    }

    void writeRow(std::uint8_t* out, PixelLayout layout) override
    {
        std::uint8_t* target = layout == PixelLayout::Bgr24 ? bgrxRow_.data() : out;
        const PixelLayout targetLayout = layout == PixelLayout::Bgr24 ? PixelLayout::Bgrx32 : layout;
        rowPass(planes_.data(), stride_, groups_, index_.data(), weight_.data(), pairs_, target, targetLayout);
        if (!wide_.empty())
            wideOutputs(planes_.data(), stride_, wide_.data(), static_cast<int>(wide_.size()), wideWeights_.data(), target,
                        targetLayout);
        if (layout == PixelLayout::Bgr24)
            storeBgrxRow(bgrxRow_.data(), outputs_, out, layout);
    }

private:
    int countOf(int x) const
    {
        return across_.offset[static_cast<std::size_t>(x) + 1] - across_.offset[static_cast<std::size_t>(x)];
    }
    int startOf(int x) const { return across_.first[static_cast<std::size_t>(x)] - across_.sourceLow; }

    const AxisTaps& across_;
    int columns_;
    int outputs_;
    int stride_ = 0;
    int pairs_ = 1;
    std::vector<std::uint16_t> planes_;   // B, G, R column sums, stride_ apart
    std::vector<Group> groups_;
    std::vector<WideOutput> wide_;
    std::vector<std::int16_t> wideWeights_;
    std::vector<std::uint16_t> index_;
    std::vector<std::int16_t> weight_;
    std::vector<std::uint8_t> bgrxRow_;
};

} // namespace

std::unique_ptr<RowScaler> makeAvx512RowScaler(const AxisTaps& across, int outputs)
{
    return std::make_unique<Avx512RowScaler>(across, outputs);
}

void storeBgrxRowAvx512(const std::uint8_t* bgrx, int count, std::uint8_t* out, PixelLayout layout)
{
    storeRowAvx512(bgrx, count, out, layout);
}

#else

std::unique_ptr<RowScaler> makeAvx512RowScaler(const AxisTaps&, int)
{
    return nullptr;
}

void storeBgrxRowAvx512(const std::uint8_t* bgrx, int count, std::uint8_t* out, PixelLayout layout)
{
    storeBgrxRow(bgrx, count, out, layout);
}

#endif

} // namespace plat::halftone
