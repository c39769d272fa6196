// The half-tone stretch's kernels behind one interface: each keeps the column pass's sums of
// one output row in its own layout and turns them into that row's pixels. The AVX2 and AVX-512
// kernels live in files of their own, compiled for those instruction sets and called only
// when the processor has them. Internal to the half-tone scaler.
#pragma once

#include "platform/gdi/AreaAverageScaler.h"

#include <cstdint>
#include <memory>

namespace plat::halftone {

class RowScaler {
public:
    virtual ~RowScaler() = default;
    // Column pass: the taps rows (each pointing at the first source column used) weighted by
    // weights, kept for the next row pass. No taps gives zeros.
    virtual void blendRows(const std::uint8_t* const* rows, const std::int32_t* weights, int taps) = 0;
    // Row pass over the kept sums: the row's outputs, written in layout from out.
    virtual void writeRow(std::uint8_t* out, PixelLayout layout) = 0;
};

// For the horizontal taps across (relative to its sourceLow, over its columns) of a call.
// nullptr where the kernel is not built for this machine.
std::unique_ptr<RowScaler> makeAvx2RowScaler(const AxisTaps& across, int outputs);
std::unique_ptr<RowScaler> makeAvx512RowScaler(const AxisTaps& across, int outputs);

// storeBgrxRow for the unscaled copy, in the kernel's width.
void storeBgrxRowAvx2(const std::uint8_t* bgrx, int count, std::uint8_t* out, PixelLayout layout);
void storeBgrxRowAvx512(const std::uint8_t* bgrx, int count, std::uint8_t* out, PixelLayout layout);

// The row pass's rounding: the column sums times weights summing to kRowWeightOne, back to
// a byte.
inline constexpr int kRowRound = 1 << 20;
inline constexpr int kRowShift = 21;

} // namespace plat::halftone
