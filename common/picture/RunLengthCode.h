// The run-length code that carries 16-bit pictures: a sequence of 16-bit code words standing
// for a sequence of 16-bit picture words.
//
//   0x0000-0x7FFF      literal: the word itself
//   0x8000 + k         k in 1..2047: run, the next word repeated k times (the pair is two
//                      code words)
//   0x8000             the next word is consumed, nothing is produced
//   0x8800-0xFFFF      (bits 11-14 not all zero) consumed alone, nothing is produced
//
// The encoder writes only literals and runs of 3 to 2047; the decoder accepts every word above.
// Both have a portable scalar kernel and an AVX2 kernel, and the encoder also an AVX-512 one;
// the widest the processor has is picked once at run time, and all produce identical results.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hv {

inline constexpr std::uint16_t RUN_MARKER = 0x8000;
inline constexpr std::uint16_t RUN_LENGTH_MASK = 0x07FF;    // k, bits 0-10 of a run marker
inline constexpr std::uint16_t IGNORED_WORD_BITS = 0x7800;  // bits 11-14: any set, word ignored
inline constexpr std::uint32_t MAX_RUN_LENGTH = 2047;

// Which implementation of a codec or difference function to use.
enum class Kernel { Scalar, Avx2, Avx512 };

// True when the processor running us has AVX2 (checked once).
bool cpuHasAvx2();

// True when the processor running us has the AVX-512 parts the encoder uses: F, BW, VL, VBMI2
// (word compress), and BMI2 (checked once).
bool cpuHasAvx512();

// The kernel the plain difference functions use: Avx2 when the processor has it, otherwise
// Scalar.
Kernel activeKernel();

// The kernel encodeRuns and decodeRuns use: Avx512 when the processor has it, otherwise
// activeKernel().
Kernel runLengthKernel();

// Codes the n words of `words` into `code` and returns the number of code words written,
// never more than n (0 for n == 0). `code` must hold n words and must not overlap `words`;
// the vector kernels may use all of code[0..n) as scratch, so only the first (returned) words
// are meaningful.
std::size_t encodeRuns(const std::uint16_t* words, std::size_t n, std::uint16_t* code);

struct DecodeResult {
    std::size_t wordsWritten;   // words produced into the output, from its start
    bool overrun;               // the code stood for more words than the output holds
};

// Decodes the m code words of `code` into `out`, which holds `capacity` words, and must not
// overlap `code`. Reads only code[0..m) and writes only inside out[0..capacity): the decoded
// words go to out[0..wordsWritten), and the AVX2 kernel may leave scratch in the words after
// them. A code standing for more words than fit is decoded as far as the output reaches (a
// run is cut at its end), then decoding stops with overrun = true and wordsWritten == capacity.
// A run marker as the last code word has no value word: it is consumed and produces nothing.
DecodeResult decodeRuns(const std::uint16_t* code, std::size_t m, std::uint16_t* out, std::size_t capacity);

// The same with a chosen kernel, for tests, fuzzing and benchmarks. A kernel the processor
// lacks runs the scalar one. The decoder has no AVX-512 kernel: Kernel::Avx512 runs the AVX2
// decoder.
std::size_t encodeRunsWith(Kernel kernel, const std::uint16_t* words, std::size_t n, std::uint16_t* code);
DecodeResult decodeRunsWith(Kernel kernel, const std::uint16_t* code, std::size_t m, std::uint16_t* out,
                            std::size_t capacity);

} // namespace hv
