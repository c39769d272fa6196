#include "common/picture/RunLengthCode.h"
#include "tests/support/TestPictures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using hv::DecodeResult;
using hv::Kernel;
using Words = std::vector<std::uint16_t>;

namespace {

// The encoder as the format describes it, one word at a time: keep the current word c and the
// count r of extra repeats; a different word, or r reaching 2046, flushes.
Words referenceEncode(const Words& in)
{
    Words code;
    if (in.empty())
        return code;
    std::uint16_t c = in[0];
    unsigned r = 0;
    const auto flush = [&] {
        if (r == 0) {
            code.push_back(c);
        } else if (r == 1) {
            code.push_back(c);
            code.push_back(c);
        } else {
            code.push_back(static_cast<std::uint16_t>(0x8000 + r + 1));
            code.push_back(c);
        }
    };
    for (std::size_t i = 1; i < in.size(); ++i) {
        if (in[i] == c && r < 2046) {
            ++r;
        } else {
            flush();
            c = in[i];
            r = 0;
        }
    }
    flush();
    return code;
}

// The decoder as the table describes it, growing its output freely.
Words referenceDecode(const Words& code)
{
    Words out;
    for (std::size_t p = 0; p < code.size();) {
        const std::uint16_t w = code[p++];
        if (w < 0x8000) {
            out.push_back(w);
        } else if ((w & 0x7800) == 0) {
            if (p == code.size())
                break;
            const std::uint16_t v = code[p++];
            out.insert(out.end(), w & 0x7FF, v);
        }
    }
    return out;
}

constexpr std::uint16_t UNTOUCHED = 0xBEEF;
constexpr std::size_t GUARD = 64;

// Encodes into a buffer of as many words as the input followed by a guard that must stay
// untouched.
Words encode(Kernel kernel, const Words& in)
{
    Words code(in.size() + GUARD, UNTOUCHED);
    const std::size_t m = hv::encodeRunsWith(kernel, in.data(), in.size(), code.data());
    for (std::size_t j = in.size(); j < code.size(); ++j)
        EXPECT_EQ(code[j], UNTOUCHED) << "write past the code's end at word " << j;
    code.resize(m);
    return code;
}

struct Decoded {
    DecodeResult result;
    Words out;   // the whole output buffer, capacity words
};

// Decodes into a buffer of `capacity` words followed by a guard that must stay untouched.
Decoded decode(Kernel kernel, const Words& code, std::size_t capacity)
{
    Words buffer(capacity + GUARD, UNTOUCHED);
    const DecodeResult result = hv::decodeRunsWith(kernel, code.data(), code.size(), buffer.data(), capacity);
    for (std::size_t j = capacity; j < buffer.size(); ++j)
        EXPECT_EQ(buffer[j], UNTOUCHED) << "write past the output's end at word " << j;
    buffer.resize(capacity);
    return {result, buffer};
}

Words decodedWords(const Decoded& d)
{
    return Words(d.out.begin(), d.out.begin() + static_cast<std::ptrdiff_t>(d.result.wordsWritten));
}

Words repeated(std::uint16_t v, std::size_t count)
{
    return Words(count, v);
}

Words concat(std::initializer_list<Words> parts)
{
    Words all;
    for (const Words& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Input with stretches of random lengths drawn to hit the interesting sizes (1, 2, 3, around
// 2047 and its multiples, long) and words from a small alphabet, so that neighbours are
// sometimes equal by chance, or from the full 16 bits.
Words randomStretches(testpics::Rng& rng, std::size_t length, bool fullWords)
{
    Words words;
    while (words.size() < length) {
        std::size_t stretch = 0;
        switch (rng.below(8)) {
        case 0: stretch = 1; break;
        case 1: stretch = 2; break;
        case 2: stretch = 3; break;
        case 3: stretch = static_cast<std::size_t>(rng.between(4, 40)); break;
        case 4: stretch = static_cast<std::size_t>(rng.between(2044, 2051)); break;
        case 5: stretch = static_cast<std::size_t>(rng.between(4090, 4098)); break;
        case 6: stretch = static_cast<std::size_t>(rng.between(1, 300)); break;
        default: stretch = 1; break;
        }
        const std::uint16_t v = fullWords ? static_cast<std::uint16_t>(rng.next())
                                          : static_cast<std::uint16_t>(rng.below(4) * 0x1FFF);
        words.insert(words.end(), std::min(stretch, length - words.size()), v);
    }
    return words;
}

bool cpuHas(Kernel kernel)
{
    switch (kernel) {
    case Kernel::Avx512: return hv::cpuHasAvx512();
    case Kernel::Avx2: return hv::cpuHasAvx2();
    case Kernel::Scalar: break;
    }
    return true;
}

// The vector kernels this processor has, to check against the scalar one.
std::vector<Kernel> vectorKernels()
{
    std::vector<Kernel> kernels;
    for (Kernel kernel : {Kernel::Avx2, Kernel::Avx512})
        if (cpuHas(kernel))
            kernels.push_back(kernel);
    return kernels;
}

const char* nameOf(Kernel kernel)
{
    return kernel == Kernel::Avx512 ? "Avx512" : kernel == Kernel::Avx2 ? "Avx2" : "Scalar";
}

class RunLengthKernel : public testing::TestWithParam<Kernel> {
protected:
    void SetUp() override
    {
        if (!cpuHas(GetParam()))
            GTEST_SKIP() << "this processor lacks the " << nameOf(GetParam()) << " kernel's instructions";
    }
};

std::string kernelName(const testing::TestParamInfo<Kernel>& info)
{
    return nameOf(info.param);
}

struct EncodeCase {
    const char* name;
    Words input;
    Words code;
};

const std::vector<EncodeCase>& encodeCases()
{
    static const std::vector<EncodeCase> cases = {
        {"one word", {7}, {7}},
        {"two equal words are two literals", {7, 7}, {7, 7}},
        {"three equal words are a run", {7, 7, 7}, {0x8003, 7}},
        {"run then literals", {1, 1, 1, 2, 3, 3}, {0x8003, 1, 2, 3, 3}},
        {"2047 is one full run", repeated(9, 2047), {0x87FF, 9}},
        {"2048 leaves one literal", repeated(9, 2048), {0x87FF, 9, 9}},
        {"2049 leaves two literals", repeated(9, 2049), {0x87FF, 9, 9, 9}},
        {"2050 leaves a run of three", repeated(9, 2050), {0x87FF, 9, 0x8003, 9}},
        {"4094 is two full runs", repeated(9, 4094), {0x87FF, 9, 0x87FF, 9}},
        {"words with bit 15 set are coded too", {0x8003, 0x8003, 0x8003, 0xFFFF}, {0x8003, 0x8003, 0xFFFF}},
        {"alternating words stay literals", {1, 2, 1, 2, 1}, {1, 2, 1, 2, 1}},
    };
    return cases;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Kernels, RunLengthKernel, testing::Values(Kernel::Scalar, Kernel::Avx2, Kernel::Avx512),
                         kernelName);

TEST_P(RunLengthKernel, EncodesTheKnownVectors)
{
    for (const EncodeCase& c : encodeCases())
        EXPECT_EQ(encode(GetParam(), c.input), c.code) << c.name;
}

// The vector kernel only looks at windows of 32 words once the input is long enough, so each
// vector is also coded inside longer input, at every offset across two windows. The words
// around it are distinct literals that cannot join its stretches.
TEST_P(RunLengthKernel, EncodesTheKnownVectorsAtEveryOffsetInLongInput)
{
    for (const EncodeCase& c : encodeCases()) {
        for (std::size_t before = 0; before < 70; ++before) {
            Words prefix;
            for (std::size_t j = 0; j < before; ++j)
                prefix.push_back(static_cast<std::uint16_t>(0x7000 + j));
            Words suffix;
            for (std::uint16_t j = 0; j < 80; ++j)
                suffix.push_back(static_cast<std::uint16_t>(0x7400 + j));
            const Words input = concat({prefix, c.input, suffix});
            EXPECT_EQ(encode(GetParam(), input), concat({prefix, c.code, suffix}))
                << c.name << " after " << before << " words";
        }
    }
}

// Words with bit 15 set are coded as the description says (as literals), though such a code
// does not decode back to them; pictures never have them. So every input is checked against the
// word-by-word encoder, and those of 15-bit words also decode back.
TEST_P(RunLengthKernel, EncodesLikeTheWordByWordDescriptionAndDecodesBack)
{
    testpics::Rng rng(11);
    for (int round = 0; round < 400; ++round) {
        const std::size_t length = round < 200 ? static_cast<std::size_t>(round)
                                               : static_cast<std::size_t>(rng.between(200, 20000));
        const bool fullWords = round % 3 == 0;
        const Words input = randomStretches(rng, length, fullWords);
        const Words code = encode(GetParam(), input);
        ASSERT_EQ(code, referenceEncode(input)) << "length " << length << ", round " << round;
        ASSERT_LE(code.size(), input.size());
        if (fullWords)
            continue;
        const Decoded back = decode(GetParam(), code, input.size());
        ASSERT_FALSE(back.result.overrun);
        ASSERT_EQ(back.result.wordsWritten, input.size());
        ASSERT_EQ(back.out, input) << "length " << length << ", round " << round;
    }
}

TEST_P(RunLengthKernel, RoundTripsDesktopAndNoisePictures)
{
    const std::vector<std::pair<const char*, Words>> pictures = {
        {"desktop", testpics::desktopPicture(1280, 720, 5)},
        {"desktop, odd size", testpics::desktopPicture(333, 211, 6)},
        {"noise", testpics::noisePicture(1280, 720, 7)},
    };
    for (const auto& [name, picture] : pictures) {
        const Words code = encode(GetParam(), picture);
        EXPECT_EQ(code, referenceEncode(picture)) << name;
        const Decoded back = decode(GetParam(), code, picture.size());
        EXPECT_FALSE(back.result.overrun) << name;
        EXPECT_EQ(back.out, picture) << name;
    }
}

struct DecodeCase {
    const char* name;
    Words code;
    std::size_t capacity;
    Words produced;
    bool overrun;
};

// Codes a well-behaved encoder never writes, and codes that stand for more than fits.
TEST_P(RunLengthKernel, DecodesOddAndHostileCodesWithinTheOutput)
{
    const std::vector<DecodeCase> cases = {
        {"empty code", {}, 4, {}, false},
        {"a k = 0 marker swallows its value word", {0x8000, 0x1234, 5}, 4, {5}, false},
        {"words 0x8800 and over produce nothing", {0x8800, 7, 0xFFFF, 8, 0xF801}, 4, {7, 8}, false},
        {"a marker as the last word produces nothing", {1, 0x8005}, 4, {1}, false},
        {"a run's value word may have bit 15 set", {0x8003, 0x9000}, 4, {0x9000, 0x9000, 0x9000}, false},
        {"a marker's value word may look like a marker", {0x8002, 0x8003, 4}, 4, {0x8003, 0x8003, 4}, false},
        {"a run of 2047", {0x87FF, 3}, 2047, repeated(3, 2047), false},
        {"a run longer than the output is cut at its end", {0x8005, 9}, 3, {9, 9, 9}, true},
        {"literals past the end", {1, 2, 3}, 2, {1, 2}, true},
        {"a literal into a full output", {0x8003, 1, 2}, 3, {1, 1, 1}, true},
        {"a run into a full output", {1, 2, 0x8003, 5}, 2, {1, 2}, true},
        {"ignored words after a full output", {0x8003, 1, 0x9000, 0x8000, 6}, 3, {1, 1, 1}, false},
        {"no output at all", {1}, 0, {}, true},
        {"short code leaves the rest unwritten", {0x8003, 1}, 10, {1, 1, 1}, false},
    };
    for (const DecodeCase& c : cases) {
        const Decoded d = decode(GetParam(), c.code, c.capacity);
        EXPECT_EQ(decodedWords(d), c.produced) << c.name;
        EXPECT_EQ(d.result.overrun, c.overrun) << c.name;
    }
}

// The same codes between long stretches of literals, so that the vector kernel meets them at
// every offset of its windows, with outputs that fit, are roomy, or are too small.
TEST_P(RunLengthKernel, DecodesHostileCodesAtEveryOffset)
{
    const std::vector<Words> tails = {
        {0x8000, 0x1234, 5}, {0x8800, 7, 0xFFFF, 8, 0xF801}, {1, 0x8005}, {0x8003, 0x9000},
        {0x8002, 0x8003, 4}, {0x87FF, 3}, {0x8040, 2, 0x8041, 3, 0x8000}, {0x8010, 4},
        {0x8001, 6, 0x8001, 7, 0x8002, 8},
    };
    for (const Words& tail : tails) {
        for (std::size_t before = 0; before < 100; ++before) {
            Words code;
            for (std::size_t j = 0; j < before; ++j)
                code.push_back(static_cast<std::uint16_t>(j * 3 & 0x7FFF));
            code.insert(code.end(), tail.begin(), tail.end());
            for (std::size_t j = 0; j < 80; ++j)
                code.push_back(static_cast<std::uint16_t>(j * 5 & 0x7FFF));
            const Words expected = referenceDecode(code);
            for (std::size_t capacity : {expected.size(), expected.size() + 40, expected.size() / 2,
                                         expected.size() > 0 ? expected.size() - 1 : 0}) {
                const Decoded d = decode(GetParam(), code, capacity);
                const std::size_t fits = std::min(capacity, expected.size());
                ASSERT_EQ(d.result.wordsWritten, fits) << before << " literals, capacity " << capacity;
                ASSERT_EQ(d.result.overrun, expected.size() > capacity);
                ASSERT_EQ(decodedWords(d), Words(expected.begin(), expected.begin() + std::ptrdiff_t(fits)));
            }
        }
    }
}

// Random codes of every kind of word, decoded by every kernel into outputs of random size
// (often too small): same result, same decoded words, nothing written past the output.
TEST(RunLengthKernels, DecodeTheSameWhateverTheCode)
{
    if (vectorKernels().empty())
        GTEST_SKIP() << "this processor has no vector kernel";
    testpics::Rng rng(23);
    for (int round = 0; round < 3000; ++round) {
        Words code(static_cast<std::size_t>(rng.between(0, 600)));
        for (auto& w : code) {
            switch (rng.below(6)) {
            case 0: w = static_cast<std::uint16_t>(0x8000 | rng.below(40)); break;
            case 1: w = static_cast<std::uint16_t>(0x8000 | rng.below(2048)); break;
            case 2: w = static_cast<std::uint16_t>(rng.next()); break;
            default: w = static_cast<std::uint16_t>(rng.below(0x8000)); break;
            }
        }
        const Words expected = referenceDecode(code);
        const std::size_t capacity = static_cast<std::size_t>(rng.between(0, int(expected.size()) + 50));
        const Decoded scalar = decode(Kernel::Scalar, code, capacity);
        const std::size_t fits = std::min(capacity, expected.size());
        ASSERT_EQ(scalar.result.wordsWritten, fits) << "round " << round;
        ASSERT_EQ(scalar.result.overrun, expected.size() > capacity) << "round " << round;
        ASSERT_EQ(decodedWords(scalar), Words(expected.begin(), expected.begin() + std::ptrdiff_t(fits)));
        for (Kernel kernel : vectorKernels()) {
            const Decoded vector = decode(kernel, code, capacity);
            ASSERT_EQ(vector.result.wordsWritten, scalar.result.wordsWritten) << nameOf(kernel) << ", round " << round;
            ASSERT_EQ(vector.result.overrun, scalar.result.overrun) << nameOf(kernel) << ", round " << round;
            ASSERT_EQ(decodedWords(vector), decodedWords(scalar)) << nameOf(kernel) << ", round " << round;
        }
    }
}

TEST(RunLengthKernels, EncodeTheSameOnEveryLengthAcrossTheVectorWidth)
{
    if (vectorKernels().empty())
        GTEST_SKIP() << "this processor has no vector kernel";
    testpics::Rng rng(29);
    for (std::size_t length = 0; length <= 300; ++length) {
        for (int round = 0; round < 20; ++round) {
            Words input(length);
            for (auto& w : input)
                w = static_cast<std::uint16_t>(rng.chance(50) ? rng.below(3) : rng.next());
            const Words scalar = encode(Kernel::Scalar, input);
            for (Kernel kernel : vectorKernels())
                ASSERT_EQ(encode(kernel, input), scalar) << nameOf(kernel) << ", length " << length;
        }
    }
}

// The vector kernels see the input in windows of 32 or 64 words and carry what they know about a
// stretch from one window to the next. So a stretch of each length that matters (short, about a
// window or two, about the longest run and twice that) is put at every offset across two of the
// widest windows, ends in literals or runs straight into another stretch, and is followed by
// tails of different lengths. Its value has bit 15 set, like a run marker.
TEST(RunLengthKernels, EncodeLikeTheDescriptionWithStretchesAtEveryWindowOffset)
{
    if (vectorKernels().empty())
        GTEST_SKIP() << "this processor has no vector kernel";
    const auto literals = [](std::size_t count, std::uint16_t base) {
        Words words(count);
        for (std::size_t j = 0; j < count; ++j)
            words[j] = static_cast<std::uint16_t>(base + j % 0x800);
        return words;
    };
    const std::size_t lengths[] = {1,  2,  3,   4,   31,  32,  33,   34,   63,   64,   65,   66,  67,
                                   95, 96, 127, 128, 129, 130, 2046, 2047, 2048, 2049, 2050, 4094, 4097};
    for (std::size_t before = 0; before <= 130; ++before) {
        for (std::size_t length : lengths) {
            for (std::size_t next : {0, 2, 3, 70}) {
                for (std::size_t tail : {0, 1, 2, 33, 97}) {
                    const Words input = concat({literals(before, 0x1000), repeated(0x8001, length),
                                                repeated(0x0002, next), literals(tail, 0x2000)});
                    const Words expected = referenceEncode(input);
                    for (Kernel kernel : vectorKernels())
                        ASSERT_EQ(encode(kernel, input), expected)
                            << nameOf(kernel) << ": " << before << " literals, a stretch of " << length
                            << ", then " << next << " other words and " << tail << " literals";
                }
            }
        }
    }
}

TEST(RunLengthCode, PlainEntryPointsUseTheKernelThisProcessorSupports)
{
    EXPECT_EQ(hv::activeKernel(), hv::cpuHasAvx2() ? Kernel::Avx2 : Kernel::Scalar);
    EXPECT_EQ(hv::runLengthKernel(), hv::cpuHasAvx512() ? Kernel::Avx512 : hv::activeKernel());
    const Words input = {4, 4, 4, 4, 1};
    Words code(input.size());
    ASSERT_EQ(hv::encodeRuns(input.data(), input.size(), code.data()), 3u);
    EXPECT_EQ(code[0], 0x8004);
    Words out(5);
    const DecodeResult r = hv::decodeRuns(code.data(), 3, out.data(), out.size());
    EXPECT_EQ(r.wordsWritten, 5u);
    EXPECT_FALSE(r.overrun);
    EXPECT_EQ(out, input);
}
