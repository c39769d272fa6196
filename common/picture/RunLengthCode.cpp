#include "common/picture/RunLengthCode.h"
#include "common/picture/RunLengthKernels.h"

#if defined(__x86_64__) || defined(__i386__)
#define HV_HAVE_X86_KERNELS 1
#include <immintrin.h>
#else
#define HV_HAVE_X86_KERNELS 0
#endif

namespace hv {

bool cpuHasAvx2()
{
#if HV_HAVE_X86_KERNELS
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

bool cpuHasAvx512()
{
#if HV_HAVE_AVX512_KERNELS
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2") &&
               __builtin_cpu_supports("bmi2");
    }();
    return has;
#else
    return false;
#endif
}

Kernel activeKernel()
{
    static const Kernel kernel = cpuHasAvx2() ? Kernel::Avx2 : Kernel::Scalar;
    return kernel;
}

Kernel runLengthKernel()
{
    static const Kernel kernel = cpuHasAvx512() ? Kernel::Avx512 : activeKernel();
    return kernel;
}

namespace runlength {

std::size_t encodeScalarFrom(const std::uint16_t* words, std::size_t n, std::size_t i, std::uint16_t* code,
                             std::size_t o)
{
    while (i < n) {
        const std::uint16_t v = words[i];
        if (i + 1 == n || words[i + 1] != v) {   // a word unlike the next: the common case
            code[o++] = v;
            ++i;
            continue;
        }
        std::size_t end = i + 2;
        while (end < n && words[end] == v)
            ++end;
        o = emitStretch(v, end - i, code, o);
        i = end;
    }
    return o;
}

} // namespace runlength

namespace {

using runlength::emitStretch;
using runlength::encodeScalarFrom;

inline void fillScalar(std::uint16_t* out, std::size_t count, std::uint16_t v)
{
    for (std::size_t j = 0; j < count; ++j)
        out[j] = v;
}

// Decodes code[p..m) into out[o..capacity), word by word.
DecodeResult decodeScalarFrom(const std::uint16_t* code, std::size_t m, std::size_t p, std::uint16_t* out,
                              std::size_t capacity, std::size_t o)
{
    while (p < m) {
        const std::uint16_t w = code[p++];
        if ((w & RUN_MARKER) == 0) {
            if (o == capacity)
                return {o, true};
            out[o++] = w;
            continue;
        }
        if (w & IGNORED_WORD_BITS)
            continue;
        if (p == m)
            break;   // a run marker as the last word: nothing to repeat
        const std::uint16_t v = code[p++];
        const std::size_t k = w & RUN_LENGTH_MASK;
        if (k > capacity - o) {
            fillScalar(out + o, capacity - o, v);
            return {capacity, true};
        }
        fillScalar(out + o, k, v);
        o += k;
    }
    return {o, false};
}

std::size_t encodeScalar(const std::uint16_t* words, std::size_t n, std::uint16_t* code)
{
    return encodeScalarFrom(words, n, 0, code, 0);
}

DecodeResult decodeScalar(const std::uint16_t* code, std::size_t m, std::uint16_t* out, std::size_t capacity)
{
    return decodeScalarFrom(code, m, 0, out, capacity, 0);
}

#if HV_HAVE_X86_KERNELS

#define HV_AVX2 __attribute__((target("avx2")))

// The AVX2 kernels look at windows of 32 words held in two vectors. Masks come out of
// movemask with two bits per 16-bit word, so word j of a window is bit pair 2j..2j+1 of a
// 64-bit mask; firstMarked and fromOffset work in word offsets on such masks.

constexpr std::size_t WINDOW = 32;

HV_AVX2 inline __m256i load256(const std::uint16_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

HV_AVX2 inline void store256(std::uint16_t* p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

HV_AVX2 inline std::uint64_t windowMask(__m256i low, __m256i high)
{
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

// Word offset of the lowest word marked in a non-zero window mask.
inline std::size_t firstMarked(std::uint64_t mask)
{
    return static_cast<std::size_t>(__builtin_ctzll(mask)) >> 1;
}

// The mask without its words below `offset` (offset <= WINDOW).
inline std::uint64_t fromOffset(std::uint64_t mask, std::size_t offset)
{
    return offset >= WINDOW ? 0 : mask & (~std::uint64_t{0} << (2 * offset));
}

// Copies 32 words; the caller counts only those it needs, the rest is scratch.
HV_AVX2 inline void copyWindow(std::uint16_t* out, const std::uint16_t* in)
{
    store256(out, load256(in));
    store256(out + 16, load256(in + 16));
}

// The first index from `from` on whose word differs from v, or n.
HV_AVX2 inline std::size_t stretchEnd(const std::uint16_t* words, std::size_t from, std::size_t n,
                                      std::uint16_t v)
{
    const __m256i value = _mm256_set1_epi16(static_cast<short>(v));
    for (; from + WINDOW <= n; from += WINDOW) {
        const std::uint64_t differ = ~windowMask(_mm256_cmpeq_epi16(load256(words + from), value),
                                                 _mm256_cmpeq_epi16(load256(words + from + 16), value));
        if (differ != 0)
            return from + firstMarked(differ);
    }
    while (from < n && words[from] == v)
        ++from;
    return from;
}

// Works through the input in windows of 32 words. For each window two masks are formed from
// shifted loads: `same`, where a word equals the next one, and `triple`, where three equal
// words start. A window without a triple is copied wholesale as literals. Otherwise each
// triple start is taken in turn from the masks already in hand: the literals before it are
// copied as a block, the stretch's end is the next word that differs from its successor, and
// the run is written as a marker and the value. A stretch that goes past the window is measured
// with a vector scan and coded like the scalar kernel does (cut into runs of 2047), and the next
// window starts after it. Every window therefore starts on a stretch start or inside a stretch
// of at most two words (which codes as literals however it is split), so the output is word for
// word that of the scalar kernel. The last words (under 64) go the scalar way.
HV_AVX2 std::size_t encodeAvx2(const std::uint16_t* words, std::size_t n, std::uint16_t* code)
{
    std::size_t i = 0;
    std::size_t o = 0;   // never beyond i: the code is never longer than what it codes
    // Reads reach words[i + 63] and 32-word stores code[o + 31] <= code[i + 63].
    while (i + 2 * WINDOW <= n) {
        const __m256i a0 = load256(words + i);
        const __m256i b0 = load256(words + i + 1);
        const __m256i c0 = load256(words + i + 2);
        const __m256i a1 = load256(words + i + 16);
        const __m256i b1 = load256(words + i + 17);
        const __m256i c1 = load256(words + i + 18);
        const __m256i ab0 = _mm256_cmpeq_epi16(a0, b0);
        const __m256i ab1 = _mm256_cmpeq_epi16(a1, b1);
        const std::uint64_t same = windowMask(ab0, ab1);
        std::uint64_t triple = windowMask(_mm256_and_si256(ab0, _mm256_cmpeq_epi16(b0, c0)),
                                          _mm256_and_si256(ab1, _mm256_cmpeq_epi16(b1, c1)));
        if (triple == 0) {
            store256(code + o, a0);
            store256(code + o + 16, a1);
            i += WINDOW;
            o += WINDOW;
            continue;
        }
        std::size_t pos = 0;   // first word of the window not yet coded
        bool leftWindow = false;
        do {
            const std::size_t start = firstMarked(triple);
            copyWindow(code + o, words + i + pos);
            o += start - pos;
            const std::uint16_t v = words[i + start];
            const std::uint64_t breaks = ~same >> (2 * start);
            if (breaks == 0) {   // equal up to words[i + 32] at least
                const std::size_t end = stretchEnd(words, i + WINDOW + 1, n, v);
                o = emitStretch(v, end - (i + start), code, o);
                i = end;
                leftWindow = true;
                break;
            }
            const std::size_t end = start + firstMarked(breaks) + 1;   // a run of 3 to 32
            code[o] = static_cast<std::uint16_t>(RUN_MARKER | (end - start));
            code[o + 1] = v;
            o += 2;
            pos = end;
            triple = fromOffset(triple, pos);
        } while (triple != 0);
        if (leftWindow)
            continue;
        copyWindow(code + o, words + i + pos);
        o += WINDOW - pos;
        i += WINDOW;
    }
    return encodeScalarFrom(words, n, i, code, o);
}

// Fills k words of v with 16-word stores, writing up to 15 words of scratch past them.
HV_AVX2 inline void fillRun(std::uint16_t* out, std::size_t k, std::uint16_t v)
{
    const __m256i value = _mm256_set1_epi16(static_cast<short>(v));
    store256(out, value);
    for (std::size_t j = 16; j < k; j += 16)
        store256(out + j, value);
}

// Works through the code in windows of 32 words. The sign bits (bit 15, the top bit of each
// word's high byte) mark the words that are not literals. Each marked word is taken in turn
// from the mask in hand: the literals before it are copied as a block, then a run is written
// with broadcast stores (its value word is passed over in the mask), an ignored word is simply
// passed. A marker in the window's last word starts the next window, so its value word is
// always in the window. Stores of whole vectors may write scratch past the words produced, so
// they are used only while the vectors fit in the output; the scalar loop finishes the rest.
HV_AVX2 DecodeResult decodeAvx2(const std::uint16_t* code, std::size_t m, std::uint16_t* out,
                                std::size_t capacity)
{
    constexpr std::uint64_t WORD_SIGNS = 0xAAAAAAAAAAAAAAAAull;   // the high byte's bit of each pair
    std::size_t p = 0;
    std::size_t o = 0;
    // Literal blocks are read from code + p + pos (pos < 32) as 32 words: up to code[p + 62].
    while (p + 2 * WINDOW <= m) {
        const __m256i c0 = load256(code + p);
        const __m256i c1 = load256(code + p + 16);
        std::uint64_t marked = windowMask(c0, c1) & WORD_SIGNS;
        if (marked == 0) {
            if (o + WINDOW > capacity)
                break;
            store256(out + o, c0);
            store256(out + o + 16, c1);
            p += WINDOW;
            o += WINDOW;
            continue;
        }
        std::size_t pos = 0;   // first word of the window not yet consumed
        bool stop = false;
        do {
            const std::size_t at = firstMarked(marked);
            if (at == WINDOW - 1)
                break;   // its value word is in the next window
            if (o + WINDOW > capacity) {
                stop = true;
                break;
            }
            copyWindow(out + o, code + p + pos);
            o += at - pos;
            const std::uint16_t w = code[p + at];
            if (w & IGNORED_WORD_BITS) {
                pos = at + 1;
            } else {
                const std::size_t k = w & RUN_LENGTH_MASK;
                if (o + k + 16 > capacity) {
                    pos = at;
                    stop = true;
                    break;
                }
                if (k != 0)
                    fillRun(out + o, k, code[p + at + 1]);
                o += k;
                pos = at + 2;
            }
            marked = fromOffset(marked, pos);
        } while (marked != 0);
        if (stop) {
            p += pos;
            break;
        }
        if (marked == 0) {   // the window's remaining words are literals
            if (o + WINDOW > capacity) {
                p += pos;
                break;
            }
            copyWindow(out + o, code + p + pos);
            o += WINDOW - pos;
            p += WINDOW;
        } else {   // stopped before a marker in the window's last word
            if (o + WINDOW > capacity) {
                p += pos;
                break;
            }
            copyWindow(out + o, code + p + pos);
            o += WINDOW - 1 - pos;
            p += WINDOW - 1;
        }
    }
    return decodeScalarFrom(code, m, p, out, capacity, o);
}

#endif // HV_HAVE_X86_KERNELS

// The processor has what the kernel needs (AVX-512 implies AVX2).
bool supported(Kernel kernel)
{
    switch (kernel) {
    case Kernel::Avx512: return cpuHasAvx512();
    case Kernel::Avx2: return cpuHasAvx2();
    case Kernel::Scalar: break;
    }
    return false;
}

} // namespace

std::size_t encodeRunsWith(Kernel kernel, const std::uint16_t* words, std::size_t n, std::uint16_t* code)
{
#if HV_HAVE_AVX512_KERNELS
    if (kernel == Kernel::Avx512 && supported(kernel))
        return runlength::encodeAvx512(words, n, code);
#endif
#if HV_HAVE_X86_KERNELS
    if (kernel == Kernel::Avx2 && supported(kernel))
        return encodeAvx2(words, n, code);
#endif
    return encodeScalar(words, n, code);
}

DecodeResult decodeRunsWith(Kernel kernel, const std::uint16_t* code, std::size_t m, std::uint16_t* out,
                            std::size_t capacity)
{
#if HV_HAVE_X86_KERNELS
    if (kernel != Kernel::Scalar && supported(kernel))
        return decodeAvx2(code, m, out, capacity);
#endif
    return decodeScalar(code, m, out, capacity);
}

std::size_t encodeRuns(const std::uint16_t* words, std::size_t n, std::uint16_t* code)
{
    return encodeRunsWith(runLengthKernel(), words, n, code);
}

DecodeResult decodeRuns(const std::uint16_t* code, std::size_t m, std::uint16_t* out, std::size_t capacity)
{
    return decodeRunsWith(runLengthKernel(), code, m, out, capacity);
}

} // namespace hv
