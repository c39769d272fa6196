// "Private profile" (INI) files: sections of "key=value" lines.
//
// Reading: section and key names compare without regard to (ASCII) case; names and values
// lose their leading and trailing blanks; the first section of a name and its first key of a
// name count; a value in matching single or double quotes loses them; lines starting with
// ';' are comments; a '[' line without its ']' is no section header; a line without '=' is
// no entry (it hides no later line of its key, and writing leaves it alone). A UTF-8 byte-order
// mark is skipped. At most 1 MiB of a file is read; a file of any content never makes a
// call fail other than by giving the default.
//
// Writing keeps every other line of the file as it was, replaces a key's value in place,
// adds a missing key at the end of its section and a missing section at the end of the file.
// Texts are UTF-8.
#pragma once

#include "platform/core/Types.h"

#include <string>

namespace plat {

inline constexpr long kMaxProfileFileBytes = 1024 * 1024;

// The value as an integer: an optional sign and the decimal digits that follow (the rest is
// ignored; no digits give 0). Numbers from -2147483648 to 4294967295 keep their 32 bits (-1 is
// 0xFFFFFFFF); a number outside that range gives 0. The default when the file, the section or
// the key is missing, or the value is empty.
UINT GetPrivateProfileIntW(const char* section, const char* key, INT defaultValue, const std::string& fileName);

// Copies the value (or, when it is missing, defaultValue without its trailing blanks) into
// buffer, cut to size - 1 bytes at a character boundary and ended by a NUL; returns the
// bytes copied without the NUL. 0 with nothing written when buffer is null or size is 0.
DWORD GetPrivateProfileStringW(const char* section, const char* key, const char* defaultValue, char* buffer, DWORD size,
                               const std::string& fileName);

// Sets key to value in section, creating the file, the section or the key as needed. A null
// value removes the key; a null key removes the whole section. FALSE, leaving the file as
// it was, when a name or the value holds a line break, a key holds '=' or starts with '['
// or ';', the section name is empty, the file is larger than 1 MiB, or it cannot be written.
BOOL WritePrivateProfileStringW(const char* section, const char* key, const char* value, const std::string& fileName);

} // namespace plat
