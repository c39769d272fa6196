#include "common/picture/FrameDifference.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define HV_HAVE_X86_KERNELS 1
#include <immintrin.h>
#else
#define HV_HAVE_X86_KERNELS 0
#endif

namespace hv {

namespace {

template <typename Unit>
Unit loadUnit(const std::uint8_t* p)
{
    Unit u;
    std::memcpy(&u, p, sizeof u);
    return u;
}

template <typename Unit>
void storeUnit(std::uint8_t* p, Unit u)
{
    std::memcpy(p, &u, sizeof u);
}

// Forms the difference of bytes [from, length) unit by unit; returns true when all are zero.
template <typename Unit>
bool formUnits(const std::uint8_t* previous, const std::uint8_t* current, std::uint8_t* difference,
               std::size_t from, std::size_t length)
{
    Unit any = 0;
    std::size_t at = from;
    for (; at + sizeof(Unit) <= length; at += sizeof(Unit)) {
        const Unit d = loadUnit<Unit>(previous + at) ^ loadUnit<Unit>(current + at);
        storeUnit(difference + at, d);
        any |= d;
    }
    if (at < length) {   // the stray byte of an odd length
        difference[at] = previous[at] ^ current[at];
        any |= difference[at];
    }
    return any == 0;
}

// Applies the difference of bytes [from, length) unit by unit, skipping zero units.
template <typename Unit>
void applyUnits(std::uint8_t* picture, const std::uint8_t* difference, std::size_t from, std::size_t length)
{
    std::size_t at = from;
    for (; at + sizeof(Unit) <= length; at += sizeof(Unit)) {
        const Unit d = loadUnit<Unit>(difference + at);
        if (d != 0)
            storeUnit(picture + at, static_cast<Unit>(loadUnit<Unit>(picture + at) ^ d));
    }
    if (at < length && difference[at] != 0)
        picture[at] ^= difference[at];
}

// The tail [from, length) by the unit rule; `from` is a multiple of 4.
bool formTail(const std::uint8_t* previous, const std::uint8_t* current, std::uint8_t* difference,
              std::size_t from, std::size_t length)
{
    if (differenceUnitBytes(length) == 4)
        return formUnits<std::uint32_t>(previous, current, difference, from, length);
    return formUnits<std::uint16_t>(previous, current, difference, from, length);
}

void applyTail(std::uint8_t* picture, const std::uint8_t* difference, std::size_t from, std::size_t length)
{
    if (differenceUnitBytes(length) == 4)
        applyUnits<std::uint32_t>(picture, difference, from, length);
    else
        applyUnits<std::uint16_t>(picture, difference, from, length);
}

#if HV_HAVE_X86_KERNELS

#define HV_AVX2 __attribute__((target("avx2")))

HV_AVX2 inline __m256i load256(const std::uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

HV_AVX2 inline void store256(std::uint8_t* p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// The body in 128-byte then 32-byte blocks, the rest (under 32 bytes) by the unit rule.
HV_AVX2 bool formAvx2(const std::uint8_t* previous, const std::uint8_t* current, std::uint8_t* difference,
                      std::size_t length)
{
    __m256i any = _mm256_setzero_si256();
    std::size_t at = 0;
    for (; at + 128 <= length; at += 128) {
        const __m256i d0 = _mm256_xor_si256(load256(previous + at), load256(current + at));
        const __m256i d1 = _mm256_xor_si256(load256(previous + at + 32), load256(current + at + 32));
        const __m256i d2 = _mm256_xor_si256(load256(previous + at + 64), load256(current + at + 64));
        const __m256i d3 = _mm256_xor_si256(load256(previous + at + 96), load256(current + at + 96));
        store256(difference + at, d0);
        store256(difference + at + 32, d1);
        store256(difference + at + 64, d2);
        store256(difference + at + 96, d3);
        any = _mm256_or_si256(any, _mm256_or_si256(_mm256_or_si256(d0, d1), _mm256_or_si256(d2, d3)));
    }
    for (; at + 32 <= length; at += 32) {
        const __m256i d = _mm256_xor_si256(load256(previous + at), load256(current + at));
        store256(difference + at, d);
        any = _mm256_or_si256(any, d);
    }
    const bool bodyZero = _mm256_testz_si256(any, any) != 0;
    const bool tailZero = formTail(previous, current, difference, at, length);
    return bodyZero && tailZero;
}

// Blocks of 128 difference bytes that are all zero are skipped without touching the picture.
HV_AVX2 void applyAvx2(std::uint8_t* picture, const std::uint8_t* difference, std::size_t length)
{
    std::size_t at = 0;
    for (; at + 128 <= length; at += 128) {
        const __m256i d0 = load256(difference + at);
        const __m256i d1 = load256(difference + at + 32);
        const __m256i d2 = load256(difference + at + 64);
        const __m256i d3 = load256(difference + at + 96);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(d0, d1), _mm256_or_si256(d2, d3));
        if (_mm256_testz_si256(any, any))
            continue;
        store256(picture + at, _mm256_xor_si256(load256(picture + at), d0));
        store256(picture + at + 32, _mm256_xor_si256(load256(picture + at + 32), d1));
        store256(picture + at + 64, _mm256_xor_si256(load256(picture + at + 64), d2));
        store256(picture + at + 96, _mm256_xor_si256(load256(picture + at + 96), d3));
    }
    for (; at + 32 <= length; at += 32) {
        const __m256i d = load256(difference + at);
        if (!_mm256_testz_si256(d, d))
            store256(picture + at, _mm256_xor_si256(load256(picture + at), d));
    }
    applyTail(picture, difference, at, length);
}

#endif // HV_HAVE_X86_KERNELS

bool useAvx2(Kernel kernel)
{
    return kernel == Kernel::Avx2 && cpuHasAvx2();
}

} // namespace

bool formDifferenceWith(Kernel kernel, const void* previous, const void* current, void* difference,
                        std::size_t length)
{
    const auto* p = static_cast<const std::uint8_t*>(previous);
    const auto* c = static_cast<const std::uint8_t*>(current);
    auto* d = static_cast<std::uint8_t*>(difference);
#if HV_HAVE_X86_KERNELS
    if (useAvx2(kernel))
        return formAvx2(p, c, d, length);
#endif
    return formTail(p, c, d, 0, length);
}

void applyDifferenceWith(Kernel kernel, void* picture, const void* difference, std::size_t length)
{
    auto* p = static_cast<std::uint8_t*>(picture);
    const auto* d = static_cast<const std::uint8_t*>(difference);
#if HV_HAVE_X86_KERNELS
    if (useAvx2(kernel)) {
        applyAvx2(p, d, length);
        return;
    }
#endif
    applyTail(p, d, 0, length);
}

bool formDifference(const void* previous, const void* current, void* difference, std::size_t length)
{
    return formDifferenceWith(activeKernel(), previous, current, difference, length);
}

void applyDifference(void* picture, const void* difference, std::size_t length)
{
    applyDifferenceWith(activeKernel(), picture, difference, length);
}

} // namespace hv
