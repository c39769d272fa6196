// Difference pictures: the exclusive-or of a raw picture and the previous raw picture, of the
// same length. The host forms one, the viewer applies one to its previous picture.
//
// Both work in units: 32-bit units when the length is a multiple of 4, 16-bit units otherwise.
// (A stray last byte of an odd length, which a well-formed picture never has, is a unit of its
// own.) Xor gives the same bytes whatever the unit width, so the vector kernels do the body in
// wide blocks; only the tail is walked unit by unit.
#pragma once

#include "common/picture/RunLengthCode.h"   // Kernel, cpuHasAvx2

#include <cstddef>

namespace hv {

// The unit width, in bytes, for a picture of `length` bytes: 4 or 2.
constexpr std::size_t differenceUnitBytes(std::size_t length)
{
    return length % 4 == 0 ? 4 : 2;
}

// difference = previous xor current over `length` bytes. Returns true when every unit came out
// zero (nothing changed). `difference` may be the same buffer as `previous` or `current`, but
// must not partly overlap either. Forming it over `previous` (the new picture's buffer then
// serving as the previous picture) moves a third less memory than a separate buffer.
bool formDifference(const void* previous, const void* current, void* difference, std::size_t length);

// Xors every non-zero unit of `difference` into the same unit of `picture`, turning the
// previous picture into the new one in place; zero units leave the picture's bytes untouched.
void applyDifference(void* picture, const void* difference, std::size_t length);

// The same with a chosen kernel, for tests and benchmarks. Kernel::Avx2 on a processor without
// AVX2 runs the scalar kernel.
bool formDifferenceWith(Kernel kernel, const void* previous, const void* current, void* difference,
                        std::size_t length);
void applyDifferenceWith(Kernel kernel, void* picture, const void* difference, std::size_t length);

} // namespace hv
