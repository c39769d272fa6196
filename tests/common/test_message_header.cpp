/*
 * Checks the byte layout of the 140-byte message header and of the window-list message. Header
 * tests start from buffers filled with 0xCD, run initMessageHeader, set fields through headerOf
 * and read the bytes back as little-endian words, so a field at the wrong offset or a byte left
 * unzeroed shows up. Window-list tests build messages with buildWindowListMessage, check record
 * offsets, text truncation and the record limit, then feed well-formed, inconsistent and truncated
 * messages to readWindowListMessage.
 */
#include "common/wire/MessageHeader.h"
#include "common/wire/WindowList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace hv;

namespace {

std::uint32_t u32At(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    // The top byte is widened to uint32 before the shift, because an int holding a byte of 128 or
    // more would overflow when shifted by 24.
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | std::uint32_t(bytes[offset + 3]) << 24;
}

std::uint16_t u16At(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// A 144-byte buffer prefilled with garbage, so that initMessageHeader's zeroing shows.
std::vector<std::uint8_t> freshMessage(const std::function<void(MessageHeader&)>& build)
{
    std::vector<std::uint8_t> bytes(MAX_MESSAGE_SIZE, 0xCD);
    initMessageHeader(bytes.data());
    build(headerOf(bytes.data()));
    return bytes;
}

// Every message kind a viewer or host builds, with the non-zero header words expected at
// their byte offsets (beyond signature and headerSize).
struct CatalogueRow {
    const char* name;
    std::function<void(MessageHeader&)> build;
    // Expected value at each 4-byte offset from 8 up; any offset not listed must read zero.
    std::map<std::size_t, std::uint32_t> words;
};

} // namespace

TEST(MessageHeader, InitZeroesHeaderAndFirstPayloadWordAndSetsTheFixedFields)
{
    std::vector<std::uint8_t> bytes(200, 0xCD);
    initMessageHeader(bytes.data());
    // Offset 0 holds the fixed signature and offset 4 headerSize 140; bytes 8 to 143, the header
    // plus the first payload word at 140, are zeroed.
    EXPECT_EQ(u32At(bytes, 0), 0x10000001u);
    EXPECT_EQ(u32At(bytes, 4), 140u);
    for (std::size_t i = 8; i < 144; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(bytes[144], 0xCD) << "only 144 bytes are zeroed";
    // With dataSize zero the message length is the header alone.
    EXPECT_EQ(messageLength(headerOf(bytes.data())), 140u);
}

TEST(MessageHeader, CatalogueMessagesPutEveryFieldAtItsOffset)
{
    // The rows place dataSize at 8, command 16, subCommand 20, hwnd 24, the bitmap descriptor 32
    // to 48, compressed 52, frameToken 56, imageStatus 60, windowRect 64 to 76, mouse action, x, y
    // and wheel delta 80 to 92, and the key message with its two parameters 96 to 104. Negative
    // values appear in two's complement, e.g. mouseY -5 as 0xFFFFFFFB.
    const std::vector<CatalogueRow> rows = {
        {"pointer move", [](MessageHeader& h) { h.hwnd = 0x00010010; h.mouseAction = MOUSE_MOVE; h.mouseX = 320; h.mouseY = -5; },
         {{24, 0x00010010}, {80, 1}, {84, 320}, {88, 0xFFFFFFFB}}},
        {"button", [](MessageHeader& h) { h.hwnd = 7; h.mouseAction = MOUSE_RUP; h.mouseX = 1; h.mouseY = 2; },
         {{24, 7}, {80, 6}, {84, 1}, {88, 2}}},
        {"wheel toward the user", [](MessageHeader& h) { h.hwnd = 7; h.mouseAction = MOUSE_WHEEL; h.mouseX = 10; h.mouseY = 20; h.wheelDelta = -120; },
         {{24, 7}, {80, 11}, {84, 10}, {88, 20}, {92, 0xFFFFFF88}}},
        {"key", [](MessageHeader& h) { h.hwnd = 7; h.keyMessage = KEYMSG_SYSKEYDOWN; h.keyWParam = 0x41; h.keyLParam = 0x20380001; },
         {{24, 7}, {96, 0x104}, {100, 0x41}, {104, 0x20380001}}},
        {"release keys", [](MessageHeader& h) { h.command = CMD_RELEASE_KEYS; }, {{16, 1}}},
        {"window-list request", [](MessageHeader& h) { h.command = CMD_GET_WINDOW_LIST; }, {{16, 2}}},
        {"image request", [](MessageHeader& h) {
             h.command = CMD_GET_IMAGE; h.hwnd = 0x1234;
             h.bitmap.bmWidth = 1280; h.bitmap.bmHeight = 720; h.bitmap.bmWidthBytes = 2560;
             // bmPlanes 1 and bmBitsPixel 16 share the word at 44 with planes in the low half,
             // giving 0x00100001.
             h.bitmap.bmPlanes = 1; h.bitmap.bmBitsPixel = 16; h.bitmap.bmBits = 0xDEADBEEF;
             h.frameToken = 0x80000003; h.windowRect = {-8, 10, 1272, 730}; },
         {{16, 4}, {24, 0x1234}, {32, 1280}, {36, 720}, {40, 2560}, {44, 0x00100001}, {48, 0xDEADBEEF},
          {56, 0x80000003}, {64, 0xFFFFFFF8}, {68, 10}, {72, 1272}, {76, 730}}},
        {"image status reply", [](MessageHeader& h) {
             h.command = CMD_IMAGE; h.subCommand = 1; h.hwnd = 0x1234; h.imageStatus = IMAGE_SIZE_CHANGED;
             h.frameToken = 5; h.windowRect = {0, 0, 640, 480}; },
         {{16, 5}, {20, 1}, {24, 0x1234}, {56, 5}, {60, 3}, {72, 640}, {76, 480}}},
        {"picture chunk header", [](MessageHeader& h) {
             // dataSize 116 is 16 plus 100; sequence is 0, so it adds no non-zero word.
             h.command = CMD_IMAGE; h.hwnd = 9; h.dataSize = 16 + 100; h.compressed = 1; h.sequence = 0; },
         {{8, 116}, {16, 5}, {24, 9}, {52, 1}}},
    };
    for (const CatalogueRow& row : rows) {
        SCOPED_TRACE(row.name);
        const auto bytes = freshMessage(row.build);
        EXPECT_EQ(u32At(bytes, 0), 0x10000001u);
        EXPECT_EQ(u32At(bytes, 4), 140u);
        // Every word after headerSize is checked, so a field written to a neighbouring offset
        // fails both where it landed and where it belongs.
        for (std::size_t offset = 8; offset < HEADER_SIZE; offset += 4) {
            auto it = row.words.find(offset);
            EXPECT_EQ(u32At(bytes, offset), it == row.words.end() ? 0u : it->second) << "offset " << offset;
        }
    }
    // The two 16-bit fields of the descriptor, separately.
    const auto bytes = freshMessage([](MessageHeader& h) { h.bitmap.bmPlanes = 1; h.bitmap.bmBitsPixel = 24; });
    EXPECT_EQ(u16At(bytes, 44), 1);
    EXPECT_EQ(u16At(bytes, 46), 24);
}

namespace {

RemoteWindowEntry entry(std::uint32_t handle, std::u16string title, std::u16string program, plat::RECT rect)
{
    RemoteWindowEntry e;
    e.handle = handle;
    e.title = std::move(title);
    e.programName = std::move(program);
    // Set so that the reader test can show modulePath does not come back from the wire.
    e.modulePath = u"/usr/bin/ignored";
    e.rect = rect;
    return e;
}

std::u16string textAt(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t units)
{
    std::u16string text(units, u'\0');
    // Copies raw UTF-16 units with no terminator handling; the caller picks how many units to
    // compare.
    std::memcpy(text.data(), bytes.data() + offset, units * 2);
    return text;
}

} // namespace

TEST(WindowList, RecordLayoutAndLengths)
{
    std::vector<std::uint8_t> bytes(MAX_MESSAGE_SIZE, 0xCD);
    const std::vector<RemoteWindowEntry> entries = {
        entry(0x10, u"DESKTOP", u"DESKTOP", {0, 0, 1920, 1080}),
        entry(0x2A00003, u"端末 — bash", u"XTERM", {100, 50, 740, 530}),
    };
    // After the 144-byte start (header plus the count word at 140), each record is 524 bytes:
    // handle at 0, width 4, height 8, a 128-unit title at 12 and a 128-unit program name at 268.
    ASSERT_EQ(buildWindowListMessage(entries, bytes.data()), 144u + 2 * 524);
    EXPECT_EQ(u32At(bytes, 8), 4u + 2 * 524);   // dataSize
    EXPECT_EQ(u32At(bytes, 16), CMD_WINDOW_LIST);
    EXPECT_EQ(u32At(bytes, 140), 2u);           // count
    const std::size_t second = 144 + 524;
    EXPECT_EQ(u32At(bytes, second + 0), 0x2A00003u);
    // Width and height rather than corners: 740 - 100 = 640 and 530 - 50 = 480.
    EXPECT_EQ(u32At(bytes, second + 4), 640u);
    EXPECT_EQ(u32At(bytes, second + 8), 480u);
    // The title is 9 code units plus its terminator.
    EXPECT_EQ(textAt(bytes, second + 12, 10), std::u16string(u"端末 — bash\0", 10));
    EXPECT_EQ(textAt(bytes, second + 268, 6), std::u16string(u"XTERM\0", 6));
    // Zero-filled from the terminator to the end of the field, overwriting the 0xCD filler.
    for (std::size_t i = second + 12 + 2 * 9; i < second + 268; ++i)
        ASSERT_EQ(bytes[i], 0) << "title field not zero-filled at " << i;
    for (std::size_t i = second + 268 + 10; i < second + 524; ++i)
        ASSERT_EQ(bytes[i], 0) << "program field not zero-filled at " << i;
}

TEST(WindowList, EmptyTableLongTitlesAndTheSixtyTwoRecordLimit)
{
    std::vector<std::uint8_t> bytes(MAX_MESSAGE_SIZE + 64, 0xCD);
    // No entries: just the header and a zero count, with dataSize 4.
    EXPECT_EQ(buildWindowListMessage({}, bytes.data()), 144u);
    EXPECT_EQ(u32At(bytes, 8), 4u);
    EXPECT_EQ(u32At(bytes, 140), 0u);

    // 200-unit titles and 300-unit program names, both longer than a 128-unit field.
    const std::u16string longTitle(200, u'x');
    std::vector<RemoteWindowEntry> many;
    for (std::uint32_t i = 0; i < 63; ++i)
        many.push_back(entry(i + 1, longTitle, std::u16string(300, u'P'), {0, 0, 10, 10}));
    // 63 windows: the first 62 are sent; the builder stays inside its one-message buffer.
    ASSERT_EQ(buildWindowListMessage(many, bytes.data()), 32632u);
    EXPECT_EQ(u32At(bytes, 140), 62u);
    // The last record written is the 62nd entry, handle 62, at 144 + 61 × 524; a 63rd record would
    // need 33156 bytes in all.
    EXPECT_EQ(u32At(bytes, 144 + 61 * 524), 62u);
    // The 64 guard bytes past MAX_MESSAGE_SIZE must keep their 0xCD filler.
    for (std::size_t i = MAX_MESSAGE_SIZE; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], 0xCD) << "written past the message buffer at " << i;

    const auto read = readWindowListMessage(bytes.data(), 32632);
    ASSERT_EQ(read.size(), 62u);
    // Both texts come back as 127 units, leaving the terminator inside the 128-unit field.
    EXPECT_EQ(read[0].title, std::u16string(127, u'x'));
    EXPECT_EQ(read[0].programName, std::u16string(127, u'P'));
}

TEST(WindowList, ReaderKeepsWhatTheViewerNeedsAndNeverReadsPastTheMessage)
{
    std::vector<std::uint8_t> bytes(MAX_MESSAGE_SIZE, 0);
    const std::vector<RemoteWindowEntry> entries = {
        entry(0x10, u"DESKTOP", u"DESKTOP", {0, 0, 1920, 1080}),
        entry(0x20, u"one", u"XTERM", {100, 50, 740, 530}),
        entry(0x30, u"two", u"XCLOCK", {0, 0, 164, 164}),
    };
    const std::uint32_t length = buildWindowListMessage(entries, bytes.data());
    const auto read = readWindowListMessage(bytes.data(), length);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[1].handle, 0x20u);
    EXPECT_EQ(read[1].title, u"one");
    EXPECT_EQ(read[1].programName, u"XTERM");
    // Only width and height travel, so the reader rebuilds the rectangle at the origin.
    EXPECT_EQ(read[1].rect, (plat::RECT{0, 0, 640, 480}));
    EXPECT_TRUE(read[1].modulePath.empty());

    // A count that promises more records than the payload holds is cut to those present,
    // whether the header's dataSize or the received length is the shorter.
    std::uint32_t lie = 1000;
    std::memcpy(bytes.data() + 140, &lie, 4);
    EXPECT_EQ(readWindowListMessage(bytes.data(), length).size(), 3u);
    // length is 144 + 3 × 524 = 1716; one byte short leaves only two whole records.
    EXPECT_EQ(readWindowListMessage(bytes.data(), length - 1).size(), 2u);
    headerOf(bytes.data()).dataSize = 4 + 524;
    // dataSize 528 covers exactly one record.
    EXPECT_EQ(readWindowListMessage(bytes.data(), length).size(), 1u);
    headerOf(bytes.data()).dataSize = 0xFFFFFFFF;
    // An oversized dataSize cannot raise the count above what length holds.
    EXPECT_EQ(readWindowListMessage(bytes.data(), length).size(), 3u);
    // 143 bytes stop short of the end of the count word.
    EXPECT_TRUE(readWindowListMessage(bytes.data(), 143).empty());

    // An unterminated text field yields its 128 units, no more.
    std::vector<std::uint8_t> unterminated(bytes.begin(), bytes.begin() + 144 + 524);
    headerOf(unterminated.data()).dataSize = 4 + 524;
    std::uint32_t one = 1;
    std::memcpy(unterminated.data() + 140, &one, 4);
    // Fills both the title and program fields with 'a' units and no terminator.
    for (std::size_t i = 144 + 12; i < 144 + 524; i += 2)
        unterminated[i] = 'a', unterminated[i + 1] = 0;
    const auto odd = readWindowListMessage(unterminated.data(), unterminated.size());
    ASSERT_EQ(odd.size(), 1u);
    // The whole 128-unit field is kept, one unit more than the builder writes.
    EXPECT_EQ(odd[0].title.size(), 128u);
}
