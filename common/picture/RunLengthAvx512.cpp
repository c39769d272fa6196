// The AVX-512 run-length encoder. Everything here is compiled for AVX-512 through target
// attributes and is only called once the processor has been found to have it.
#include "common/picture/RunLengthKernels.h"

#if HV_HAVE_AVX512_KERNELS

#include <immintrin.h>

namespace hv::runlength {

namespace {

#define HV_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi,bmi2,lzcnt,popcnt")))

// A vector holds 32 words; a window is two vectors, 64 words, and word j of a window is bit j of
// a 64-bit mask.
constexpr std::size_t LANES = 32;
constexpr std::size_t WINDOW = 2 * LANES;

// Constant vectors, filled in at compile time.
struct alignas(64) Tables {
    std::uint8_t byteIndex[WINDOW];      // j: the index of each word of a window, as bytes
    std::uint16_t markerBase[WINDOW];    // 0x8001 - j: plus the index of a stretch's last word at
                                         // its first word, the stretch's run marker
    std::uint16_t shiftByOne[LANES];     // j + 1: lanes that shift a pair of vectors by one word
};

constexpr Tables makeTables()
{
    Tables t{};
    for (std::size_t j = 0; j < WINDOW; ++j) {
        t.byteIndex[j] = static_cast<std::uint8_t>(j);
        t.markerBase[j] = static_cast<std::uint16_t>(RUN_MARKER + 1 - j);
    }
    for (std::size_t j = 0; j < LANES; ++j)
        t.shiftByOne[j] = static_cast<std::uint16_t>(j + 1);
    return t;
}

constexpr Tables TABLES = makeTables();

HV_AVX512 inline __m512i load512(const void* p)
{
    return _mm512_loadu_si512(p);
}

// The first word from `from` on that differs from v, or `end`.
HV_AVX512 const std::uint16_t* stretchEnd(const std::uint16_t* from, const std::uint16_t* end, std::uint16_t v)
{
    const __m512i value = _mm512_set1_epi16(static_cast<short>(v));
    for (; end - from >= std::ptrdiff_t(LANES); from += LANES) {
        const std::uint32_t differ = _mm512_cmpneq_epi16_mask(load512(from), value);
        if (differ != 0)
            return from + __builtin_ctz(differ);
    }
    while (from < end && *from == v)
        ++from;
    return from;
}

} // namespace

// Works through the input in windows of 64 words at a fixed stride, without a branch on the
// words in the common case, so that windows overlap in the processor.
//
// A word is coded as a literal unless its stretch of equal words is three or longer ("long"),
// which a triple of equal words starting at it or at one of the two words before it shows. A
// long stretch is coded as its first two words: the first becomes the run marker, the second
// keeps the value. So a window keeps the words of short stretches and the first two of each
// long one, puts the markers in, and compresses the kept words to the output, a vector at a time.
//
// A marker needs its stretch's length. For long stretches inside the window, the indices of
// their last words are compressed into a list and expanded back onto their first words. A long
// stretch still open at the window's end gets a provisional marker, whose output position is
// remembered and which is overwritten with the real length in the window where the stretch ends
// (at most 127 words later). A window whose 65 words (with the next one) are all equal takes
// the one branch on the words: the stretch is measured with a vector scan and coded from its
// marker on like the scalar kernel does (cut into runs of 2047), and the next window starts after
// it. A window of literals only is stored as it is.
//
// What a window's first words need from the words before it (is the first word equal to the one
// before, do triples start one or two words earlier, did a long stretch start on the word before
// so that this word is its value) is carried over from the previous window. The output never
// passes the input, so the vector stores stay inside the output; the last words (under 96) go
// the scalar way, from the open stretch's start if there is one. The result is word for word
// that of the scalar kernel.
HV_AVX512 std::size_t encodeAvx512(const std::uint16_t* words, std::size_t n, std::uint16_t* code)
{
    if (n < WINDOW + LANES)
        return encodeScalarFrom(words, n, 0, code, 0);
    const __m512i byteIndex = _mm512_load_si512(TABLES.byteIndex);
    const __m512i markerBaseLow = _mm512_load_si512(TABLES.markerBase);
    const __m512i markerBaseHigh = _mm512_load_si512(TABLES.markerBase + LANES);
    const __m512i shiftByOne = _mm512_load_si512(TABLES.shiftByOne);
    // Loads reach in[95], so windows start up to `last`; stores reach out[63] <= in[63].
    const std::uint16_t* const last = words + n - (WINDOW + LANES);
    const std::uint16_t* in = words;
    std::uint16_t* out = code;
    std::uint64_t sameBefore = 0;        // bit 63: in[-1] == in[0]
    std::uint64_t tripleBefore = 0;      // bits 62 and 63: triples start at in[-2] and in[-1]
    std::uint64_t longStartBefore = 0;   // bit 63: a long stretch starts at in[-1]
    // A long stretch that runs through in[-1] into in[0]: its provisional marker (null when there
    // is none) and its first word.
    std::uint16_t* openMarker = nullptr;
    const std::uint16_t* openStart = in;
    __m512i low = load512(in);   // in[0..32), then the window's high vector in[32..64)
    while (in <= last) {
        const __m512i high = load512(in + LANES);
        const __m512i after = load512(in + WINDOW);
        const std::uint64_t same =   // bit j: in[j] == in[j + 1]
            _mm512_cmpeq_epi16_mask(low, _mm512_permutex2var_epi16(low, shiftByOne, high)) |
            std::uint64_t{_mm512_cmpeq_epi16_mask(high, _mm512_permutex2var_epi16(high, shiftByOne, after))} << 32;
        const std::uint64_t sameAfter = std::uint64_t{in[WINDOW] == in[WINDOW + 1]} << 63;
        const std::uint64_t triple = same & (same >> 1 | sameAfter);
        const std::uint64_t inLong = triple | triple << 1 | triple << 2 | tripleBefore >> 62 | tripleBefore >> 63;
        const std::uint64_t ends = ~same;   // the last words of stretches

        if (inLong == 0) {   // literals only (so nothing is open either)
            _mm512_storeu_si512(out, low);
            _mm512_storeu_si512(out + LANES, high);
            out += WINDOW;
            longStartBefore = 0;
        } else if (ends == 0) {   // in[0..64] are one stretch
            const std::uint16_t v = in[0];
            const std::uint16_t* const first = openMarker ? openStart : in;
            std::uint16_t* const marker = openMarker ? openMarker : out;
            const std::uint16_t* const end = stretchEnd(in + WINDOW + 1, last + WINDOW + LANES, v);
            out = marker + emitStretch(v, std::size_t(end - first), marker, 0);
            in = end;
            low = in <= last ? load512(in) : low;
            sameBefore = 0;
            tripleBefore = 0;
            longStartBefore = 0;
            openMarker = nullptr;
            continue;
        } else {
            const std::uint64_t longStarts = inLong & ~(same << 1 | sameBefore >> 63);
            std::uint64_t longEnds = inLong & ends;

            // An open stretch ends at the window's first end: its marker gets the real length, and
            // that end is not one of the window's own stretches. (When nothing is open, the store
            // goes to out[0], which the window's stores overwrite.)
            const std::ptrdiff_t headLength = in + __builtin_ctzll(ends) + 1 - openStart;
            *(openMarker ? openMarker : out) = static_cast<std::uint16_t>(RUN_MARKER | headLength);
            longEnds &= openMarker ? longEnds - 1 : longEnds;

            const __m512i lastIndex =   // bytes
                _mm512_maskz_expand_epi8(longStarts, _mm512_maskz_compress_epi8(longEnds, byteIndex));
            const __m512i codedLow = _mm512_mask_add_epi16(
                low, __mmask32(longStarts), _mm512_cvtepu8_epi16(_mm512_castsi512_si256(lastIndex)), markerBaseLow);
            const __m512i codedHigh = _mm512_mask_add_epi16(high, __mmask32(longStarts >> 32),
                                                            _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(lastIndex, 1)),
                                                            markerBaseHigh);
            const std::uint64_t keep = ~inLong | longStarts | longStarts << 1 | longStartBefore >> 63;

            // A long stretch left open here started in this window: it has the last long start.
            const bool openAfter = (same & inLong) >> 63 != 0;
            const int lastStart = 63 - __builtin_clzll(longStarts | 1u);
            std::uint16_t* const lastMarker = out + __builtin_popcountll(_bzhi_u64(keep, unsigned(lastStart)));
            openMarker = openAfter ? lastMarker : nullptr;
            openStart = openAfter ? in + lastStart : openStart;

            _mm512_storeu_si512(out, _mm512_maskz_compress_epi16(__mmask32(keep), codedLow));
            out += __builtin_popcount(std::uint32_t(keep));
            _mm512_storeu_si512(out, _mm512_maskz_compress_epi16(__mmask32(keep >> 32), codedHigh));
            out += __builtin_popcount(std::uint32_t(keep >> 32));
            longStartBefore = longStarts;
        }
        in += WINDOW;
        low = after;
        sameBefore = same;
        tripleBefore = triple;
    }
    if (openMarker) {   // code the open stretch again from its start
        in = openStart;
        out = openMarker;
    }
    return encodeScalarFrom(words, n, std::size_t(in - words), code, std::size_t(out - code));
}

} // namespace hv::runlength

#endif // HV_HAVE_AVX512_KERNELS
