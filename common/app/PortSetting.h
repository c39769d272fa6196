// The TCP port an INI setting names (the host's LISTENPORT, the viewer's CONNECTPORT), read the
// same way by both programs.
#pragma once

#include <cstdint>
#include <string>

namespace hv {

// The port that key of section in the INI file gives: the low 16 bits of its number (70000 is
// 4464). A value that gives port 0 (a word, 0, 65536, a number beyond 32 bits) names no port:
// fallback is kept, and a trace line names the key and the text. Without the key (or with an
// empty value) fallback is kept silently.
std::uint16_t readPortSetting(const char* section, const char* key, std::uint16_t fallback, const std::string& iniPath);

} // namespace hv
