// The compression on top of the run-length code: pictures in order through one context each
// way come back byte for byte, a restart on both sides starts over cleanly, and the
// decompressor refuses anything but exactly the announced code without writing past it.
#include "common/picture/PictureCompressor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace hv {
namespace {

// A code-like byte sequence: a pattern that moves by `shift` bytes from one picture to the
// next, with some noise, so that the previous picture helps.
std::vector<std::uint8_t> movingPattern(std::size_t size, std::size_t shift, unsigned seed)
{
    std::vector<std::uint8_t> bytes(size);
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(((i + shift) / 7 * 31) ^ ((i + shift) % 13));
    for (int n = 0; n < 40; ++n)
        bytes[random() % size] = static_cast<std::uint8_t>(random());
    return bytes;
}

TEST(PictureCompressor, PicturesInOrderComeBackAndLaterOnesCostLessThanAlone)
{
    PictureCompressor compressor;
    PictureDecompressor decompressor;
    compressor.restart(1 << 20);
    std::vector<std::uint8_t> packed;
    std::size_t firstSize = 0;
    for (int i = 0; i < 5; ++i) {
        const auto code = movingPattern(300000, static_cast<std::size_t>(i) * 640, 7u + i);
        ASSERT_TRUE(compressor.compress(code.data(), code.size(), packed));
        std::vector<std::uint8_t> back(code.size());
        ASSERT_TRUE(decompressor.decompress(packed.data(), packed.size(), back.data(), back.size())) << i;
        EXPECT_EQ(back, code) << i;
        if (i == 0)
            firstSize = packed.size();
        else
            EXPECT_LT(packed.size() * 4, firstSize) << "picture " << i << " did not use the one before";
    }
}

TEST(PictureCompressor, ARestartOnBothSidesStartsOverAfterAPictureWasLost)
{
    PictureCompressor compressor;
    PictureDecompressor decompressor;
    compressor.restart(1 << 16);
    std::vector<std::uint8_t> packed;
    const auto first = movingPattern(50000, 0, 1);
    ASSERT_TRUE(compressor.compress(first.data(), first.size(), packed));
    std::vector<std::uint8_t> back(first.size());
    ASSERT_TRUE(decompressor.decompress(packed.data(), packed.size(), back.data(), back.size()));

    // The second picture never reaches the decompressor; the third refers to it.
    const auto lost = movingPattern(50000, 64, 2);
    ASSERT_TRUE(compressor.compress(lost.data(), lost.size(), packed));
    const auto third = movingPattern(50000, 128, 3);
    ASSERT_TRUE(compressor.compress(third.data(), third.size(), packed));
    const bool took = decompressor.decompress(packed.data(), packed.size(), back.data(), back.size());
    EXPECT_FALSE(took && back == third) << "a picture referring to a lost one cannot come back right";

    compressor.restart(1 << 16);
    decompressor.restart();
    ASSERT_TRUE(compressor.compress(third.data(), third.size(), packed));
    ASSERT_TRUE(decompressor.decompress(packed.data(), packed.size(), back.data(), back.size()));
    EXPECT_EQ(back, third);
}

struct Damage {
    const char* name;
    std::size_t announced;   // codeSize handed to decompress, against the true 20000
    bool truncate;
    bool garble;
};

TEST(PictureCompressor, TheDecompressorRefusesAnythingButExactlyTheAnnouncedCode)
{
    const Damage cases[] = {
        {"announced too short", 19999, false, false},
        {"announced too long", 20001, false, false},
        {"input cut short", 20000, true, false},
        {"input garbled", 20000, false, true},
    };
    const auto code = movingPattern(20000, 0, 9);
    for (const Damage& d : cases) {
        PictureCompressor compressor;
        compressor.restart(code.size());
        std::vector<std::uint8_t> packed;
        ASSERT_TRUE(compressor.compress(code.data(), code.size(), packed));
        if (d.truncate)
            packed.resize(packed.size() / 2);
        if (d.garble)
            for (std::size_t i = 4; i < packed.size(); i += 3)
                packed[i] ^= 0x5A;
        // A guard after the announced bytes shows any write beyond them.
        std::vector<std::uint8_t> out(d.announced + 64, 0xEE);
        PictureDecompressor decompressor;
        EXPECT_FALSE(decompressor.decompress(packed.data(), packed.size(), out.data(), d.announced)) << d.name;
        for (std::size_t i = d.announced; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xEE) << d.name << ": written past the announced size at " << i;
    }
}

TEST(PictureCompressor, AStreamDeclaringAHistoryBeyondTheLimitIsRefused)
{
    PictureCompressor compressor;
    compressor.restart(std::size_t{1} << 30);   // clamped to the limit: accepted
    std::vector<std::uint8_t> packed;
    const auto code = movingPattern(4096, 0, 4);
    ASSERT_TRUE(compressor.compress(code.data(), code.size(), packed));
    std::vector<std::uint8_t> back(code.size());
    PictureDecompressor decompressor;
    ASSERT_TRUE(decompressor.decompress(packed.data(), packed.size(), back.data(), back.size()));

    // A hand-made stream that is valid but declares a 2^27-byte history (which the library
    // alone would accept): one raw block carrying exactly the announced bytes.
    std::vector<std::uint8_t> oversized = {0x28, 0xB5, 0x2F, 0xFD, 0x00, static_cast<std::uint8_t>((27 - 10) << 3)};
    const std::uint32_t blockHeader = static_cast<std::uint32_t>(back.size()) << 3 | 1;   // raw, last
    oversized.push_back(static_cast<std::uint8_t>(blockHeader));
    oversized.push_back(static_cast<std::uint8_t>(blockHeader >> 8));
    oversized.push_back(static_cast<std::uint8_t>(blockHeader >> 16));
    oversized.insert(oversized.end(), code.begin(), code.end());
    PictureDecompressor fresh;
    EXPECT_FALSE(fresh.decompress(oversized.data(), oversized.size(), back.data(), back.size()));
}

} // namespace
} // namespace hv
