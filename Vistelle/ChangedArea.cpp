#include "Vistelle/ChangedArea.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hv::vistelle {

namespace {

// True when any byte of [bytes, bytes + n) is not zero. Whole 64-byte blocks are or-ed
// together without stopping early, so that the loop runs at the speed of reading.
bool anyNonZero(const std::uint8_t* bytes, std::size_t n)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    __m128i any = _mm_setzero_si128();
    for (; i + 64 <= n; i += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 48));
        any = _mm_or_si128(any, _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xFFFF)
        return true;
#endif
    std::uint64_t rest = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        rest |= word;
    }
    for (; i < n; ++i)
        rest |= bytes[i];
    return rest != 0;
}

// Index of the first non-zero byte of [bytes, bytes + n), or n.
std::size_t firstNonZero(const std::uint8_t* bytes, std::size_t n)
{
    std::size_t i = 0;
    while (i + 64 <= n && !anyNonZero(bytes + i, 64))
        i += 64;
    for (; i < n; ++i)
        if (bytes[i] != 0)
            return i;
    return n;
}

// Index of the last non-zero byte of [bytes, bytes + n); n when there is none.
std::size_t lastNonZero(const std::uint8_t* bytes, std::size_t n)
{
    std::size_t end = n;
    while (end >= 64 && !anyNonZero(bytes + end - 64, 64))
        end -= 64;
    while (end > 0) {
        if (bytes[end - 1] != 0)
            return end - 1;
        --end;
    }
    return n;
}

} // namespace

plat::RECT changedArea(const std::uint8_t* difference, std::size_t rowBytes, std::size_t height, int bitsPerPixel)
{
    const std::size_t pixelBytes = bitsPerPixel >= 8 ? static_cast<std::size_t>(bitsPerPixel) / 8 : 1;
    const auto row = [&](std::size_t y) { return difference + y * rowBytes; };
    // The first and the last row with a change, each looked for from its own end.
    std::size_t top = 0;
    while (top < height && !anyNonZero(row(top), rowBytes))
        ++top;
    if (top == height)
        return {};
    std::size_t bottom = height;
    while (bottom > top + 1 && !anyNonZero(row(bottom - 1), rowBytes))
        --bottom;
    // Columns: the first row gives a start; every other row is looked at only outside the
    // columns already known to change.
    std::size_t left = firstNonZero(row(top), rowBytes);
    std::size_t right = lastNonZero(row(top), rowBytes) + 1;   // one past the last changed byte
    for (std::size_t y = top + 1; y < bottom; ++y) {
        const std::uint8_t* bytes = row(y);
        left = firstNonZero(bytes, left);
        const std::size_t last = lastNonZero(bytes + right, rowBytes - right);
        if (last != rowBytes - right)
            right += last + 1;
    }
    return plat::RECT{static_cast<plat::LONG>(left / pixelBytes), static_cast<plat::LONG>(top),
                      static_cast<plat::LONG>((right + pixelBytes - 1) / pixelBytes), static_cast<plat::LONG>(bottom)};
}

} // namespace hv::vistelle
