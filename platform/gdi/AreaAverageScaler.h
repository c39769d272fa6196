// The half-tone stretch: every destination pixel is the average of the source area it
// covers, each source pixel weighted by the part of it that lies inside that area. Done in
// two passes (columns of source rows first, then along the row) in fixed point. The kernels
// (portable, SSE2, AVX2, AVX-512) share that arithmetic and give the same pixels; the widest
// one the processor has is chosen at run time. Internal to the drawing room.
#pragma once

#include "platform/gdi/PixelRows.h"

#include <cstdint>
#include <vector>

namespace plat {

// 32-bit B, G, R, X source pixels.
struct BgrxPixels {
    const std::uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// A rectangle as origin and size, wide enough for any int arithmetic on it.
struct Span2D {
    long long x = 0;
    long long y = 0;
    long long w = 0;
    long long h = 0;
};

// The weights of one axis for the destination pixels visibleFrom..visibleTo-1 (counted from
// the start of the destination side): output j covers source positions
// [j * srcLength / dstLength, (j + 1) * srcLength / dstLength) from srcStart. Taps outside
// 0..srcAvailable-1 are left out, so that missing source counts as black. The weights of an
// output sum to weightOne when its whole area lies inside the source.
struct AxisTaps {
    std::vector<int> first;          // per output: source index of its first tap
    std::vector<int> offset;         // per output, plus one: start of its weights
    std::vector<std::int32_t> weights;
    int sourceLow = 0;               // source indices used: sourceLow .. sourceHigh-1
    int sourceHigh = 0;
};
AxisTaps buildAreaTaps(long long srcStart, long long srcLength, int srcAvailable, long long dstLength,
                       long long visibleFrom, long long visibleTo, int weightOne);

// Weight scales of the two passes.
inline constexpr int kColumnWeightOne = 1 << 15;
inline constexpr int kRowWeightOne = 1 << 14;

// The arithmetic, per channel v of a source pixel: the column pass sums
// ((v << 8) * w) >> 16 over its rows (weights summing to kColumnWeightOne, so the sum is the
// channel times 128 and fits 16 bits); the row pass gives min(255, (sum of c * w + 2^20) >> 21)
// over its columns (weights summing to kRowWeightOne). A pixel without source is black.

enum class ScalerKernel {
    Portable,   // plain C++: the reference for the others
    Sse2,
    Avx2,
    Avx512,     // F, BW, VL and VBMI
};

bool scalerKernelAvailable(ScalerKernel kernel);
// The widest kernel this processor runs.
ScalerKernel bestScalerKernel();

// Scales the source rectangle onto the destination rectangle, writing only the part of it
// inside dst. The second form takes the kernel (the portable one if this processor lacks it).
void scaleAreaAverage(const BgrxPixels& src, const Span2D& srcRect, PixelPlane& dst, const Span2D& dstRect);
void scaleAreaAverage(const BgrxPixels& src, const Span2D& srcRect, PixelPlane& dst, const Span2D& dstRect,
                      ScalerKernel kernel);

} // namespace plat
