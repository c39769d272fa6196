// Window texts as X clients store them, turned into UTF-16: UTF-8 (the _NET_WM_NAME kind),
// Latin-1 (STRING) and compound text (COMPOUND_TEXT). Malformed bytes become U+FFFD; no
// input makes the output longer than one unit per input byte (two for a UTF-8 sequence of
// four bytes).
#pragma once

#include <string>
#include <string_view>

namespace plat::desk {

std::u16string Utf8ToUtf16(std::string_view bytes);
std::u16string Latin1ToUtf16(std::string_view bytes);
// ISO 2022 compound text: ASCII and Latin-1 (the initial state and any redesignation of
// them), UTF-8 segments (ESC % G ... ESC % @); characters of other sets become U+FFFD.
std::u16string CompoundTextToUtf16(std::string_view bytes);

} // namespace plat::desk
