// Where a difference picture changes anything: the smallest rectangle of pixels that holds
// every non-zero byte, so that only that part of the view needs painting again.
#pragma once

#include "platform/core/Types.h"

#include <cstddef>
#include <cstdint>

namespace hv {

// The pixel array of `height` rows of `rowBytes` bytes each, at `bitsPerPixel` (8 or more).
// Returns the rectangle (right and bottom excluded) of the pixels that have a non-zero byte;
// an empty rectangle (all zero) when nothing changes. Rows before `firstRow` are known to be
// zero and are not read.
plat::RECT changedArea(const std::uint8_t* difference, std::size_t rowBytes, std::size_t height, int bitsPerPixel,
                       std::size_t firstRow = 0);

// Where the first non-zero word of a run-length coded difference lands in the decoded words,
// read from the code as decodeRuns reads it: the zero runs that lead a small change cost a
// word pair each instead of the picture's length. When the code produces no non-zero word,
// the number of words it produces.
std::size_t firstChangedWord(const std::uint16_t* code, std::size_t codeWords);

} // namespace hv
