/*
 * Checks the byte-wise xor difference between two pictures of equal length, for both the scalar
 * and the AVX2 kernel through one parameterised fixture. formDifferenceWith writes previous xor
 * current into an output buffer and returns true only when every byte is equal.
 * applyDifferenceWith xors a difference back into the previous picture to give the new one.
 * Lengths sweep around the kernels' block sizes and every remainder, in place, unaligned and
 * past-the-end cases. The last test runs both kernels on the same inputs and compares them
 * directly.
 */
#include "common/picture/FrameDifference.h"
#include "tests/support/TestPictures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using hv::Kernel;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Takes the low byte of each rng.next(). A fixed seed gives the same bytes on every run, so a
// failing length repeats.
Bytes randomBytes(testpics::Rng& rng, std::size_t length)
{
    Bytes bytes(length);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(rng.next());
    return bytes;
}

// Reference result computed one byte at a time; b must be at least as long as a.
Bytes xorOf(const Bytes& a, const Bytes& b)
{
    Bytes x(a.size());
    for (std::size_t j = 0; j < a.size(); ++j)
        x[j] = a[j] ^ b[j];
    return x;
}

// Lengths around the vector kernels' 32- and 128-byte blocks, with every remainder modulo 4
// (2 is the 16-bit unit case, odd lengths the stray byte).
const std::vector<std::size_t>& lengths()
{
    // Built once and shared. Each base gets extras 0 to 35, so for example 128 to 163 covers a
    // whole block followed by every short tail.
    static const std::vector<std::size_t> all = [] {
        std::vector<std::size_t> v;
        for (std::size_t base : {0u, 32u, 128u, 160u, 1024u})
            for (std::size_t extra = 0; extra < 36; ++extra)
                v.push_back(base + extra);
        // 1280 × 720 × 2 is 1843200 bytes, a full 16-bit picture of that size.
        v.push_back(1280 * 720 * 2);
        v.push_back(1278 * 3 * 2);   // a multiple of 2, not of 4
        return v;
    }();
    return all;
}

class FrameDifferenceKernel : public testing::TestWithParam<Kernel> {
protected:
    void SetUp() override
    {
        // Skips instead of failing, so the suite passes on processors without AVX2 while the
        // scalar half still runs.
        if (GetParam() == Kernel::Avx2 && !hv::cpuHasAvx2())
            GTEST_SKIP() << "this processor has no AVX2";
    }
    Kernel kernel() const { return GetParam(); }
};

// Gives each instantiation a readable suffix in test names instead of an index.
std::string kernelName(const testing::TestParamInfo<Kernel>& info)
{
    return info.param == Kernel::Avx2 ? "Avx2" : "Scalar";
}

} // namespace

// Every TEST_P below runs once with each kernel.
INSTANTIATE_TEST_SUITE_P(Kernels, FrameDifferenceKernel, testing::Values(Kernel::Scalar, Kernel::Avx2),
                         kernelName);

TEST(FrameDifference, UnitsAreFourBytesForMultiplesOfFourAndTwoOtherwise)
{
    // 1843200 and 8 divide by 4, so the unit is 4 bytes; 6 and 1843202 leave 2, so the unit falls
    // back to 2 bytes.
    EXPECT_EQ(hv::differenceUnitBytes(1843200), 4u);
    EXPECT_EQ(hv::differenceUnitBytes(8), 4u);
    EXPECT_EQ(hv::differenceUnitBytes(6), 2u);
    EXPECT_EQ(hv::differenceUnitBytes(1843202), 2u);
}

// The difference is the byte-wise xor whatever the length, and applying it to the previous
// picture gives the new one.
TEST_P(FrameDifferenceKernel, FormsTheXorAndApplyingItGivesTheNewPicture)
{
    testpics::Rng rng(3);
    for (std::size_t length : lengths()) {
        const Bytes previous = randomBytes(rng, length);
        const Bytes current = randomBytes(rng, length);
        // Prefilled with 0xCC, so any byte the kernel fails to write shows up as a mismatch.
        Bytes difference(length, 0xCC);
        const bool same =
            hv::formDifferenceWith(kernel(), previous.data(), current.data(), difference.data(), length);
        ASSERT_EQ(difference, xorOf(previous, current)) << "length " << length;
        // The flag must be true exactly when the two pictures are equal, checked at every length.
        ASSERT_EQ(same, previous == current) << "length " << length;
        Bytes picture = previous;
        hv::applyDifferenceWith(kernel(), picture.data(), difference.data(), length);
        ASSERT_EQ(picture, current) << "length " << length;
    }
}

// "Nothing changed" must see a change in any single byte, including the last 16-bit unit of a
// length that is not a multiple of 4 and the stray byte of an odd one.
TEST_P(FrameDifferenceKernel, ReportsAllZeroOnlyWhenEveryByteIsEqual)
{
    testpics::Rng rng(5);
    for (std::size_t length : lengths()) {
        if (length == 0) {
            // Zero length with null pointers must report "nothing changed" without touching
            // memory.
            EXPECT_TRUE(hv::formDifferenceWith(kernel(), nullptr, nullptr, nullptr, 0));
            continue;
        }
        const Bytes previous = randomBytes(rng, length);
        Bytes difference(length, 0xCC);
        EXPECT_TRUE(
            hv::formDifferenceWith(kernel(), previous.data(), previous.data(), difference.data(), length))
            << "length " << length;
        EXPECT_EQ(difference, Bytes(length, 0)) << "length " << length;
        // Flips one bit at the first, middle, second-last and last byte. At length 1 every
        // position is 0.
        for (std::size_t at : {std::size_t{0}, length / 2, length >= 2 ? length - 2 : 0, length - 1}) {
            Bytes current = previous;
            current[at] ^= 0x40;
            EXPECT_FALSE(
                hv::formDifferenceWith(kernel(), previous.data(), current.data(), difference.data(), length))
                << "length " << length << ", byte " << at;
        }
    }
}

// A difference of length 4k + 2 taken in 16-bit units: the last unit lies past the last
// 32-bit boundary and must still be formed and applied (and nothing past the length touched).
TEST_P(FrameDifferenceKernel, CoversTheLastSixteenBitUnitOfALengthNotAMultipleOfFour)
{
    for (std::size_t length :
         {std::size_t{2}, std::size_t{6}, std::size_t{34}, std::size_t{130}, std::size_t{1002}}) {
        // Each buffer has four extra bytes after the picture to catch reads or writes past the
        // length.
        Bytes previous(length + 4, 0x11);
        Bytes current(length + 4, 0x11);
        // Against 0x11 these give difference bytes 0x11 ^ 0x12 = 0x03 and 0x11 ^ 0x31 = 0x20.
        current[length - 2] = 0x12;
        current[length - 1] = 0x31;
        current[length] = 0x77;   // past the picture: must be ignored
        Bytes difference(length + 4, 0xCC);
        EXPECT_FALSE(
            hv::formDifferenceWith(kernel(), previous.data(), current.data(), difference.data(), length));
        EXPECT_EQ(difference[length - 2], 0x03);
        EXPECT_EQ(difference[length - 1], 0x20);
        EXPECT_EQ(difference[length], 0xCC) << "wrote past the picture";
        Bytes picture = previous;
        hv::applyDifferenceWith(kernel(), picture.data(), difference.data(), length);
        EXPECT_EQ(Bytes(picture.begin(), picture.begin() + std::ptrdiff_t(length)),
                  Bytes(current.begin(), current.begin() + std::ptrdiff_t(length)));
        EXPECT_EQ(picture[length], 0x11) << "applied past the picture";
    }
}

// The host forms the difference in place in its previous picture's buffer, or into the new
// picture's; both must give the xor.
TEST_P(FrameDifferenceKernel, FormsInPlaceOverEitherPicture)
{
    testpics::Rng rng(7);
    for (std::size_t length : {std::size_t{998}, std::size_t{1000}, std::size_t{4096}}) {
        const Bytes previous = randomBytes(rng, length);
        const Bytes current = randomBytes(rng, length);
        Bytes overPrevious = previous;
        // The output is the first input's own buffer. The next call makes it the second's, with
        // lengths 998 (4k + 2), 1000 and 4096.
        hv::formDifferenceWith(kernel(), overPrevious.data(), current.data(), overPrevious.data(), length);
        EXPECT_EQ(overPrevious, xorOf(previous, current));
        Bytes overCurrent = current;
        hv::formDifferenceWith(kernel(), previous.data(), overCurrent.data(), overCurrent.data(), length);
        EXPECT_EQ(overCurrent, xorOf(previous, current));
    }
}

// Pictures in message buffers need not be aligned to anything.
TEST_P(FrameDifferenceKernel, WorksOnUnalignedBuffers)
{
    testpics::Rng rng(9);
    const std::size_t length = 1002;
    // Shifts 1 to 3 move every buffer's start off the vector's own data pointer.
    for (std::size_t shift = 1; shift < 4; ++shift) {
        const Bytes previous = randomBytes(rng, length + shift);
        const Bytes current = randomBytes(rng, length + shift);
        Bytes difference(length + shift);
        hv::formDifferenceWith(kernel(), previous.data() + shift, current.data() + shift,
                               difference.data() + shift, length);
        const Bytes expected = xorOf(previous, current);
        // Compares only from the shift onward; the bytes before it belong to no picture.
        EXPECT_TRUE(std::equal(expected.begin() + std::ptrdiff_t(shift), expected.end(),
                               difference.begin() + std::ptrdiff_t(shift)));
        Bytes picture = previous;
        hv::applyDifferenceWith(kernel(), picture.data() + shift, difference.data() + shift, length);
        EXPECT_TRUE(std::equal(current.begin() + std::ptrdiff_t(shift), current.end(),
                               picture.begin() + std::ptrdiff_t(shift)));
    }
}

TEST_P(FrameDifferenceKernel, DesktopFramesWithASmallChangeDifferOnlyThere)
{
    const int width = 640;
    const int height = 360;
    const auto first = testpics::desktopPicture(width, height, 3);
    // The check below takes the typed area as x 100 to 299 and y 100 to 139.
    const auto second = testpics::typedInto(first, width, height, 100, 100, 200, 40, 4);
    const std::size_t length = testpics::byteLength(first);
    Bytes difference(length);
    EXPECT_FALSE(hv::formDifferenceWith(kernel(), testpics::bytesOf(first), testpics::bytesOf(second),
                                        difference.data(), length));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Two bytes per pixel, rows laid out one after another.
            const std::size_t at = (std::size_t(y) * width + x) * 2;
            const bool inArea = x >= 100 && x < 300 && y >= 100 && y < 140;
            if (!inArea)
                ASSERT_EQ(difference[at] | difference[at + 1], 0) << x << "," << y;
        }
    Bytes picture(testpics::bytesOf(first), testpics::bytesOf(first) + length);
    hv::applyDifferenceWith(kernel(), picture.data(), difference.data(), length);
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), testpics::bytesOf(second)));
}

TEST(FrameDifferenceKernels, GiveTheSameBytesAndFlagOnRandomPictures)
{
    if (!hv::cpuHasAvx2())
        GTEST_SKIP() << "this processor has no AVX2";
    testpics::Rng rng(13);
    for (int round = 0; round < 300; ++round) {
        const std::size_t length = static_cast<std::size_t>(rng.between(0, 3000));
        const Bytes previous = randomBytes(rng, length);
        Bytes current = previous;
        // Mostly equal pictures with a few changed bytes, so the flag and the skipped blocks
        // are exercised as well as the xor.
        for (int c = rng.below(4); c > 0 && length > 0; --c)
            current[static_cast<std::size_t>(rng.below(int(length)))] ^=
                static_cast<std::uint8_t>(1 + rng.below(255));
        Bytes scalar(length);
        Bytes avx2(length);
        const bool scalarSame =
            hv::formDifferenceWith(Kernel::Scalar, previous.data(), current.data(), scalar.data(), length);
        const bool avx2Same =
            hv::formDifferenceWith(Kernel::Avx2, previous.data(), current.data(), avx2.data(), length);
        ASSERT_EQ(scalar, avx2) << "length " << length;
        ASSERT_EQ(scalarSame, avx2Same) << "length " << length;
        Bytes appliedScalar = previous;
        Bytes appliedAvx2 = previous;
        hv::applyDifferenceWith(Kernel::Scalar, appliedScalar.data(), scalar.data(), length);
        // Both kernels apply the scalar difference, so applying is checked apart from how the AVX2
        // kernel forms it.
        hv::applyDifferenceWith(Kernel::Avx2, appliedAvx2.data(), scalar.data(), length);
        ASSERT_EQ(appliedScalar, current);
        ASSERT_EQ(appliedAvx2, current);
    }
}
