// The program's version record: a small text embedded in the executable when it is built
// (cmake/VersionRecord.cmake), read back from the executable file. The record's lines are
// "key=value"; keys are paths as the version calls take them:
//   \VarFileInfo\Translation            language and code page, "0411 03a4"
//   \StringFileInfo\041103a4\ProductVersion and the other version strings
#pragma once

#include "platform/core/Types.h"

#include <string>

// Embeds a version record in the program that this line is compiled into: product version
// and name, Japanese (0x0411) in code page 0x03A4.
#define PLAT_VERSION_RECORD(productVersion, productName)                                               \
    [[gnu::used, gnu::section(".plat_version")]] static const char platVersionRecord[] =             \
        "VERSIONRECORD 1\n"                                                                           \
        "\\VarFileInfo\\Translation=0411 03a4\n"                                                      \
        "\\StringFileInfo\\041103a4\\ProductVersion=" productVersion "\n"                             \
        "\\StringFileInfo\\041103a4\\FileVersion=" productVersion "\n"                                \
        "\\StringFileInfo\\041103a4\\ProductName=" productName "\n"

namespace plat {

// A path naming the running program's own file. It keeps naming that file even when the
// file was replaced or removed since the program started.
std::string GetModuleFileNameW();

// Bytes needed for the version information block of the file at path; 0 when the file has
// no readable record (not an executable of ours, no record, a damaged file). handle, when
// given, receives 0.
DWORD GetFileVersionInfoSizeW(const std::string& path, DWORD* handle);
// Fills data (size bytes, at least what GetFileVersionInfoSizeW said) with the block.
BOOL GetFileVersionInfoW(const std::string& path, DWORD handle, DWORD size, void* data);
// Looks a key up in a block from GetFileVersionInfoW (keys compare without regard to case).
// "\VarFileInfo\Translation" gives the pairs of 16-bit language and code page, *length
// their byte count; a string key gives its NUL-ended UTF-8 value, *length its characters
// with the NUL. FALSE when the key is not there.
BOOL VerQueryValueW(const void* block, const std::string& subBlock, const void** value, UINT* length);

} // namespace plat
