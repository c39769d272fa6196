/*
 * Scales a rectangle of B, G, R, X source pixels onto a destination plane by area averaging, in
 * two fixed-point passes. buildAreaTaps computes one axis's per-output taps and weights.
 * scaleAreaAverage builds one set across and one down, then handles each visible destination row
 * in turn. It points at the source rows of that row's vertical taps, has a RowScaler sum them with
 * blendRows, and then calls writeRow, which reads only the sums the last blendRows kept, so the
 * two calls must alternate in that order. Same-size requests lying wholly inside the source skip
 * the scaling and go through copyUnscaled instead.
 */
#include "platform/gdi/AreaAverageScaler.h"
#include "platform/gdi/AreaAverageKernels.h"

#include <algorithm>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plat {

// Worked example with srcLength 3, dstLength 2 and weightOne 16384. Output 0 spans [0,3). Source 0
// covers 2 units, giving a total of (2*16384+1)/3 = 10923. Source 1 covers 1 more, giving a total
// of 16384, so its weight is 5461. Output 1 gets 5461 and 10923. Each output's weights sum to
// 16384.
AxisTaps buildAreaTaps(long long srcStart, long long srcLength, int srcAvailable, long long dstLength,
                       long long visibleFrom, long long visibleTo, int weightOne)
{
    AxisTaps taps;
    // A visibleTo at or below visibleFrom gives zero outputs and empty vectors, apart from the one
    // offset entry.
    const long long outputs = std::max(0LL, visibleTo - visibleFrom);
    taps.first.resize(static_cast<std::size_t>(outputs));
    // One entry more than outputs, so output k's weights are always offset[k] .. offset[k+1]-1,
    // and a count of zero is possible.
    taps.offset.resize(static_cast<std::size_t>(outputs) + 1);
    // sourceLow and sourceHigh start inverted so that the min and max below narrow in on the
    // columns actually used.
    taps.sourceLow = srcAvailable;
    taps.sourceHigh = 0;

    // Positions in units of 1/dstLength of a source pixel: output j covers [j*S, (j+1)*S),
    // source pixel i covers [i*D, (i+1)*D).
    const long long S = srcLength;
    const long long D = dstLength;
    // inLow and inHigh are relative to srcStart. Clipping lo and hi to them drops taps outside
    // 0..srcAvailable-1. An output with no source left pushes no weights, so its tap count is
    // zero.
    const long long inLow = -srcStart;                    // first source index inside
    const long long inHigh = srcAvailable - 1 - srcStart; // last source index inside
    for (long long k = 0; k < outputs; ++k) {
        const long long j = visibleFrom + k;
        const long long a = j * S;
        const long long b = a + S;
        const long long iFirst = a / D;
        const long long iLast = (b - 1) / D;
        const long long lo = std::max(iFirst, inLow);
        const long long hi = std::min(iLast, inHigh);
        const std::size_t start = taps.weights.size();
        taps.offset[static_cast<std::size_t>(k)] = static_cast<int>(start);
        taps.first[static_cast<std::size_t>(k)] = static_cast<int>(std::max(0LL, srcStart + lo));
        // Weights by cumulative rounding: each tap gets the rounded running total minus what
        // the taps before it got, so none is negative and a whole area sums to exactly one.
        long long covered = 0;
        long long given = 0;
        for (long long i = lo; i <= hi; ++i) {
            // This is the overlap, in 1/dstLength units, of source pixel i with the output's span
            // [a, b).
            covered += std::min(b, (i + 1) * D) - std::max(a, i * D);
            // Rounding the running total rather than each tap keeps the sum exact. A clipped area
            // has covered below S, so its weights sum to less than weightOne and that output comes
            // out darker, towards black.
            const long long total = (covered * weightOne + S / 2) / S;
            taps.weights.push_back(static_cast<std::int32_t>(total - given));
            given = total;
        }
        if (lo <= hi) {
            taps.sourceLow = std::min<int>(taps.sourceLow, static_cast<int>(srcStart + lo));
            taps.sourceHigh = std::max<int>(taps.sourceHigh, static_cast<int>(srcStart + hi + 1));
        }
    }
    taps.offset[static_cast<std::size_t>(outputs)] = static_cast<int>(taps.weights.size());
    // With no taps at all, both limits become 0, so the row scaler sees zero columns.
    if (taps.sourceHigh <= taps.sourceLow)
        taps.sourceLow = taps.sourceHigh = 0;
    return taps;
}

namespace {

using halftone::RowScaler;

// Column pass, plain: out[x] = sum over taps of ((row_t[x] << 8) * w_t) >> 16, for the bytes
// from..n-1.
void blendRowsPortable(const std::uint8_t* const* rows, const std::int32_t* weights, int taps, int from, int n,
                       std::uint16_t* out)
{
    // x counts bytes, not pixels: four per pixel, one per channel.
    for (int x = from; x < n; ++x) {
        std::uint32_t acc = 0;
        for (int t = 0; t < taps; ++t)
            acc += (static_cast<std::uint32_t>(rows[t][x]) << 8) * static_cast<std::uint32_t>(weights[t]) >> 16;
        out[x] = static_cast<std::uint16_t>(acc);
    }
}

// Row pass for one output pixel, plain: the four channels of the column-pass values at in
// (4 per pixel) weighted by weights, rounded back to bytes.
void blendPixelPortable(const std::uint16_t* in, const std::int32_t* weights, int taps, std::uint8_t* out)
{
    // in holds taps consecutive source pixels at four values each, starting with the output's
    // first tap.
    std::int32_t acc[4] = {0, 0, 0, 0};
    for (int t = 0; t < taps; ++t)
        for (int c = 0; c < 4; ++c)
            acc[c] += static_cast<std::int32_t>(in[4 * t + c]) * weights[t];
    for (int c = 0; c < 4; ++c)
        out[c] = static_cast<std::uint8_t>(std::min(255, (acc[c] + halftone::kRowRound) >> halftone::kRowShift));
}

#if defined(__SSE2__)
// Column pass, 16 bytes at a time; (v << 8) is v unpacked above a zero byte, and the
// unsigned high half of its product with w is the shift by 16.
void blendRowsSse2(const std::uint8_t* const* rows, const std::int32_t* weights, int taps, int n, std::uint16_t* out)
{
    int x = 0;
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= n; x += 16) {
        __m128i low = zero;
        __m128i high = zero;
        for (int t = 0; t < taps; ++t) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t] + x));
            // The cast keeps the weight's low 16 bits. _mm_mulhi_epu16 reads them as unsigned, so
            // a lone weight of 32768 still multiplies correctly.
            const __m128i w = _mm_set1_epi16(static_cast<short>(weights[t]));
            low = _mm_add_epi16(low, _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, v), w));
            high = _mm_add_epi16(high, _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, v), w));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 8), high);
    }
    // The bytes past the last full block of 16 are done by the portable loop, starting at x.
    blendRowsPortable(rows, weights, taps, x, n, out);
}

// Row pass for one output pixel: two taps per multiply-add.
void blendPixelSse2(const std::uint16_t* in, const std::int32_t* weights, int taps, std::uint8_t* out)
{
    __m128i acc = _mm_setzero_si128();
    int t = 0;
    for (; t + 2 <= taps; t += 2) {
        // Each load takes the four 16-bit channel sums of one tap pixel.
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 4 * t));
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 4 * (t + 1)));
        // Each 32-bit lane holds weight t in its low half and weight t+1 in its high half. After
        // the interleave, _mm_madd_epi16 then gives a_c*w_t + b_c*w_{t+1} per channel. This needs
        // column sums of at most 32640 and row weights of at most 16384, so both fit signed 16
        // bits.
        const __m128i w = _mm_set1_epi32(static_cast<int>((static_cast<std::uint32_t>(weights[t + 1]) << 16) |
                                                          static_cast<std::uint32_t>(weights[t])));
        acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), w));
    }
    // An odd last tap is paired with zeros. The weight's high half is 0 because the weight is
    // below 65536.
    if (t < taps) {
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 4 * t));
        const __m128i w = _mm_set1_epi32(weights[t]);
        acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi16(a, _mm_setzero_si128()), w));
    }
    acc = _mm_srli_epi32(_mm_add_epi32(acc, _mm_set1_epi32(halftone::kRowRound)), halftone::kRowShift);
    // The two saturating packs clamp each channel to 0..255, doing the work of the portable
    // min(255). The low four bytes are then B, G, R, X.
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(acc, acc), acc);
    const int value = _mm_cvtsi128_si32(packed);
    std::memcpy(out, &value, 4);
}
#endif

// The portable and SSE2 kernels: column sums kept as B, G, R, X per pixel, one output pixel
// at a time along the row.
class InterleavedRowScaler final : public RowScaler {
public:
    // across_ is kept by reference, so the AxisTaps must outlive the scaler. blended_ gets at
    // least four entries, so data() has storage even with no columns.
    InterleavedRowScaler(const AxisTaps& across, int outputs, bool sse2)
        : across_(across),
          columns_(across.sourceHigh - across.sourceLow),
          blended_(static_cast<std::size_t>(std::max(columns_, 1)) * 4, 0),
          outRow_(static_cast<std::size_t>(outputs) * 4),
          sse2_(sse2)
    {
    }

    void blendRows(const std::uint8_t* const* rows, const std::int32_t* weights, int taps) override
    {
        // With no columns, no output has taps, so writeRow fills the whole row black without
        // reading blended_.
        if (columns_ <= 0)
            return;
#if defined(__SSE2__)
        if (sse2_) {
            // Each entry of rows already points at column sourceLow, so blended_[4*c] belongs to
            // source column sourceLow + c.
            blendRowsSse2(rows, weights, taps, columns_ * 4, blended_.data());
            return;
        }
#endif
        blendRowsPortable(rows, weights, taps, 0, columns_ * 4, blended_.data());
    }

    void writeRow(std::uint8_t* out, PixelLayout layout) override
    {
        // The output count is recovered from outRow_, sized as four bytes per output in the
        // constructor.
        const int outputs = static_cast<int>(outRow_.size() / 4);
        for (int x = 0; x < outputs; ++x) {
            const int first = across_.offset[static_cast<std::size_t>(x)];
            const int count = across_.offset[static_cast<std::size_t>(x) + 1] - first;
            std::uint8_t* pixel = outRow_.data() + 4 * x;
            if (count == 0) {
                std::memset(pixel, 0, 4);   // no source under this pixel: black
                continue;
            }
            // Subtracting sourceLow turns the tap's source column into its position in blended_.
            const std::uint16_t* in =
                blended_.data() + static_cast<std::ptrdiff_t>(across_.first[static_cast<std::size_t>(x)] - across_.sourceLow) * 4;
#if defined(__SSE2__)
            if (sse2_) {
                blendPixelSse2(in, across_.weights.data() + first, count, pixel);
                continue;
            }
#endif
            blendPixelPortable(in, across_.weights.data() + first, count, pixel);
        }
        // The finished B, G, R, X row is converted into the destination layout in one call.
        storeBgrxRow(outRow_.data(), outputs, out, layout);
    }

private:
    const AxisTaps& across_;
    int columns_;
    std::vector<std::uint16_t> blended_;
    std::vector<std::uint8_t> outRow_;
    bool sse2_;
};

// The feature checks run once each, on the first call, as function-local statics. SSE2 is decided
// at compile time. AVX-512 counts only when all four features are present.
bool cpuHas(ScalerKernel kernel)
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    static const bool avx512 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
    }();
#else
    const bool avx2 = false;
    const bool avx512 = false;
#endif
    switch (kernel) {
    case ScalerKernel::Portable: return true;
#if defined(__SSE2__)
    case ScalerKernel::Sse2: return true;
#else
    case ScalerKernel::Sse2: return false;
#endif
    case ScalerKernel::Avx2: return avx2;
    case ScalerKernel::Avx512: return avx512;
    }
    return false;
}

// The AVX factories may return nullptr, and so may an unrecognised kernel. The interleaved scaler
// then takes over, using SSE2 for every kernel except Portable.
std::unique_ptr<RowScaler> makeRowScaler(ScalerKernel kernel, const AxisTaps& across, int outputs)
{
    std::unique_ptr<RowScaler> scaler;
    if (kernel == ScalerKernel::Avx512)
        scaler = halftone::makeAvx512RowScaler(across, outputs);
    else if (kernel == ScalerKernel::Avx2)
        scaler = halftone::makeAvx2RowScaler(across, outputs);
    if (!scaler)
        scaler = std::make_unique<InterleavedRowScaler>(across, outputs, kernel != ScalerKernel::Portable);
    return scaler;
}

void storeRow(ScalerKernel kernel, const std::uint8_t* bgrx, int count, std::uint8_t* out, PixelLayout layout)
{
    if (kernel == ScalerKernel::Avx512)
        halftone::storeBgrxRowAvx512(bgrx, count, out, layout);
    else if (kernel == ScalerKernel::Avx2)
        halftone::storeBgrxRowAvx2(bgrx, count, out, layout);
    else
        storeBgrxRow(bgrx, count, out, layout);
}

// Same size, whole source inside: each destination pixel is its source pixel converted.
bool copyUnscaled(const BgrxPixels& src, const Span2D& srcRect, PixelPlane& dst, const Span2D& dstRect, long long left,
                  long long right, long long top, long long bottom, ScalerKernel kernel)
{
    // A false result, for a size change or a source rectangle reaching outside the source, sends
    // the caller to the scaling path.
    if (srcRect.w != dstRect.w || srcRect.h != dstRect.h || srcRect.x < 0 || srcRect.y < 0 ||
        srcRect.x + srcRect.w > src.width || srcRect.y + srcRect.h > src.height)
        return false;
    const int count = static_cast<int>(right - left);
    for (long long j = top; j < bottom; ++j) {
        // Only the visible part is copied: rows top..bottom-1 and columns left..right-1, offset
        // into both rectangles.
        const std::uint8_t* in = src.bits + (srcRect.y + j) * src.stride + (srcRect.x + left) * 4;
        storeRow(kernel, in, count, dst.row(static_cast<int>(dstRect.y + j)) + (dstRect.x + left) * bytesPerPixel(dst.layout),
                 dst.layout);
    }
    return true;
}

} // namespace

bool scalerKernelAvailable(ScalerKernel kernel)
{
    return cpuHas(kernel);
}

ScalerKernel bestScalerKernel()
{
    for (ScalerKernel kernel : {ScalerKernel::Avx512, ScalerKernel::Avx2, ScalerKernel::Sse2})
        if (cpuHas(kernel))
            return kernel;
    return ScalerKernel::Portable;
}

void scaleAreaAverage(const BgrxPixels& src, const Span2D& srcRect, PixelPlane& dst, const Span2D& dstRect)
{
    // The best kernel is chosen once, on the first call, and reused.
    static const ScalerKernel best = bestScalerKernel();
    scaleAreaAverage(src, srcRect, dst, dstRect, best);
}

void scaleAreaAverage(const BgrxPixels& src, const Span2D& srcRect, PixelPlane& dst, const Span2D& dstRect,
                      ScalerKernel kernel)
{
    if (!cpuHas(kernel))
        kernel = ScalerKernel::Portable;
    // These are visible ranges in destination-rectangle coordinates. For dstRect.x = -5, w = 20
    // and dst.width 10, left is 5 and right is min(20, 15) = 15, so 10 outputs are written from
    // destination x 0.
    const long long visibleLeft = std::max(0LL, -dstRect.x);
    const long long visibleRight = std::min(dstRect.w, static_cast<long long>(dst.width) - dstRect.x);
    const long long visibleTop = std::max(0LL, -dstRect.y);
    const long long visibleBottom = std::min(dstRect.h, static_cast<long long>(dst.height) - dstRect.y);
    if (visibleRight <= visibleLeft || visibleBottom <= visibleTop)
        return;
    if (copyUnscaled(src, srcRect, dst, dstRect, visibleLeft, visibleRight, visibleTop, visibleBottom, kernel))
        return;

    // Each axis uses the weight scale of its own pass: across feeds the row pass and down feeds
    // the column pass.
    const AxisTaps across = buildAreaTaps(srcRect.x, srcRect.w, src.width, dstRect.w, visibleLeft, visibleRight, kRowWeightOne);
    const AxisTaps down = buildAreaTaps(srcRect.y, srcRect.h, src.height, dstRect.h, visibleTop, visibleBottom, kColumnWeightOne);

    const int outputs = static_cast<int>(visibleRight - visibleLeft);
    const std::unique_ptr<RowScaler> scaler = makeRowScaler(kernel, across, outputs);
    std::vector<const std::uint8_t*> rows;

    for (long long k = 0; k < visibleBottom - visibleTop; ++k) {
        const int firstTap = down.offset[static_cast<std::size_t>(k)];
        const int taps = down.offset[static_cast<std::size_t>(k) + 1] - firstTap;
        // A row with zero taps passes no rows, so blendRows yields zeros and the row comes out
        // black.
        rows.resize(static_cast<std::size_t>(taps));
        for (int t = 0; t < taps; ++t)
            rows[static_cast<std::size_t>(t)] = src.bits + static_cast<std::ptrdiff_t>(down.first[static_cast<std::size_t>(k)] + t) * src.stride +
                                                static_cast<std::ptrdiff_t>(across.sourceLow) * 4;
        scaler->blendRows(rows.data(), down.weights.data() + firstTap, taps);
        const long long y = dstRect.y + visibleTop + k;
        scaler->writeRow(dst.row(static_cast<int>(y)) + (dstRect.x + visibleLeft) * bytesPerPixel(dst.layout), dst.layout);
    }
}

} // namespace plat
