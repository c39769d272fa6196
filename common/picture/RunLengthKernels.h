// The pieces the run-length kernels share across their files: the scalar coder that every vector
// kernel falls back on for stretches it hands over and for the last words, and the vector kernels
// compiled for wider instruction sets than the rest of the library.
#pragma once

#include "common/picture/RunLengthCode.h"

#include <cstddef>
#include <cstdint>

// The AVX-512 kernels are compiled with per-function target attributes, so only x86-64 and a
// compiler that knows word compress (VBMI2) are needed, not a processor that has it. Defining
// HV_HAVE_AVX512_KERNELS as 0 leaves them out.
#ifndef HV_HAVE_AVX512_KERNELS
#if defined(__x86_64__) && (defined(__clang__) ? __clang_major__ >= 8 : defined(__GNUC__) && __GNUC__ >= 8)
#define HV_HAVE_AVX512_KERNELS 1
#else
#define HV_HAVE_AVX512_KERNELS 0
#endif
#endif

namespace hv::runlength {

// Codes a stretch of `length` (≥ 1) equal words v from code[o] on, as the encoder does: it
// cuts off runs of 2047 while they last, then writes the rest as nothing, v, v v, or a run.
// Returns the new output position.
inline std::size_t emitStretch(std::uint16_t v, std::size_t length, std::uint16_t* code, std::size_t o)
{
    while (length >= MAX_RUN_LENGTH) {
        code[o++] = RUN_MARKER | MAX_RUN_LENGTH;
        code[o++] = v;
        length -= MAX_RUN_LENGTH;
    }
    if (length >= 3) {
        code[o++] = static_cast<std::uint16_t>(RUN_MARKER | length);
        code[o++] = v;
    } else {
        if (length >= 1)
            code[o++] = v;
        if (length == 2)
            code[o++] = v;
    }
    return o;
}

// Codes words[i..n) from code[o] on and returns the new output position. Position i must start
// a stretch of equal words, or sit in a stretch of at most two (whose words are literals however
// it is split).
std::size_t encodeScalarFrom(const std::uint16_t* words, std::size_t n, std::size_t i, std::uint16_t* code,
                             std::size_t o);

#if HV_HAVE_AVX512_KERNELS
// Needs AVX-512 F, BW and VBMI2 and BMI2; same contract as encodeRuns.
std::size_t encodeAvx512(const std::uint16_t* words, std::size_t n, std::uint16_t* code);
#endif

} // namespace hv::runlength
