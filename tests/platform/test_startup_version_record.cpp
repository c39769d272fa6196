// The version record: embedded in this test program the way the programs embed theirs, read
// back from the executable file, and damaged files that must read as "no record".
#include "platform/core/VersionRecord.h"
#include "tests/platform/StartupTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <elf.h>
#include <vector>

PLAT_VERSION_RECORD("9.8.7.6", "PlatformTests");

using namespace plat;

namespace {

std::vector<char> blockOf(const std::string& path)
{
    // Starts at a nonzero value so the check below proves the size call overwrote it with 0.
    DWORD handle = 123;
    const DWORD size = GetFileVersionInfoSizeW(path, &handle);
    EXPECT_EQ(handle, 0u);
    if (size == 0)
        return {};
    // One byte more than the reported size is allocated, so the undersized fetch below still
    // writes into owned memory.
    std::vector<char> block(size + 1);
    EXPECT_TRUE(GetFileVersionInfoW(path, handle, size, block.data()));
    // Asking for one byte less than the reported size must fail, which shows the size is exact and
    // not padded.
    EXPECT_FALSE(GetFileVersionInfoW(path, handle, size - 1, block.data()));   // too small a buffer
    return block;
}

std::string stringValue(const std::vector<char>& block, const std::string& key)
{
    const void* value = nullptr;
    UINT length = 0;
    // Any failed query, whether the translation or the key is unknown, collapses to the marker
    // "(none)" so callers can compare it like a value.
    if (!VerQueryValueW(block.data(), key, &value, &length))
        return "(none)";
    const std::string text(static_cast<const char*>(value));
    EXPECT_EQ(length, text.size() + 1);
    return text;
}

} // namespace

TEST(VersionRecord, ReadsTheRecordOfTheRunningProgram)
{
    const auto block = blockOf(GetModuleFileNameW());
    ASSERT_FALSE(block.empty());
    const void* value = nullptr;
    UINT length = 0;
    // The translation value is exactly two 16-bit words, which is what the length check of 4 pins
    // down.
    ASSERT_TRUE(VerQueryValueW(block.data(), "\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    std::uint16_t pair[2];
    // Copied out rather than cast, because the returned pointer need not be aligned for uint16_t.
    std::memcpy(pair, value, 4);
    // The two words written in hex and joined, 0411 then 03a4, form the "041103a4" part of the
    // string keys queried below.
    EXPECT_EQ(pair[0], 0x0411);
    EXPECT_EQ(pair[1], 0x03A4);
    EXPECT_EQ(stringValue(block, "\\StringFileInfo\\041103a4\\ProductVersion"), "9.8.7.6");
    // Lookup ignores case in both the path segments and the hex translation.
    EXPECT_EQ(stringValue(block, "\\stringfileinfo\\041103A4\\PRODUCTVERSION"), "9.8.7.6");
    EXPECT_EQ(stringValue(block, "\\StringFileInfo\\041103a4\\ProductName"), "PlatformTests");
    // A translation other than the embedded one finds nothing, even though the key name exists.
    EXPECT_EQ(stringValue(block, "\\StringFileInfo\\040904b0\\ProductVersion"), "(none)");
    // Key names must match in full: "Product" is a prefix of ProductName and ProductVersion but
    // matches neither.
    EXPECT_EQ(stringValue(block, "\\StringFileInfo\\041103a4\\Product"), "(none)");
}

TEST(VersionRecord, FilesWithoutARecordReadAsNone)
{
    startuptest::TempDir dir;
    // The program's own file is the starting point, so every damaged copy differs from a readable
    // file only in the bytes each case changes.
    const std::string self = startuptest::readFile("/proc/self/exe");
    ASSERT_GT(self.size(), sizeof(Elf64_Ehdr));
    Elf64_Ehdr header;
    std::memcpy(&header, self.data(), sizeof header);

    // Makes a fresh copy of the file, lets the change edit a header copy and the bytes, then
    // writes the header back over the start. Header edits and in-file edits are therefore both
    // kept.
    auto patched = [&](auto change) {
        std::string bytes = self;
        Elf64_Ehdr h = header;
        change(h, bytes);
        std::memcpy(bytes.data(), &h, sizeof h);
        return bytes;
    };
    // The first two cases hold no ELF at all; the rest cut or patch the real executable so that
    // only the named part is broken.
    const std::pair<const char*, std::string> files[] = {
        {"empty", ""},
        {"text", "VERSIONRECORD 1\n\\StringFileInfo\\041103a4\\ProductVersion=1\n"},
        {"truncated header", self.substr(0, 20)},
        {"cut before the section table", self.substr(0, static_cast<std::size_t>(header.e_shoff) + 10)},
        {"section table far outside", patched([](Elf64_Ehdr& h, std::string&) { h.e_shoff = ~0ull - 8; })},
        {"bad entry size", patched([](Elf64_Ehdr& h, std::string&) { h.e_shentsize = 7; })},
        {"name table index outside", patched([](Elf64_Ehdr& h, std::string&) { h.e_shstrndx = h.e_shnum; })},
        {"32-bit class", patched([](Elf64_Ehdr& h, std::string&) { h.e_ident[EI_CLASS] = ELFCLASS32; })},
        {"huge sections", patched([](Elf64_Ehdr& h, std::string& bytes) {
             // Every section claims 2^60 bytes at an offset beyond the file.
             for (unsigned i = 0; i < h.e_shnum; ++i) {
                 Elf64_Shdr s;
                 // Section headers are reached through the unpatched e_shoff, so entry i starts at
                 // e_shoff + i * 64 bytes.
                 std::memcpy(&s, bytes.data() + h.e_shoff + i * sizeof s, sizeof s);
                 // Chosen so that offset plus size lands far beyond any real file, yet the sum
                 // stays below 2^64 and does not wrap.
                 s.sh_size = 1ull << 60;
                 s.sh_offset = 1ull << 61;
                 std::memcpy(bytes.data() + h.e_shoff + i * sizeof s, &s, sizeof s);
             }
         })},
    };
    for (const auto& [what, bytes] : files) {
        // Every case reuses the same path, so each write replaces the previous damaged file.
        const std::string path = dir.file("program");
        startuptest::writeFile(path, bytes);
        EXPECT_EQ(GetFileVersionInfoSizeW(path, nullptr), 0u) << what;
        char block[64];
        // The fetch call must fail on its own too, not only because the size call reported 0.
        EXPECT_FALSE(GetFileVersionInfoW(path, 0, sizeof block, block)) << what;
    }
    // A path that does not exist and a directory both read as no record, like a damaged file.
    EXPECT_EQ(GetFileVersionInfoSizeW(dir.file("missing"), nullptr), 0u);
    EXPECT_EQ(GetFileVersionInfoSizeW(dir.path(), nullptr), 0u);
    // An untouched copy still reads: the damage above is what made the difference.
    startuptest::writeFile(dir.file("copy"), self);
    EXPECT_GT(GetFileVersionInfoSizeW(dir.file("copy"), nullptr), 0u);
}

TEST(VersionRecord, QueriesOnBlocksThatAreNotOursFail)
{
    // Text that looks like a key and value is still not a block made by the fetch call.
    const char notABlock[64] = "\\StringFileInfo\\041103a4\\ProductVersion=1";
    const void* value = nullptr;
    UINT length = 0;
    EXPECT_FALSE(VerQueryValueW(notABlock, "\\StringFileInfo\\041103a4\\ProductVersion", &value, &length));
    // A null block fails the query instead of being dereferenced.
    EXPECT_FALSE(VerQueryValueW(nullptr, "\\VarFileInfo\\Translation", &value, &length));
}
