// Clipboard text on the wire: texts of every kind go out in chunks and come back byte for byte;
// whatever is not a text this end can take is refused without a wrong text coming out.
#include "common/wire/ClipboardMessages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace hv {
namespace {

using Messages = std::vector<std::vector<std::uint8_t>>;

// Feeds the messages in order and returns only the last step. With no messages it returns Refused.
ClipboardAssembler::Step feed(ClipboardAssembler& assembler, const Messages& messages)
{
    ClipboardAssembler::Step step = ClipboardAssembler::Step::Refused;
    for (const auto& m : messages)
        step = assembler.add(m.data(), m.size());
    return step;
}

ClipboardChunk& chunkOf(std::vector<std::uint8_t>& message)
{
    // The chunk descriptor starts right after the header. Viewing it in place lets the damage
    // cases rewrite its fields inside the message.
    return *reinterpret_cast<ClipboardChunk*>(message.data() + HEADER_SIZE);
}

TEST(ClipboardMessages, TextsComeBackByteForByte)
{
    // Mostly 'x' with a letter every 97 bytes, so a chunk put back at the wrong offset would
    // change the text.
    std::string big(2 * 1024 * 1024, 'x');
    for (std::size_t i = 0; i < big.size(); i += 97)
        big[i] = static_cast<char>('a' + i % 26);
    const struct {
        const char* name;
        std::string text;
        std::size_t messages;
    } cases[] = {
        {"ASCII", "hello, host", 1},
        {"Japanese", "接続待ち 設定", 1},
        {"emoji", "copy \xF0\x9F\x98\x80 paste", 1},
        {"2 MB", big, (big.size() + MAX_CLIPBOARD_CHUNK - 1) / MAX_CLIPBOARD_CHUNK},
        {"empty", "", 1},
        {"exactly one chunk", std::string(MAX_CLIPBOARD_CHUNK, 'y'), 1},
    };
    // One assembler is reused across the cases with rising ids, so each text must complete after
    // the one before it.
    ClipboardAssembler assembler;
    std::uint32_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pre-increment gives the first text id 1 and each later text a fresh id.
        const Messages messages = clipboardMessages(c.text, ++id);
        ASSERT_EQ(messages.size(), c.messages);
        for (const auto& m : messages)
            ASSERT_LE(m.size(), MAX_MESSAGE_SIZE);
        ASSERT_EQ(feed(assembler, messages), ClipboardAssembler::Step::Complete);
        EXPECT_EQ(assembler.text(), c.text);
    }
    // A text over MAX_CLIPBOARD_BYTES gives no messages at all rather than a cut-down text.
    EXPECT_TRUE(clipboardMessages(std::string(MAX_CLIPBOARD_BYTES + 1, 'z'), 9).empty()) << "over the limit: not sent";
}

TEST(ClipboardMessages, WhatIsNoTextOfThisEndIsRefusedAndTheNextTextStillComes)
{
    // Three full chunks and ten bytes make four messages, so every damage case can reach indexes 0
    // to 3.
    const std::string text(3 * MAX_CLIPBOARD_CHUNK + 10, 'q');
    const struct {
        const char* name;
        void (*damage)(Messages&);
    } cases[] = {
        {"a chunk left out", [](Messages& m) { m.erase(m.begin() + 1); }},
        {"chunks swapped", [](Messages& m) { std::swap(m[1], m[2]); }},
        {"a total that changes", [](Messages& m) { chunkOf(m[2]).totalSize += 1; }},
        {"a total over the limit", [](Messages& m) { chunkOf(m[0]).totalSize = MAX_CLIPBOARD_BYTES + 1; }},
        {"a chunk past the total", [](Messages& m) { chunkOf(m[3]).chunkOffset += 20; }},
        {"a data size that disagrees", [](Messages& m) { headerOf(m[1].data()).dataSize -= 1; }},
        {"bytes cut short", [](Messages& m) { m[1].resize(m[1].size() - 5); }},
        {"not UTF-8", [](Messages& m) { m[3][HEADER_SIZE + sizeof(ClipboardChunk)] = static_cast<std::uint8_t>(0xC0); }},
        {"another text's chunk", [](Messages& m) { chunkOf(m[2]).textId += 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Messages messages = clipboardMessages(text, 7);
        c.damage(messages);
        // Each case gets a fresh assembler. Afterwards the same assembler must still complete a
        // new text with id 8, so a refusal does not leave it stuck.
        ClipboardAssembler assembler;
        bool refused = false;
        for (const auto& m : messages) {
            const auto step = assembler.add(m.data(), m.size());
            // No damaged text may ever report Complete, and at least one step must say Refused.
            EXPECT_NE(step, ClipboardAssembler::Step::Complete) << "a wrong text came out";
            refused = refused || step == ClipboardAssembler::Step::Refused;
        }
        EXPECT_TRUE(refused);
        EXPECT_EQ(feed(assembler, clipboardMessages("next", 8)), ClipboardAssembler::Step::Complete);
        EXPECT_EQ(assembler.text(), "next");
    }
}

TEST(ClipboardMessages, Utf8IsCheckedStrictly)
{
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"plain", true},           {"\xE6\x8E\xA5", true},     {"\xF0\x9F\x98\x80", true},
        {"\xC0\xAF", false},       {"\xE0\x80\xAF", false},    {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false}, {"\xE6\x8E", false},      {"\x80", false},
        {"\xFF", false},
    };
    // PrintToString shows a failing case's bytes, which may not print as text.
    for (const auto& c : cases)
        EXPECT_EQ(isUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

} // namespace
} // namespace hv
