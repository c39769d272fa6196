// Arbitrary bytes as the clipboard messages of one connection: records of a 2-byte length and
// that many bytes (cut at the input's end), each handed to one assembler as a received message.
// It must never take more than the limit, and a text it gives out must be well-formed UTF-8 of
// exactly the size its chunks announced.
#include "common/wire/ClipboardMessages.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    hv::ClipboardAssembler assembler;
    std::size_t at = 0;
    while (at + 2 <= size) {
        std::size_t length = static_cast<std::size_t>(data[at]) | static_cast<std::size_t>(data[at + 1]) << 8;
        at += 2;
        length = std::min(length, size - at);
        // A copy of exactly the message's bytes, so that reading past them is seen.
        const std::vector<std::uint8_t> message(data + at, data + at + length);
        hv::ClipboardChunk chunk{};
        if (length >= hv::HEADER_SIZE + sizeof chunk)
            std::memcpy(&chunk, message.data() + hv::HEADER_SIZE, sizeof chunk);
        if (assembler.add(message.data(), message.size()) == hv::ClipboardAssembler::Step::Complete) {
            check(assembler.text().size() == chunk.totalSize, "the announced size");
            check(assembler.text().size() <= hv::MAX_CLIPBOARD_BYTES, "within the limit");
            check(hv::isUtf8(assembler.text()), "UTF-8");
        }
        at += length;
    }
    return 0;
}
