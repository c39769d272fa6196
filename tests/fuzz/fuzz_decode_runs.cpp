// Arbitrary bytes as a run-length code from the network. The first two bytes give the output's
// size in words, the rest are the code words. Every kernel the processor has decodes into buffers
// of exactly that size (so that the address sanitizer sees any access outside them), and they
// must agree with each other and with a word-by-word reading of the code. Two pictures made from
// the same words are also coded by every kernel, which must give the scalar kernel's words, and
// must decode back: the words cut to 15 bits, and stretches of equal words whose values and
// lengths (up to 4096, so past the longest run) the words give.
#include "common/picture/RunLengthCode.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Words = std::vector<std::uint16_t>;

// The vector kernels this processor has, each checked against the scalar one.
const std::vector<hv::Kernel>& vectorKernels()
{
    static const std::vector<hv::Kernel> kernels = [] {
        std::vector<hv::Kernel> k;
        if (hv::cpuHasAvx2())
            k.push_back(hv::Kernel::Avx2);
        if (hv::cpuHasAvx512())
            k.push_back(hv::Kernel::Avx512);
        return k;
    }();
    return kernels;
}

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// The code as its table reads, into an output of `capacity` words: the number of words the
// code stands for, and the first `capacity` of them.
std::size_t referenceDecode(const Words& code, std::size_t capacity, Words& out)
{
    std::size_t total = 0;
    for (std::size_t p = 0; p < code.size();) {
        const std::uint16_t w = code[p++];
        if (w < 0x8000) {
            if (total < capacity)
                out.push_back(w);
            ++total;
        } else if ((w & 0x7800) == 0 && p < code.size()) {
            const std::uint16_t v = code[p++];
            const std::size_t k = w & 0x7FF;
            for (std::size_t j = 0; j < k && total + j < capacity; ++j)
                out.push_back(v);
            total += k;
        } else if ((w & 0x7800) == 0) {
            ++p;   // a marker as the last word
        }
    }
    return total;
}

void checkDecoding(const Words& code, std::size_t capacity)
{
    constexpr std::uint16_t UNTOUCHED = 0xA5A5;
    Words scalarOut(capacity, UNTOUCHED);
    const hv::DecodeResult scalar =
        hv::decodeRunsWith(hv::Kernel::Scalar, code.data(), code.size(), scalarOut.data(), capacity);

    check(scalar.wordsWritten <= capacity, "scalar wordsWritten within the output");
    check(!scalar.overrun || scalar.wordsWritten == capacity, "scalar overrun only with a full output");
    for (hv::Kernel kernel : vectorKernels()) {
        Words vectorOut(capacity, UNTOUCHED);
        const hv::DecodeResult vector =
            hv::decodeRunsWith(kernel, code.data(), code.size(), vectorOut.data(), capacity);
        check(vector.wordsWritten == scalar.wordsWritten, "kernels write the same number of words");
        check(vector.overrun == scalar.overrun, "kernels agree on overrun");
        check(std::equal(vectorOut.begin(), vectorOut.begin() + static_cast<std::ptrdiff_t>(scalar.wordsWritten),
                         scalarOut.begin()),
              "kernels decode the same words");
    }
    for (std::size_t j = scalar.wordsWritten; j < capacity; ++j)
        check(scalarOut[j] == UNTOUCHED, "scalar kernel writes nothing past its words");

    Words expected;
    const std::size_t total = referenceDecode(code, capacity, expected);
    check(scalar.overrun == (total > capacity), "overrun exactly when the code stands for more than fits");
    check(expected.size() == scalar.wordsWritten, "as many words as the table gives");
    check(std::equal(expected.begin(), expected.end(), scalarOut.begin()), "the words the table gives");
}

// Codes a picture of 15-bit words with every kernel and decodes it back.
void checkEncoding(const Words& picture)
{
    Words scalarCode(picture.size());
    const std::size_t m =
        hv::encodeRunsWith(hv::Kernel::Scalar, picture.data(), picture.size(), scalarCode.data());
    check(m <= picture.size(), "code no longer than the picture");
    for (hv::Kernel kernel : vectorKernels()) {
        Words vectorCode(picture.size());
        const std::size_t vectorM = hv::encodeRunsWith(kernel, picture.data(), picture.size(), vectorCode.data());
        check(vectorM == m &&
                  std::equal(scalarCode.begin(), scalarCode.begin() + static_cast<std::ptrdiff_t>(m), vectorCode.begin()),
              "kernels encode the same");
    }
    Words back(picture.size());
    const hv::DecodeResult r =
        hv::decodeRunsWith(hv::runLengthKernel(), scalarCode.data(), m, back.data(), back.size());
    check(!r.overrun && r.wordsWritten == picture.size() && back == picture, "picture decodes back");
}

Words cutTo15Bits(const Words& code)
{
    Words picture(code.size());
    for (std::size_t j = 0; j < code.size(); ++j)
        picture[j] = code[j] & 0x7FFF;
    return picture;
}

// Each word gives a stretch: bits 0-2 its value, bits 3-14 its length less one. At most 65,536
// words in all.
Words stretchesOf(const Words& code)
{
    constexpr std::size_t MAX_WORDS = 65536;
    Words picture;
    for (std::uint16_t w : code) {
        const std::size_t length = std::size_t{(w >> 3) & 0xFFFu} + 1;
        picture.insert(picture.end(), std::min(length, MAX_WORDS - picture.size()), std::uint16_t(w & 7));
        if (picture.size() == MAX_WORDS)
            break;
    }
    return picture;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t capacity = (std::size_t{data[0]} | std::size_t{data[1]} << 8) % 8192;
    Words code((size - 2) / 2);
    if (!code.empty())
        std::memcpy(code.data(), data + 2, code.size() * 2);
    checkDecoding(code, capacity);
    checkEncoding(cutTo15Bits(code));
    checkEncoding(stretchesOf(code));
    return 0;
}
