/*
 * Converts UTF-8, Latin-1 and compound text to UTF-16. Compound text starts with ASCII for the
 * left half (0x20-0x7E) and the Latin-1 upper half for the right (0xA0-0xFF). Escape sequences
 * switch either half to sets it cannot read, whose characters become U+FFFD, or switch the whole
 * stream to UTF-8 decoding. Malformed bytes produce U+FFFD rather than an error.
 */
#include "platform/desktop/TextDecoding.h"

#include <cstdint>

namespace plat::desk {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

void appendCodePoint(std::u16string& out, std::uint32_t cp)
{
    // Above the Basic Multilingual Plane a surrogate pair is used. Example: U+1F600 less 0x10000
    // is 0xF600, giving 0xD83D and 0xDE00. `cp` must not exceed 0x10FFFF.
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Decodes one UTF-8 character at bytes[i], advancing i; a malformed start or sequence
// yields U+FFFD and advances by one byte.
std::uint32_t decodeUtf8(std::string_view bytes, std::size_t& i)
{
    // Precondition: `i < bytes.size()`.
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
    const std::uint8_t lead = byte(i);
    int length = 0;
    std::uint32_t cp = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    if (i + length > bytes.size()) {
        ++i;
        return kReplacement;
    }
    // Example: E2 82 AC starts with cp 2, then 0x82, then 0x20AC.
    for (int k = 1; k < length; ++k) {
        const std::uint8_t next = byte(i + k);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    // `minimum` rejects overlong encodings. Surrogate code points are not valid in UTF-8.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        // Advancing one byte on any error lets the following bytes be tried as new starts.
        ++i;
        return kReplacement;
    }
    i += length;
    return cp;
}

// The character sets of compound text that we can read.
enum class Charset { Ascii, Latin1High, Unknown94, Unknown96, UnknownMultiByte };

} // namespace

std::u16string Utf8ToUtf16(std::string_view bytes)
{
    std::u16string out;
    // Each input byte yields at most one UTF-16 unit, so this is an upper bound.
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();)
        appendCodePoint(out, decodeUtf8(bytes, i));
    return out;
}

std::u16string Latin1ToUtf16(std::string_view bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    // Each byte becomes the code point with the same value.
    for (char c : bytes)
        out.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(c)));
    return out;
}

std::u16string CompoundTextToUtf16(std::string_view bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    Charset gl = Charset::Ascii;
    Charset gr = Charset::Latin1High;
    bool utf8 = false;
    const auto at = [&](std::size_t k) { return k < bytes.size() ? static_cast<std::uint8_t>(bytes[k]) : 0u; };

    for (std::size_t i = 0; i < bytes.size();) {
        const std::uint8_t b = at(i);
        if (b == 0x1B) {
            // Escape sequences: ESC, intermediates 0x20-0x2F, final 0x30-0x7E.
            std::size_t end = i + 1;
            while (end < bytes.size() && at(end) >= 0x20 && at(end) <= 0x2F)
                ++end;
            // An escape cut off at the end stops decoding, and anything after it is dropped.
            if (end >= bytes.size())
                break;
            const std::string_view inter = bytes.substr(i + 1, end - i - 1);
            const std::uint8_t final = at(end);
            i = end + 1;
            // ESC % G switches to UTF-8 until ESC % @. Escapes are still detected in UTF-8 mode
            // because their check comes first.
            if (inter == "%" && final == 'G') {
                utf8 = true;
            } else if (inter == "%" && final == '@') {
                utf8 = false;
            } else if (inter == "%/" && final >= '0' && final <= '4') {
                // An extended segment: two length bytes, then that many bytes we cannot read.
                const std::size_t length = (std::size_t{at(i)} & 0x7F) * 128 + (at(i + 1) & 0x7F);
                i = std::min(bytes.size(), i + 2 + length);
                out.push_back(kReplacement);
            } else if (inter == "(") {
                // Only the 'B' and 'J' finals are read as ASCII; any other 94-character set in GL
                // is unreadable.
                gl = (final == 'B' || final == 'J') ? Charset::Ascii : Charset::Unknown94;
            } else if (inter == "-") {
                gr = final == 'A' ? Charset::Latin1High : Charset::Unknown96;
            } else if (inter == ")") {
                gr = Charset::Unknown94;
            } else if (inter == "$(" || inter == "$)" || inter == "$") {
                (inter == "$)" ? gr : gl) = Charset::UnknownMultiByte;
            }
            continue;
        }
        if (utf8) {
            appendCodePoint(out, decodeUtf8(bytes, i));
            continue;
        }
        if (b == 0x9B) {
            // A direction sequence: CSI, parameters, intermediates, final; nothing to show.
            ++i;
            // Skips parameter and intermediate bytes (0x20-0x3F), then the final byte if there is
            // one.
            while (i < bytes.size() && at(i) >= 0x20 && at(i) <= 0x3F)
                ++i;
            if (i < bytes.size())
                ++i;
            continue;
        }
        ++i;
        if (b == 0x09 || b == 0x0A) {
            out.push_back(b);
        } else if (b >= 0x20 && b < 0x7F) {
            // Space is always shown, whatever set GL holds. A multibyte set consumes two bytes for
            // each U+FFFD.
            if (gl == Charset::Ascii || b == 0x20)
                out.push_back(b);
            else if (gl == Charset::UnknownMultiByte)
                ++i, out.push_back(kReplacement);
            else
                out.push_back(kReplacement);
        } else if (b >= 0xA0) {
            // The same rule applies to GR. Bytes 0x7F-0x9F, other than the 0x9B handled above, and
            // controls other than tab and newline, produce nothing.
            if (gr == Charset::Latin1High)
                out.push_back(b);
            else if (gr == Charset::UnknownMultiByte)
                ++i, out.push_back(kReplacement);
            else
                out.push_back(kReplacement);
        }
        // Other control characters carry nothing visible.
    }
    return out;
}

} // namespace plat::desk
