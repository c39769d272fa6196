// A run-length coded 16-bit difference applied straight to the previous picture: each decoded
// word is xor-ed into the picture where it lands, the zero runs (the unchanged part, most of a
// typical difference) are stepped over without touching memory, and the rectangle that holds
// every changed pixel comes out on the way. This does the work of decoding the difference
// into a buffer of the picture's size, finding its changed area and applying it, while
// reading and writing only what the code changes.
#pragma once

#include "platform/core/Types.h"

#include <cstddef>
#include <cstdint>

namespace hv::vistelle {

// The number of words the code stands for, read as decodeRuns reads it; counting stops once
// it passes `limit` (and returns a number above it).
std::size_t codedWordCount(const std::uint16_t* code, std::size_t codeWords, std::size_t limit);

// Applies the difference coded in code[0..codeWords) to `picture`, `height` rows of `rowWords`
// 16-bit pixels. False, with the picture untouched, when the code does not stand for exactly
// rowWords * height words. On success `changed` is the smallest rectangle (right and bottom
// excluded) holding every pixel the difference changes; empty when it changes nothing.
bool applyCodedDifference(const std::uint16_t* code, std::size_t codeWords, std::uint16_t* picture,
                          std::size_t rowWords, std::size_t height, plat::RECT& changed);

} // namespace hv::vistelle
