/*
 * Checks the desktop layer's three text decoders. Each case pairs input bytes with the UTF-16 the
 * decoder must return: UTF-8 with malformed bytes replaced, Latin-1 taken byte for code point, and
 * compound text, where escape sequences switch between segments. SCOPED_TRACE puts each case's
 * name on any failure it causes, so one table can hold many cases.
 */
#include "platform/desktop/TextDecoding.h"

#include <gtest/gtest.h>

#include <string>

using namespace plat;

TEST(DesktopText, Utf8DecodesWholeCharactersAndReplacesMalformedBytes)
{
    // The bad sequences give one U+FFFD for each byte they reject, not one per sequence: the
    // four-byte form beyond U+10FFFF yields four replacements, and the input cut two bytes into a
    // three-byte character yields two.
    const struct {
        const char* name;
        std::string bytes;
        std::u16string expected;
    } cases[] = {
        {"ascii", "xterm", u"xterm"},
        {"two and three bytes", "\xC3\xA9\xE3\x81\x82", u"\u00E9\u3042"},
        {"four bytes become a pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"stray continuation", "a\x80z", u"a\uFFFDz"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"cut at the end", "ok\xE3\x81", u"ok\uFFFD\uFFFD"},
    };
    // Every case runs even after one fails, because EXPECT_EQ records a failure without stopping
    // the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(desk::Utf8ToUtf16(c.bytes), c.expected);
    }
}

TEST(DesktopText, Latin1MapsEveryByteToItsCodePoint)
{
    // Bytes at and above 0x80, such as 0xE9 and 0xFF, become the code point of the same number,
    // with no replacement.
    EXPECT_EQ(desk::Latin1ToUtf16("caf\xE9 \xFF"), u"caf\u00E9 \u00FF");
}

TEST(DesktopText, CompoundTextReadsAsciiLatin1AndUtf8Segments)
{
    // Characters from sets the decoder cannot map become U+FFFD. Direction sequences, truncated
    // escapes and other controls vanish without a trace. A segment whose stated length runs past
    // the input ends decoding with one replacement.
    const struct {
        const char* name;
        std::string bytes;
        std::u16string expected;
    } cases[] = {
        {"initial state", "Caf\xE9\tok\n", u"Caf\u00E9\tok\n"},
        {"redesignated", "\x1B(BA\x1B-A\xE0", u"A\u00E0"},
        {"utf-8 segment", "x\x1B%G\xE3\x81\x82\x1B%@\xE9", u"x\u3042\u00E9"},
        {"unknown right half", "\x1B-B\xE9!", u"\uFFFD!"},
        {"two-byte set", "\x1B$(B\x30\x21\x1B(Bz", u"\uFFFDz"},
        {"direction sequences", "\x9B" "1]ab\x9B]", u"ab"},
        {"extended segment skipped", std::string("\x1B%/1\x80\x88iso8\x02zzz", 14) + "ok", u"\uFFFDok"},
        {"length beyond the end", std::string("\x1B%/1\xFF\xFFxy", 8), u"\uFFFD"},
        {"cut escape", "ab\x1B$", u"ab"},
        {"other controls dropped", "a\x07\x85z", u"az"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(desk::CompoundTextToUtf16(c.bytes), c.expected);
    }
}
