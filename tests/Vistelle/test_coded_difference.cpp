// A coded difference applied straight to the previous picture gives the picture, and the
// changed rectangle, that decoding it, finding its changed area and applying it give.
#include "Vistelle/ChangedArea.h"
#include "Vistelle/CodedDifference.h"
#include "common/picture/FrameDifference.h"
#include "common/picture/RunLengthCode.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace hv;
using namespace hv::vistelle;

namespace {

struct Outcome {
    bool ok = false;
    std::vector<std::uint16_t> picture;
    plat::RECT changed{};
};

// The long way: decode into a buffer, find its changed area, apply it.
Outcome decodeThenApply(const std::vector<std::uint16_t>& code, std::vector<std::uint16_t> picture, std::size_t rowWords)
{
    std::vector<std::uint16_t> difference(picture.size());
    const DecodeResult decoded = decodeRuns(code.data(), code.size(), difference.data(), difference.size());
    if (decoded.overrun || decoded.wordsWritten != picture.size())
        return {false, picture, {}};
    applyDifference(picture.data(), difference.data(), picture.size() * 2);
    const plat::RECT changed = changedArea(reinterpret_cast<const std::uint8_t*>(difference.data()), rowWords * 2,
                                           picture.size() / rowWords, 16);
    return {true, picture, changed};
}

Outcome applyDirectly(const std::vector<std::uint16_t>& code, std::vector<std::uint16_t> picture, std::size_t rowWords)
{
    Outcome outcome;
    outcome.ok = applyCodedDifference(code.data(), code.size(), picture.data(), rowWords, picture.size() / rowWords,
                                      outcome.changed);
    outcome.picture = std::move(picture);
    return outcome;
}

void expectSame(const Outcome& direct, const Outcome& expected)
{
    EXPECT_EQ(direct.ok, expected.ok);
    EXPECT_EQ(direct.picture, expected.picture);
    if (expected.ok)
        EXPECT_EQ(direct.changed, expected.changed);
}

std::vector<std::uint16_t> somePicture(std::size_t words)
{
    std::vector<std::uint16_t> picture(words);
    for (std::size_t i = 0; i < words; ++i)
        picture[i] = static_cast<std::uint16_t>((i * 2654435761u >> 7) & 0x7FFF);   // 5-5-5 pixels
    return picture;
}

} // namespace

// Hand-written codes on a picture of 4 rows of 5 words (20 words): the words hosts write and
// the ones no host writes (ignored words, empty runs, a marker at the end), and codes that
// stand for too few or too many words, which leave the picture untouched.
TEST(CodedDifference, HandWrittenCodesMatchDecodingThenApplying)
{
    constexpr std::size_t kRow = 5;
    const struct {
        const char* what;
        std::vector<std::uint16_t> code;
    } cases[] = {
        {"nothing changes", {0x8014, 0}},
        {"one literal", {0x800C, 0, 0x0005, 0x8007, 0}},
        {"a run of a colour across a row's end", {0x8003, 0, 0x8004, 0x1234, 0x800D, 0}},
        {"two spans in two rows", {0x0001, 0x8005, 0, 0x0002, 0x800D, 0}},
        {"ignored words and an empty run", {0x8800, 0x8000, 0x7777, 0x8013, 0, 0x0009}},
        {"literals only", std::vector<std::uint16_t>(20, 0x0101)},
        {"the last pixel", {0x8013, 0, 0x7FFF}},
        {"a marker at the end", {0x8014, 0, 0x8005}},
        {"too few words", {0x8013, 0}},
        {"too many words", {0x8015, 0x0003}},
        {"a run past the end", {0x8010, 0, 0x8100, 0x0001}},
        {"no code at all", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint16_t> picture = somePicture(4 * kRow);
        expectSame(applyDirectly(c.code, picture, kRow), decodeThenApply(c.code, picture, kRow));
    }
}

// Differences as the host codes them: random sparse changes (pixels, spans, blocks, whole
// rows) between two pictures of an odd row length.
TEST(CodedDifference, CodedDifferencesOfRandomChangesMatchDecodingThenApplying)
{
    constexpr std::size_t kRow = 77;
    constexpr std::size_t kRows = 31;
    std::mt19937 random(12345);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const std::vector<std::uint16_t> previous = somePicture(kRow * kRows);
        std::vector<std::uint16_t> current = previous;
        const int changes = static_cast<int>(random() % 4);
        for (int c = 0; c < changes; ++c) {
            const std::size_t at = random() % current.size();
            const std::size_t count = std::min<std::size_t>(current.size() - at, 1 + random() % (round % 3 == 0 ? 400 : 6));
            const auto colour = static_cast<std::uint16_t>(random() % 2 ? random() & 0x7FFF : 0x1F);
            for (std::size_t i = at; i < at + count; ++i)
                current[i] = colour;
        }
        std::vector<std::uint16_t> difference(current.size());
        formDifference(previous.data(), current.data(), difference.data(), difference.size() * 2);
        std::vector<std::uint16_t> code(difference.size());
        code.resize(encodeRuns(difference.data(), difference.size(), code.data()));

        const Outcome direct = applyDirectly(code, previous, kRow);
        expectSame(direct, decodeThenApply(code, previous, kRow));
        EXPECT_EQ(direct.picture, current);
    }
}
