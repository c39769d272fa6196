// Arbitrary bytes as a run-length code from the network. The first two bytes give the output's
// size in words, the rest are the code words. Both kernels decode into buffers of exactly that
// size (so that the address sanitizer sees any access outside them) and must agree with each
// other and with a word-by-word reading of the code. The same words, cut to 15 bits, are also
// coded by both kernels and must decode back.
#include "common/picture/RunLengthCode.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Words = std::vector<std::uint16_t>;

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
    Words avx2Out(capacity, UNTOUCHED);
    const hv::DecodeResult scalar =
        hv::decodeRunsWith(hv::Kernel::Scalar, code.data(), code.size(), scalarOut.data(), capacity);
    const hv::DecodeResult avx2 =
        hv::decodeRunsWith(hv::Kernel::Avx2, code.data(), code.size(), avx2Out.data(), capacity);

    check(scalar.wordsWritten <= capacity, "scalar wordsWritten within the output");
    check(!scalar.overrun || scalar.wordsWritten == capacity, "scalar overrun only with a full output");
    check(avx2.wordsWritten == scalar.wordsWritten, "kernels write the same number of words");
    check(avx2.overrun == scalar.overrun, "kernels agree on overrun");
    check(std::memcmp(avx2Out.data(), scalarOut.data(), scalar.wordsWritten * 2) == 0,
          "kernels decode the same words");
    for (std::size_t j = scalar.wordsWritten; j < capacity; ++j)
        check(scalarOut[j] == UNTOUCHED, "scalar kernel writes nothing past its words");

    Words expected;
    const std::size_t total = referenceDecode(code, capacity, expected);
    check(scalar.overrun == (total > capacity), "overrun exactly when the code stands for more than fits");
    check(expected.size() == scalar.wordsWritten, "as many words as the table gives");
    check(std::memcmp(expected.data(), scalarOut.data(), expected.size() * 2) == 0,
          "the words the table gives");
}

void checkRoundTrip(const Words& code)
{
    Words picture(code.size());
    for (std::size_t j = 0; j < code.size(); ++j)
        picture[j] = code[j] & 0x7FFF;
    Words scalarCode(picture.size());
    Words avx2Code(picture.size());
    const std::size_t m =
        hv::encodeRunsWith(hv::Kernel::Scalar, picture.data(), picture.size(), scalarCode.data());
    const std::size_t m2 =
        hv::encodeRunsWith(hv::Kernel::Avx2, picture.data(), picture.size(), avx2Code.data());
    check(m <= picture.size(), "code no longer than the picture");
    check(m == m2 && std::memcmp(scalarCode.data(), avx2Code.data(), m * 2) == 0, "kernels encode the same");
    Words back(picture.size());
    const hv::DecodeResult r =
        hv::decodeRunsWith(hv::Kernel::Avx2, scalarCode.data(), m, back.data(), back.size());
    check(!r.overrun && r.wordsWritten == picture.size() && back == picture, "picture decodes back");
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
    checkRoundTrip(code);
    return 0;
}
