/*
 * Follows a picture from host to viewer. The host puts the reply header and a 16-byte chunk
 * descriptor before each slice of the encoded picture, cutting it into chunks of at most 24576
 * bytes. The viewer checks each received message, assembles the chunks in order and decodes the
 * run-length code used at 16 bits a pixel. Both ends make the same choice between a whole picture
 * and a difference. The Host and Viewer structs at the end chain these steps, carrying each side's
 * PreviousPicture from one request to the next.
 */
#include "common/picture/FrameDifference.h"
#include "common/picture/ImagePayload.h"
#include "common/wire/MessageHeader.h"
#include "tests/support/TestPictures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using hv::BITMAP;
using hv::ChunkCheck;
using hv::MessageHeader;
using hv::PictureAssembler;
using hv::PictureChunk;
using hv::PreviousPicture;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Reads four bytes as little-endian whatever the machine's own byte order, so offsets can be
// checked against the wire layout.
std::uint32_t u32At(const Bytes& message, std::size_t offset)
{
    return std::uint32_t{message[offset]} | std::uint32_t{message[offset + 1]} << 8 |
           std::uint32_t{message[offset + 2]} << 16 | std::uint32_t{message[offset + 3]} << 24;
}

// Little-endian write, used to spoil single fields of a valid message.
void putU32(Bytes& message, std::size_t offset, std::uint32_t value)
{
    for (int j = 0; j < 4; ++j)
        message[offset + j] = static_cast<std::uint8_t>(value >> (8 * j));
}

// bmWidthBytes has no row padding here; for example 640 pixels at 16 bits gives 1280.
BITMAP bitmapOf(std::int32_t width, std::int32_t height, std::uint16_t bitsPixel)
{
    BITMAP bm{};
    bm.bmWidth = width;
    bm.bmHeight = height;
    bm.bmWidthBytes = width * bitsPixel / 8;
    bm.bmPlanes = 1;
    bm.bmBitsPixel = bitsPixel;
    return bm;
}

// A reply header as the host fills it before cutting a picture into messages.
MessageHeader replyTemplate(std::uint32_t hwnd, const BITMAP& bitmap, std::uint32_t compressed,
                            std::uint32_t frameToken)
{
    // Sized for a header plus four bytes and aligned for headerOf. initMessageHeader supplies the
    // defaults the later checks see, such as the signature and the 140-byte header size.
    alignas(4) std::uint8_t buffer[hv::HEADER_SIZE + 4];
    hv::initMessageHeader(buffer);
    // A copy, since the buffer dies with this function.
    MessageHeader header = hv::headerOf(buffer);
    header.command = hv::CMD_IMAGE;
    header.sequence = 77;
    header.hwnd = hwnd;
    header.bitmap = bitmap;
    header.compressed = compressed;
    header.frameToken = frameToken;
    header.imageStatus = hv::IMAGE_OK;
    // The window rect sits at 10, 20 with the bitmap's width and height.
    header.windowRect = {10, 20, 10 + bitmap.bmWidth, 20 + bitmap.bmHeight};
    return header;
}

Bytes patternBytes(std::size_t length, std::uint32_t seed)
{
    testpics::Rng rng(seed);
    Bytes bytes(length);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(rng.next());
    return bytes;
}

// sendPictureMessages reuses one buffer for every message and calls back once per message, so each
// must be copied out before the next is built.
std::vector<Bytes> pictureMessages(const MessageHeader& reply, const Bytes& encoded)
{
    std::vector<Bytes> messages;
    Bytes buffer(hv::MAX_PICTURE_MESSAGE_SIZE);
    hv::sendPictureMessages(reply, encoded.data(), encoded.size(), buffer.data(),
                            [&](const void* message, std::uint32_t length) {
                                const auto* bytes = static_cast<const std::uint8_t*>(message);
                                messages.emplace_back(bytes, bytes + length);
                            });
    return messages;
}

// What the viewer does with the messages of one picture: check each, put them together.
Bytes reassemble(const std::vector<Bytes>& messages, std::uint32_t limit)
{
    PictureAssembler assembler(limit);
    for (std::size_t j = 0; j < messages.size(); ++j) {
        PictureChunk chunk{};
        EXPECT_EQ(hv::readPictureChunk(messages[j].data(), messages[j].size(), chunk), ChunkCheck::Valid);
        const auto step = assembler.add(chunk);
        const bool last = j + 1 == messages.size();
        EXPECT_EQ(step, last ? PictureAssembler::Step::Complete : PictureAssembler::Step::Partial) << j;
        EXPECT_EQ(chunk.isLast(), last) << j;
    }
    const auto picture = assembler.picture();
    return Bytes(picture.begin(), picture.end());
}

} // namespace

TEST(PictureMessage, HasTheHeaderThenTheChunkDescriptorThenTheBytes)
{
    const MessageHeader reply = replyTemplate(0x00A1B2C3, bitmapOf(4, 2, 16), 1, 0x80000005);
    const Bytes encoded = {0x03, 0x80, 0x11, 0x22, 0x33};
    const auto messages = pictureMessages(reply, encoded);
    ASSERT_EQ(messages.size(), 1u);
    const Bytes& m = messages[0];
    // 161 is 140 bytes of header, 16 of descriptor and the 5 encoded bytes.
    ASSERT_EQ(m.size(), 161u);
    EXPECT_EQ(u32At(m, 0), hv::MESSAGE_SIGNATURE);
    EXPECT_EQ(u32At(m, 4), 140u);   // headerSize
    EXPECT_EQ(u32At(m, 8), 21u);    // dataSize: descriptor and chunk
    EXPECT_EQ(u32At(m, 12), 77u);   // sequence, from the template
    EXPECT_EQ(u32At(m, 16), hv::CMD_IMAGE);
    EXPECT_EQ(u32At(m, 24), 0x00A1B2C3u);
    EXPECT_EQ(u32At(m, 32), 4u);    // bmWidth
    EXPECT_EQ(u32At(m, 52), 1u);    // compressed
    EXPECT_EQ(u32At(m, 56), 0x80000005u);
    // The descriptor fields, each four bytes little-endian, sit at 140 to 155.
    const Bytes descriptor(m.begin() + 140, m.begin() + 156);
    EXPECT_EQ(descriptor, (Bytes{0xC3, 0xB2, 0xA1, 0x00,     // hwnd
                                 0x05, 0x00, 0x00, 0x00,     // totalSize
                                 0x00, 0x00, 0x00, 0x00,     // chunkOffset
                                 0x05, 0x00, 0x00, 0x00}));  // chunkSize
    EXPECT_EQ(Bytes(m.begin() + 156, m.end()), encoded);
}

struct CuttingCase {
    std::size_t totalSize;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> chunks;   // (chunkOffset, chunkSize)
};

TEST(PictureMessage, CutsTheEncodedPictureIntoFullChunksAndARemainder)
{
    // 24576 is the largest chunk; for example 60000 = 2 × 24576 + 10848, so two full chunks and a
    // remainder.
    const std::vector<CuttingCase> cases = {
        {1, {{0, 1}}},
        {24575, {{0, 24575}}},
        {24576, {{0, 24576}}},
        {24577, {{0, 24576}, {24576, 1}}},
        {49152, {{0, 24576}, {24576, 24576}}},
        {49153, {{0, 24576}, {24576, 24576}, {49152, 1}}},
        {60000, {{0, 24576}, {24576, 24576}, {49152, 10848}}},
    };
    const MessageHeader reply = replyTemplate(9, bitmapOf(100, 100, 16), 1, 0);
    for (const CuttingCase& c : cases) {
        // Seeding with the size gives every case different bytes.
        const Bytes encoded = patternBytes(c.totalSize, static_cast<std::uint32_t>(c.totalSize));
        const auto messages = pictureMessages(reply, encoded);
        ASSERT_EQ(messages.size(), c.chunks.size()) << c.totalSize;
        for (std::size_t j = 0; j < messages.size(); ++j) {
            const Bytes& m = messages[j];
            const auto [offset, size] = c.chunks[j];
            // Each message is 156 bytes of header and descriptor plus its chunk. dataSize counts
            // the 16-byte descriptor and the chunk.
            EXPECT_EQ(m.size(), 156u + size);
            EXPECT_LE(m.size(), hv::MAX_PICTURE_MESSAGE_SIZE);
            EXPECT_EQ(u32At(m, 8), 16u + size);
            // Offsets 144, 148 and 152 are the descriptor's totalSize, chunkOffset and chunkSize.
            EXPECT_EQ(u32At(m, 144), c.totalSize);
            EXPECT_EQ(u32At(m, 148), offset);
            EXPECT_EQ(u32At(m, 152), size);
            EXPECT_TRUE(std::equal(m.begin() + 156, m.end(), encoded.begin() + offset))
                << c.totalSize << "/" << j;
        }
        // The 1 MiB limit is above every total here, so only the order and content of the chunks
        // matter.
        EXPECT_EQ(reassemble(messages, 1 << 20), encoded) << c.totalSize;
    }
}

TEST(PictureMessage, AnEmptyPictureGivesNoMessages)
{
    // With no bytes the chunker is done from the start, and next writes nothing and returns 0.
    hv::PictureChunker chunker(replyTemplate(1, bitmapOf(1, 1, 16), 1, 0), nullptr, 0);
    EXPECT_TRUE(chunker.done());
    Bytes buffer(hv::MAX_PICTURE_MESSAGE_SIZE);
    EXPECT_EQ(chunker.next(buffer.data()), 0u);
}

// The chunker can be left and taken up again, as when the sender's queue fills up.
TEST(PictureMessage, ChunkerHandsOutOneMessageAtATime)
{
    const Bytes encoded = patternBytes(50000, 1);
    hv::PictureChunker chunker(replyTemplate(1, bitmapOf(1, 1, 16), 1, 0), encoded.data(), encoded.size());
    Bytes buffer(hv::MAX_PICTURE_MESSAGE_SIZE);
    std::vector<std::uint32_t> lengths;
    while (!chunker.done())
        lengths.push_back(chunker.next(buffer.data()));
    // 50000 = 2 × 24576 + 848, handed out one call at a time.
    EXPECT_EQ(lengths, (std::vector<std::uint32_t>{156 + 24576, 156 + 24576, 156 + 848}));
}

struct HostileCase {
    const char* name;
    void (*spoil)(Bytes& message);
    std::size_t received;   // 0: the message's own length
    ChunkCheck expected;
};

// Each case spoils one thing of a valid message (chunk of 100 bytes at offset 200 of a 1000-byte
// picture) the way a broken or hostile peer might.
TEST(PictureMessage, ReaderRefusesInconsistentDescriptors)
{
    const std::vector<HostileCase> cases = {
        {"valid", [](Bytes&) {}, 0, ChunkCheck::Valid},
        {"shorter than header and descriptor", [](Bytes&) {}, 155, ChunkCheck::TooShort},
        {"not a picture", [](Bytes& m) { putU32(m, 16, hv::CMD_WINDOW_LIST); }, 0, ChunkCheck::NotPicture},
        {"header size not 140",
         [](Bytes& m) {
             // dataSize is lowered to match, so 144 + 112 still equals the 256 bytes present and
             // only the header size is wrong.
             putU32(m, 4, 144);
             putU32(m, 8, 112);
         },
         0, ChunkCheck::BadHeaderSize},
        {"chunk size 0",
         [](Bytes& m) {
             // dataSize 16 keeps the lengths consistent, so the zero chunk size is the only fault.
             putU32(m, 152, 0);
             putU32(m, 8, 16);
         },
         0, ChunkCheck::BadChunkSize},
        {"chunk size over 24576",
         [](Bytes& m) {
             // The message still holds only 100 bytes. BadChunkSize rather than LengthMismatch
             // means the chunk size is checked first.
             putU32(m, 152, 24577);
             putU32(m, 8, 16 + 24577);
         },
         0, ChunkCheck::BadChunkSize},
        {"chunk size past the data size", [](Bytes& m) { putU32(m, 152, 101); }, 0,
         ChunkCheck::LengthMismatch},
        {"data size past the chunk", [](Bytes& m) { putU32(m, 8, 117); }, 0, ChunkCheck::LengthMismatch},
        {"data size near 4 GiB", [](Bytes& m) { putU32(m, 8, 0xFFFFFF74u + 116); }, 0,
         ChunkCheck::LengthMismatch},
        {"chunk past the bytes received", [](Bytes&) {}, 255, ChunkCheck::LengthMismatch},
        {"descriptor for another window", [](Bytes& m) { putU32(m, 140, 43); }, 0,
         ChunkCheck::WindowMismatch},
        {"chunk past the picture", [](Bytes& m) { putU32(m, 148, 901); }, 0, ChunkCheck::OutsidePicture},
        {"offset wrapping past 4 GiB", [](Bytes& m) { putU32(m, 148, 0xFFFFFFF0u); }, 0,
         ChunkCheck::OutsidePicture},
        {"picture smaller than the chunk",
         [](Bytes& m) {
             // A 99-byte picture cannot hold a 100-byte chunk even at offset 0.
             putU32(m, 144, 99);
             putU32(m, 148, 0);
         },
         0, ChunkCheck::OutsidePicture},
    };
    // Window 42 must match the descriptor's hwnd; the other-window case writes 43.
    const MessageHeader reply = replyTemplate(42, bitmapOf(10, 10, 16), 1, 0);
    const Bytes picture = patternBytes(1000, 3);
    const auto valid = pictureMessages(reply, picture);
    ASSERT_EQ(valid.size(), 1u);
    // Make a message for the chunk [200, 300) out of the single one.
    Bytes base(valid[0].begin(), valid[0].begin() + 156);
    base.insert(base.end(), picture.begin() + 200, picture.begin() + 300);
    putU32(base, 8, 116);
    putU32(base, 148, 200);
    putU32(base, 152, 100);
    for (const HostileCase& c : cases) {
        Bytes message = base;
        c.spoil(message);
        // A zero received length means the message's own 256 bytes. 155 is one byte short of
        // header and descriptor, and 255 one short of the chunk.
        const std::size_t received = c.received ? c.received : message.size();
        PictureChunk chunk{};
        EXPECT_EQ(hv::readPictureChunk(message.data(), received, chunk), c.expected) << c.name;
        if (c.expected == ChunkCheck::Valid) {
            // The chunk's bytes point into the message itself rather than into a copy.
            EXPECT_EQ(chunk.bytes, message.data() + 156);
            EXPECT_EQ(chunk.descriptor.chunkOffset, 200u);
            // 200 + 100 ends short of 1000, so this is not the last chunk.
            EXPECT_FALSE(chunk.isLast());
        }
    }
}

namespace {

PictureChunk chunkOf(const std::uint8_t* bytes, std::uint32_t hwnd, std::uint32_t total, std::uint32_t offset,
                     std::uint32_t size)
{
    // Builds a chunk directly, bypassing the message reader, to drive the assembler alone.
    return PictureChunk{{hwnd, total, offset, size}, bytes};
}

} // namespace

TEST(PictureAssembler, TakesChunksInOrderAndRefusesAnythingElse)
{
    const Bytes data = patternBytes(300, 5);
    using Step = PictureAssembler::Step;
    // The limit of 1000 is above every total here, so only order, window and size decide.
    PictureAssembler assembler(1000);

    // The first chunk must start at offset 0.
    EXPECT_EQ(assembler.add(chunkOf(data.data(), 1, 300, 100, 100)), Step::Refused) << "must start at 0";
    EXPECT_EQ(assembler.add(chunkOf(data.data(), 1, 300, 0, 100)), Step::Partial);
    EXPECT_EQ(assembler.add(chunkOf(data.data() + 200, 1, 300, 200, 100)), Step::Refused) << "gap";
    // A refusal drops the partial picture, so even the correct next chunk is refused. Each later
    // group therefore restarts from offset 0.
    EXPECT_EQ(assembler.add(chunkOf(data.data() + 100, 1, 300, 100, 100)), Step::Refused)
        << "after a refusal";

    EXPECT_EQ(assembler.add(chunkOf(data.data(), 1, 300, 0, 100)), Step::Partial);
    EXPECT_EQ(assembler.add(chunkOf(data.data() + 100, 2, 300, 100, 100)), Step::Refused) << "other window";

    EXPECT_EQ(assembler.add(chunkOf(data.data(), 1, 300, 0, 100)), Step::Partial);
    EXPECT_EQ(assembler.add(chunkOf(data.data() + 100, 1, 301, 100, 100)), Step::Refused) << "other size";

    EXPECT_EQ(assembler.add(chunkOf(data.data(), 1, 300, 0, 100)), Step::Partial);
    // 100 + 201 runs past the total of 300.
    EXPECT_EQ(assembler.add(chunkOf(data.data() + 100, 1, 300, 100, 201)), Step::Refused) << "past the end";

    EXPECT_EQ(assembler.add(chunkOf(data.data(), 1, 300, 0, 100)), Step::Partial);
    EXPECT_EQ(assembler.add(chunkOf(data.data() + 100, 1, 300, 100, 100)), Step::Partial);
    EXPECT_EQ(assembler.add(chunkOf(data.data() + 200, 1, 300, 200, 100)), Step::Complete);
    EXPECT_EQ(Bytes(assembler.picture().begin(), assembler.picture().end()), data);
    // After completion only a new picture from offset 0 is taken.
    EXPECT_EQ(assembler.add(chunkOf(data.data(), 1, 300, 100, 100)), Step::Refused) << "after completion";
}

TEST(PictureAssembler, RefusesPicturesOverItsLimitAndRestartsOnANewPicture)
{
    const Bytes data = patternBytes(200, 6);
    using Step = PictureAssembler::Step;
    PictureAssembler assembler(150);
    // Totals above the limit are refused, 0xFFFFFFFF and 151 alike, while 150, equal to the limit,
    // is taken.
    EXPECT_EQ(assembler.add(chunkOf(data.data(), 1, 0xFFFFFFFFu, 0, 100)), Step::Refused);
    EXPECT_EQ(assembler.add(chunkOf(data.data(), 1, 151, 0, 100)), Step::Refused);
    EXPECT_EQ(assembler.add(chunkOf(data.data(), 1, 150, 0, 100)), Step::Partial);
    // A new picture from offset 0 replaces the unfinished one.
    EXPECT_EQ(assembler.add(chunkOf(data.data() + 50, 3, 120, 0, 60)), Step::Partial);
    EXPECT_EQ(assembler.add(chunkOf(data.data() + 110, 3, 120, 60, 60)), Step::Complete);
    // The second picture is 120 bytes from data + 50, so the result is data[50] to data[169].
    EXPECT_EQ(Bytes(assembler.picture().begin(), assembler.picture().end()),
              Bytes(data.begin() + 50, data.begin() + 170));
}

TEST(EncodedPicture, IsTheRunLengthCodeAtSixteenBitsAndThePictureOtherwise)
{
    const std::vector<std::uint16_t> words = {5, 5, 5, 5, 6, 7, 7};
    const auto* raw = reinterpret_cast<const std::uint8_t*>(words.data());
    std::vector<std::uint16_t> out(words.size());
    auto* outBytes = reinterpret_cast<std::uint8_t*>(out.data());

    // At 16 bits the four 5s become 0x8004 followed by 5, while 6, 7 and 7 stay plain words. That
    // is five words, 10 bytes.
    const hv::EncodedPicture coded = hv::encodePicture(raw, 14, 16, outBytes);
    EXPECT_EQ(coded.compressed, 1u);
    ASSERT_EQ(coded.size, 10u);
    EXPECT_EQ(std::vector<std::uint16_t>(out.begin(), out.begin() + 5),
              (std::vector<std::uint16_t>{0x8004, 5, 6, 7, 7}));

    // At every other depth the bytes are copied unchanged with compressed 0, so out again equals
    // the input.
    for (std::uint16_t bits : {8, 24, 32}) {
        const hv::EncodedPicture plain = hv::encodePicture(raw, 14, bits, outBytes);
        EXPECT_EQ(plain.compressed, 0u) << bits;
        EXPECT_EQ(plain.size, 14u) << bits;
        EXPECT_EQ(out, words) << bits;
    }
}

TEST(EncodedPicture, DecodingAcceptsOnlyExactlyThePicturesLength)
{
    std::vector<std::uint16_t> picture(4, 0xEEEE);
    auto* pictureBytes = reinterpret_cast<std::uint8_t*>(picture.data());
    // The target is 8 bytes, four words of 0xEEEE, so a decode must fill exactly four words.
    const auto decode = [&](std::vector<std::uint16_t> code, std::size_t size, std::uint32_t compressed) {
        return hv::decodePicture(reinterpret_cast<const std::uint8_t*>(code.data()), size, compressed,
                                 pictureBytes, 8);
    };
    // A run of four 9s exactly fills the 8-byte picture.
    EXPECT_TRUE(decode({0x8004, 9}, 4, 1));
    EXPECT_EQ(picture, (std::vector<std::uint16_t>{9, 9, 9, 9}));
    EXPECT_FALSE(decode({0x8003, 9}, 4, 1)) << "too few words";
    EXPECT_FALSE(decode({0x8005, 9}, 4, 1)) << "too many words";
    EXPECT_FALSE(decode({0x8004, 9, 0}, 5, 1)) << "odd code size";
    EXPECT_FALSE(decode({0x8004}, 2, 1)) << "marker without its value";
    // Uncoded input is accepted only when its size equals the picture's 8 bytes.
    EXPECT_TRUE(decode({1, 2, 3, 4}, 8, 0));
    EXPECT_EQ(picture, (std::vector<std::uint16_t>{1, 2, 3, 4}));
    EXPECT_FALSE(decode({1, 2, 3, 4}, 6, 0)) << "uncoded picture of another size";
}

// ---- Whole or difference ----

namespace {

PreviousPicture previousOf(std::uint32_t hwnd, const BITMAP& bitmap, std::size_t length = 8)
{
    return PreviousPicture{hwnd, bitmap, Bytes(length, 1)};
}

// Only window, bitmap and token are set; every other header field is zero.
MessageHeader headerAsking(std::uint32_t hwnd, const BITMAP& bitmap, std::uint32_t token)
{
    MessageHeader h{};
    h.hwnd = hwnd;
    h.bitmap = bitmap;
    h.frameToken = token;
    return h;
}

} // namespace

TEST(WholeOrDifference, BothEndsAskForTheSameWindowDepthAndSize)
{
    const BITMAP base = bitmapOf(640, 480, 16);
    const auto with = [&](auto change) {
        BITMAP b = base;
        change(b);
        return b;
    };
    struct Case {
        const char* name;
        std::uint32_t token;
        std::uint32_t hwnd;
        BITMAP asked;
        PreviousPicture previous;
        bool difference;
    };
    // A difference needs a nonzero token and the same window, depth, width and height as the
    // previous picture; any mismatch means a whole picture. Host and viewer must agree in every
    // case, or the viewer would xor a whole picture or show a difference as one.
    const std::vector<Case> cases = {
        {"all match", 0x80000001, 7, base, previousOf(7, base), true},
        {"token 0 starts a new chain", 0, 7, base, previousOf(7, base), false},
        {"another window", 0x80000001, 8, base, previousOf(7, base), false},
        {"another depth", 0x80000001, 7, with([](BITMAP& b) { b.bmBitsPixel = 32; }), previousOf(7, base),
         false},
        {"another width", 0x80000001, 7, with([](BITMAP& b) { b.bmWidth = 641; }), previousOf(7, base),
         false},
        {"another height", 0x80000001, 7, with([](BITMAP& b) { b.bmHeight = 479; }), previousOf(7, base),
         false},
        {"other descriptor fields do not matter", 0x80000001, 7, with([](BITMAP& b) {
             b.bmWidthBytes = 1282;
             b.bmType = 3;
             b.bmPlanes = 2;
             b.bmBits = 0x1234;
         }),
         previousOf(7, base), true},
        {"no previous picture yet", 0x80000001, 0, BITMAP{}, PreviousPicture{}, false},
    };
    for (const Case& c : cases) {
        const MessageHeader asked = headerAsking(c.hwnd, c.asked, c.token);
        EXPECT_EQ(hv::hostSendsDifference(asked, c.previous), c.difference) << "host: " << c.name;
        EXPECT_EQ(hv::viewerAppliesDifference(asked, c.previous), c.difference) << "viewer: " << c.name;
    }
}

TEST(WholeOrDifference, FollowUpTokensHaveBitThirtyOneSetAndReplyTokensFollowTheChoice)
{
    // followUpToken sets bit 31 and leaves it set: 0 gives 0x80000000 and 0x12345 gives
    // 0x80012345.
    EXPECT_EQ(hv::followUpToken(0), 0x80000000u);
    EXPECT_EQ(hv::followUpToken(0x12345), 0x80012345u);
    EXPECT_EQ(hv::followUpToken(0x80000007u), 0x80000007u);
    const MessageHeader request = headerAsking(1, bitmapOf(1, 1, 16), 0x80000009u);
    // A difference reply echoes the request's token; a whole picture answers with 0, which is how
    // the viewer tells it is whole.
    EXPECT_EQ(hv::replyFrameToken(request, true), 0x80000009u);
    EXPECT_EQ(hv::replyFrameToken(request, false), 0u);
}

TEST(WholeOrDifference, AWholePictureRecordsWindowAndFormatADifferenceOnlyTheBytes)
{
    PreviousPicture previous = previousOf(7, bitmapOf(2, 2, 16));
    const Bytes next = {9, 9, 9, 9, 9, 9, 9, 9};
    // With false only the bytes are replaced and window and bitmap stay, as after a difference.
    // With true all three are recorded.
    hv::keepPicture(previous, false, 8, bitmapOf(4, 1, 16), next);
    EXPECT_EQ(previous.hwnd, 7u);
    EXPECT_EQ(previous.bitmap.bmWidth, 2);
    EXPECT_EQ(previous.bytes, next);
    const Bytes whole = {1, 2, 3, 4};
    hv::keepPicture(previous, true, 8, bitmapOf(2, 1, 16), whole);
    EXPECT_EQ(previous.hwnd, 8u);
    EXPECT_EQ(previous.bitmap.bmWidth, 2);
    EXPECT_EQ(previous.bitmap.bmHeight, 1);
    EXPECT_EQ(previous.bytes, whole);
    // Passing the previous picture's own bitmap and bytes must leave them intact.
    hv::keepPicture(previous, false, 8, previous.bitmap, previous.bytes);   // already in place
    EXPECT_EQ(previous.bytes, whole);
}

TEST(WholeOrDifference, ViewerRefusesADifferenceOfAnotherLengthAndKeepsItsPicture)
{
    const BITMAP bm = bitmapOf(2, 2, 16);
    PreviousPicture previous = previousOf(7, bm, 8);
    const MessageHeader reply = headerAsking(7, bm, 0x80000001);
    // A 6-byte difference against an 8-byte picture is refused and the old bytes stay.
    EXPECT_FALSE(hv::takeReceivedPicture(reply, Bytes(6, 0xFF), previous));
    EXPECT_EQ(previous.bytes, Bytes(8, 1));
    EXPECT_TRUE(hv::takeReceivedPicture(reply, Bytes(8, 3), previous));
    // The difference 3 xor 1 gives 2 in every byte.
    EXPECT_EQ(previous.bytes, Bytes(8, 2));
    const MessageHeader whole = headerAsking(7, bm, 0);
    // Token 0 marks a whole picture, so any length replaces the old one.
    EXPECT_TRUE(hv::takeReceivedPicture(whole, Bytes(6, 5), previous));
    EXPECT_EQ(previous.bytes, Bytes(6, 5));
}

// ---- The whole way, host to viewer ----

namespace {

// Plays the host's side: decides whole or difference, forms and encodes it, and keeps the raw
// picture for the next request.
struct Host {
    PreviousPicture previous;

    // Answers a request with the messages of the picture `raw`, as the host does.
    std::vector<Bytes> answer(const MessageHeader& request, const std::vector<std::uint16_t>& raw,
                              const BITMAP& bm)
    {
        const Bytes rawBytes(testpics::bytesOf(raw), testpics::bytesOf(raw) + testpics::byteLength(raw));
        // The choice is made before keepPicture below changes previous.
        const bool difference = hv::hostSendsDifference(request, previous);
        Bytes picture = rawBytes;
        if (difference)
            hv::formDifference(previous.bytes.data(), rawBytes.data(), picture.data(), picture.size());
        Bytes encoded(picture.size());
        const hv::EncodedPicture coded =
            hv::encodePicture(picture.data(), picture.size(), bm.bmBitsPixel, encoded.data());
        encoded.resize(coded.size);
        // Keeps the raw picture, not the difference, so the next difference is taken against what
        // the viewer will then hold.
        hv::keepPicture(previous, !difference, request.hwnd, bm, rawBytes);
        lastWasDifference = difference;
        return pictureMessages(
            replyTemplate(request.hwnd, bm, coded.compressed, hv::replyFrameToken(request, difference)),
            encoded);
    }
    bool lastWasDifference = false;
};

// Plays the viewer's side: reassembles, decodes to exactly the picture's length, and takes the
// result as a whole picture or a difference.
struct Viewer {
    PreviousPicture previous;

    void receive(const std::vector<Bytes>& messages, std::size_t pictureLength)
    {
        const Bytes encoded = reassemble(messages, static_cast<std::uint32_t>(pictureLength));
        // Every message repeats the reply header, so the first one's header serves for the whole
        // picture.
        const MessageHeader& reply = hv::headerOf(messages.front().data());
        Bytes decoded(pictureLength);
        ASSERT_TRUE(hv::decodePicture(encoded.data(), encoded.size(), reply.compressed, decoded.data(),
                                      decoded.size()));
        ASSERT_TRUE(hv::takeReceivedPicture(reply, decoded, previous));
        // Kept so the next request's token can be formed from the last reply's.
        lastToken = reply.frameToken;
    }
    std::uint32_t lastToken = 0;
};

} // namespace

TEST(PictureRoundTrip, WholePictureThenDifferencesArriveAsTheHostsPictures)
{
    const int width = 1280;
    const int height = 720;
    const BITMAP bm = bitmapOf(width, height, 16);
    const auto first = testpics::desktopPicture(width, height, 21);
    const auto second = testpics::typedInto(first, width, height, 400, 300, 300, 50, 22);
    const auto third = testpics::typedInto(second, width, height, 40, 600, 500, 60, 23);
    const std::size_t length = testpics::byteLength(first);
    const auto bytes = [&](const std::vector<std::uint16_t>& w) {
        return Bytes(testpics::bytesOf(w), testpics::bytesOf(w) + length);
    };

    Host host;
    Viewer viewer;
    const std::uint32_t hwnd = 0x10203;

    // Token 0 asks for a whole picture, and a 1280 × 720 desktop needs more than one chunk.
    const auto firstMessages = host.answer(headerAsking(hwnd, bm, 0), first, bm);
    EXPECT_FALSE(host.lastWasDifference);
    EXPECT_GT(firstMessages.size(), 1u) << "a desktop picture takes several chunks";
    viewer.receive(firstMessages, length);
    EXPECT_EQ(viewer.previous.bytes, bytes(first));
    EXPECT_EQ(viewer.previous.hwnd, hwnd);

    // The first reply's token is 0, so this follow-up token is 0x80000000.
    std::uint32_t token = hv::followUpToken(viewer.lastToken);
    const auto secondMessages = host.answer(headerAsking(hwnd, bm, token), second, bm);
    EXPECT_TRUE(host.lastWasDifference);
    EXPECT_EQ(hv::headerOf(secondMessages.front().data()).frameToken, token);
    viewer.receive(secondMessages, length);
    EXPECT_EQ(viewer.previous.bytes, bytes(second));

    token = hv::followUpToken(viewer.lastToken);
    viewer.receive(host.answer(headerAsking(hwnd, bm, token), third, bm), length);
    EXPECT_TRUE(host.lastWasDifference);
    EXPECT_EQ(viewer.previous.bytes, bytes(third));

    // An unchanged picture is a difference of zeros: a handful of full runs.
    token = hv::followUpToken(viewer.lastToken);
    const auto sameMessages = host.answer(headerAsking(hwnd, bm, token), third, bm);
    // An unchanged picture gives an all-zero difference, which run-length codes small enough for
    // one message.
    EXPECT_EQ(sameMessages.size(), 1u);
    viewer.receive(sameMessages, length);
    EXPECT_EQ(viewer.previous.bytes, bytes(third));
}

TEST(PictureRoundTrip, OtherDepthsTravelUncoded)
{
    const BITMAP bm = bitmapOf(300, 100, 32);
    const auto first = testpics::noisePicture(600, 100, 31);   // 300 x 100 at 4 bytes a pixel
    const auto second = testpics::noisePicture(600, 100, 32);
    const std::size_t length = testpics::byteLength(first);
    Host host;
    Viewer viewer;
    const auto messages = host.answer(headerAsking(5, bm, 0), first, bm);
    EXPECT_EQ(hv::headerOf(messages.front().data()).compressed, 0u);
    // Uncoded, the 120000 bytes need ceil(120000 / 24576) = 5 messages.
    EXPECT_EQ(messages.size(), (length + 24575) / 24576);
    viewer.receive(messages, length);
    EXPECT_TRUE(
        std::equal(viewer.previous.bytes.begin(), viewer.previous.bytes.end(), testpics::bytesOf(first)));
    // The 32-bit follow-up is still a difference; it is simply sent without run-length coding.
    viewer.receive(host.answer(headerAsking(5, bm, hv::followUpToken(viewer.lastToken)), second, bm), length);
    EXPECT_TRUE(host.lastWasDifference);
    EXPECT_TRUE(
        std::equal(viewer.previous.bytes.begin(), viewer.previous.bytes.end(), testpics::bytesOf(second)));
}
