// Arbitrary bytes as the compressed pictures of one connection. The input is a sequence of
// records: a 4-byte little-endian code size (taken modulo 256 KiB), a 4-byte length, then that
// many bytes of compressed picture (cut at the input's end). Each record goes through one
// decompressor, as the viewer's pictures do, into a buffer of exactly the code size followed by
// a guard; every second record starts the stream afresh first, as a whole picture does. The
// decompressor must never write past the code size, and whatever it accepts must be exactly
// the code a compressor made of it: the accepted code, compressed again in a fresh stream,
// decompresses to the same bytes.
#include "common/picture/PictureCompressor.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

std::uint32_t read32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t kGuard = 64;
    hv::PictureDecompressor decompressor;
    std::size_t at = 0;
    for (int record = 0; at + 8 <= size && record < 16; ++record) {
        const std::size_t codeSize = read32(data + at) % (256 * 1024);
        std::size_t length = read32(data + at + 4);
        at += 8;
        length = std::min(length, size - at);
        if (record % 2 == 0)
            decompressor.restart();
        std::vector<std::uint8_t> out(codeSize + kGuard, 0xA5);
        const bool took = decompressor.decompress(data + at, length, out.data(), codeSize);
        for (std::size_t i = codeSize; i < out.size(); ++i)
            check(out[i] == 0xA5, "written past the code size");
        if (took && codeSize > 0) {
            hv::PictureCompressor compressor;
            compressor.restart(codeSize);
            std::vector<std::uint8_t> packed;
            check(compressor.compress(out.data(), codeSize, packed), "the accepted code compresses");
            hv::PictureDecompressor fresh;
            std::vector<std::uint8_t> back(codeSize);
            check(fresh.decompress(packed.data(), packed.size(), back.data(), codeSize), "and comes back");
            check(std::memcmp(back.data(), out.data(), codeSize) == 0, "unchanged");
        }
        at += length;
    }
    return 0;
}
