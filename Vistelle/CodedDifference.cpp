/*
 * Applies a run-length coded 16-bit xor difference directly to a picture. codedWordCount first
 * checks that the code stands for exactly as many words as the picture holds, so the applying loop
 * cannot write past the picture. applyCodedDifference then walks the code a second time, with the
 * same rules for skipping words. It xors literal words and non-zero runs into the picture and
 * collects each stretch of changed words as a span. ChangedBounds turns those linear word offsets
 * into a row and column bounding rectangle.
 */
#include "Vistelle/CodedDifference.h"

#include "common/picture/RunLengthCode.h"

#include <algorithm>

namespace hv::vistelle {

namespace {

// The bounding rectangle of changed words, grown one span of consecutive words at a time.
class ChangedBounds {
public:
    explicit ChangedBounds(std::size_t rowWords) : rowWords(rowWords) {}

    // count must be at least 1, and applyCodedDifference only calls this after a span has taken at
    // least one word. Example: with rowWords 10, first 8 and count 5 give last 12 on rows 0 and 1;
    // the span wraps past the row end, so left becomes 0 and right becomes 10.
    void add(std::size_t first, std::size_t count)
    {
        const std::size_t last = first + count - 1;
        const std::size_t firstRow = first / rowWords;
        const std::size_t lastRow = last / rowWords;
        top = std::min(top, firstRow);
        bottom = std::max(bottom, lastRow + 1);
        if (firstRow == lastRow) {
            left = std::min(left, first % rowWords);
            right = std::max(right, last % rowWords + 1);
        } else {
            // A span across a row's end touches the first and the last column.
            left = 0;
            right = rowWords;
        }
    }

    plat::RECT rect() const
    {
        // bottom stays 0 until the first add, so a difference with no changed words gives an empty
        // rectangle.
        if (bottom == 0)
            return {};
        return {static_cast<plat::LONG>(left), static_cast<plat::LONG>(top), static_cast<plat::LONG>(right),
                static_cast<plat::LONG>(bottom)};
    }

private:
    std::size_t rowWords;
    std::size_t top = SIZE_MAX, bottom = 0, left = SIZE_MAX, right = 0;
};

} // namespace

std::size_t codedWordCount(const std::uint16_t* code, std::size_t codeWords, std::size_t limit)
{
    std::size_t words = 0;
    // Counting stops once words exceeds limit, so an oversized code is rejected without walking
    // all of it.
    for (std::size_t i = 0; i < codeWords && words <= limit; ++i) {
        const std::uint16_t word = code[i];
        if ((word & RUN_MARKER) == 0)
            ++words;
        else if ((word & IGNORED_WORD_BITS) == 0 && ++i < codeWords)
            words += word & RUN_LENGTH_MASK;
    }
    return words;
}

bool applyCodedDifference(const std::uint16_t* code, std::size_t codeWords, std::uint16_t* picture,
                          std::size_t rowWords, std::size_t height, plat::RECT& changed)
{
    const std::size_t words = rowWords * height;
    // Rejects a zero-width picture as well as a code whose length differs from the picture's,
    // before any pixel is touched.
    if (rowWords == 0 || codedWordCount(code, codeWords, words) != words)
        return false;
    ChangedBounds bounds(rowWords);
    std::size_t at = 0;
    std::size_t spanStart = 0;   // where the changed words before `at` began
    bool inSpan = false;
    const auto endSpan = [&] {
        if (inSpan)
            bounds.add(spanStart, at - spanStart);
        inSpan = false;
    };
    const auto beginSpan = [&] {
        if (!inSpan)
            spanStart = at;
        inSpan = true;
    };
    for (std::size_t i = 0; i < codeWords; ++i) {
        const std::uint16_t word = code[i];
        if ((word & RUN_MARKER) == 0) {
            // A zero literal changes nothing but still takes a position, so it closes the open
            // span and at still advances.
            if (word == 0) {
                endSpan();
            } else {
                beginSpan();
                picture[at] ^= word;
            }
            ++at;
            continue;
        }
        // This skips exactly the markers that codedWordCount skipped, so at can never go past the
        // word count checked above.
        if ((word & IGNORED_WORD_BITS) != 0 || ++i >= codeWords)
            continue;
        const std::size_t count = word & RUN_LENGTH_MASK;
        const std::uint16_t value = code[i];
        // A zero-length run neither moves at nor ends a span.
        if (count == 0)
            continue;
        if (value == 0) {
            endSpan();
        } else {
            beginSpan();
            std::uint16_t* out = picture + at;
            for (std::size_t k = 0; k < count; ++k)
                out[k] ^= value;
        }
        at += count;
    }
    // Closes a span that reaches the last word of the picture.
    endSpan();
    changed = bounds.rect();
    return true;
}

} // namespace hv::vistelle
