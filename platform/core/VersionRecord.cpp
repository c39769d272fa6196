// Reading the version record: the section ".plat_version" of the executable's ELF file,
// found through the section headers. Every offset and size read from the file is checked
// against the file and against fixed limits before it is used.
#include "platform/core/VersionRecord.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

// Must match the section that PLAT_VERSION_RECORD places the record in.
constexpr char kSectionName[] = ".plat_version";
// The record's first line; it is stripped before the lines are used, and a section without it
// gives no record.
constexpr std::string_view kRecordMagic = "VERSIONRECORD 1\n";
constexpr std::string_view kTranslationKey = "\\VarFileInfo\\Translation";
// Both limits bound allocations whose sizes come from the file: the record section and the
// section-name table.
constexpr std::uint64_t kMaxRecordBytes = 64 * 1024;
constexpr std::uint64_t kMaxNameTableBytes = 1024 * 1024;
// The first word of every block built here; VerQueryValueW rejects a buffer that does not start
// with it.
constexpr std::uint32_t kBlockMagic = 0x52565648;   // "HVVR"

class File {
public:
    explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~File()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool open() const { return fd_ >= 0; }
    std::uint64_t size() const
    {
        struct stat info {};
        // Zero stands for both an fstat failure and an empty file, so readAt then rejects any read
        // of one or more bytes.
        return ::fstat(fd_, &info) == 0 && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    }
    // Reads exactly n bytes at offset, inside the file.
    bool readAt(std::uint64_t offset, void* out, std::uint64_t n) const
    {
        const std::uint64_t total = size();
        // Written as n > total - offset so that offset + n cannot overflow; e.g. total 100, offset
        // 90, n 20 fails.
        if (offset > total || n > total - offset)
            return false;
        auto* bytes = static_cast<char*>(out);
        while (n > 0) {
            const ssize_t got = ::pread(fd_, bytes, static_cast<std::size_t>(n), static_cast<off_t>(offset));
            // A zero return at end of file (the file shrank) would never shrink n, so it counts as
            // failure like an error.
            if (got <= 0)
                return false;
            bytes += got;
            offset += static_cast<std::uint64_t>(got);
            n -= static_cast<std::uint64_t>(got);
        }
        return true;
    }

private:
    int fd_;
};

// The record text of the executable at path, or empty.
std::string readRecord(const std::string& path)
{
    File file(path);
    if (!file.open())
        return {};
    Elf64_Ehdr header{};
    // Only 64-bit little-endian ELF with standard-sized section header entries is read, and the
    // name table index must lie inside the header table.
    if (!file.readAt(0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0 || header.e_shstrndx >= header.e_shnum)
        return {};

    auto sectionHeader = [&](unsigned index, Elf64_Shdr& out) {
        return file.readAt(header.e_shoff + static_cast<std::uint64_t>(index) * sizeof(Elf64_Shdr), &out, sizeof out);
    };
    Elf64_Shdr names{};
    if (!sectionHeader(header.e_shstrndx, names) || names.sh_type != SHT_STRTAB || names.sh_size > kMaxNameTableBytes)
        return {};
    // One extra zero byte ends the table, so strcmp on a name that starts near its end cannot run
    // past the buffer.
    std::vector<char> nameTable(static_cast<std::size_t>(names.sh_size) + 1, '\0');
    if (!file.readAt(names.sh_offset, nameTable.data(), names.sh_size))
        return {};

    for (unsigned i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section{};
        if (!sectionHeader(i, section))
            return {};
        if (section.sh_name >= names.sh_size || std::strcmp(nameTable.data() + section.sh_name, kSectionName) != 0)
            continue;
        // The first section with the name decides: a bss-like, empty or oversize one gives no
        // record instead of searching further.
        if (section.sh_type == SHT_NOBITS || section.sh_size == 0 || section.sh_size > kMaxRecordBytes)
            return {};
        std::string bytes(static_cast<std::size_t>(section.sh_size), '\0');
        if (!file.readAt(section.sh_offset, bytes.data(), section.sh_size))
            return {};
        // The section may hold more than one record, each ended by a NUL: the first counts.
        bytes.resize(std::strlen(bytes.c_str()));
        // compare yields nonzero for a string shorter than the magic, so a too-short section also
        // fails here.
        if (bytes.compare(0, kRecordMagic.size(), kRecordMagic) != 0)
            return {};
        // Only the lines after the magic are returned; an empty remainder counts as no record for
        // the callers.
        return bytes.substr(kRecordMagic.size());
    }
    return {};
}

struct Translation {
    std::uint16_t language;
    std::uint16_t codePage;
};

// "0411 03a4" (more pairs separated by commas) into pairs.
std::vector<Translation> parseTranslations(std::string_view text)
{
    std::vector<Translation> pairs;
    // At most 16 pairs are kept, the most VerQueryValueW accepts in a block header.
    while (!text.empty() && pairs.size() < 16) {
        const std::size_t comma = text.find(',');
        std::string item(text.substr(0, comma));
        unsigned language = 0;
        unsigned codePage = 0;
        // Each item needs two hex numbers of up to four digits; others are dropped, e.g. "0411
        // 03a4, zz, 0409 04b0" gives two pairs.
        if (std::sscanf(item.c_str(), " %4x %4x", &language, &codePage) == 2)
            pairs.push_back({static_cast<std::uint16_t>(language), static_cast<std::uint16_t>(codePage)});
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return pairs;
}

// The block: magic, total size and translation count (three 32-bit words), the translation
// pairs, then the record's lines with each line end replaced by a NUL, and a final NUL.
std::vector<char> buildBlock(const std::string& record)
{
    std::vector<Translation> translations;
    std::string lines = record;
    std::size_t start = 0;
    while (start < lines.size()) {
        std::size_t end = lines.find('\n', start);
        if (end == std::string::npos)
            end = lines.size();
        const std::string_view line(lines.data() + start, end - start);
        const std::size_t equals = line.find('=');
        // Only the first translation line counts; its key is matched by length, then without
        // regard to case, as VerQueryValueW matches keys.
        if (equals != std::string_view::npos && line.substr(0, equals).size() == kTranslationKey.size() &&
            strncasecmp(line.data(), kTranslationKey.data(), kTranslationKey.size()) == 0 && translations.empty())
            translations = parseTranslations(line.substr(equals + 1));
        // Each newline becomes its line's ending NUL in place; a last line without a newline is
        // ended by the zero byte the block adds after the lines.
        if (end < lines.size())
            lines[end] = '\0';
        start = end + 1;
    }
    // For example, one pair and 100 bytes of lines give a 16-byte head and 16 + 100 + 1 = 117
    // bytes in all.
    const std::size_t head = 12 + 4 * translations.size();
    std::vector<char> block(head + lines.size() + 1, '\0');
    const std::uint32_t words[3] = {kBlockMagic, static_cast<std::uint32_t>(block.size()),
                                    static_cast<std::uint32_t>(translations.size())};
    std::memcpy(block.data(), words, sizeof words);
    for (std::size_t i = 0; i < translations.size(); ++i)
        std::memcpy(block.data() + 12 + 4 * i, &translations[i], 4);
    std::memcpy(block.data() + head, lines.data(), lines.size());
    return block;
}

} // namespace

std::string GetModuleFileNameW()
{
    return "/proc/self/exe";
}

DWORD GetFileVersionInfoSizeW(const std::string& path, DWORD* handle)
{
    if (handle)
        *handle = 0;
    const std::string record = readRecord(path);
    // The block is built only to learn its size; GetFileVersionInfoW reads the file and builds the
    // block again.
    return record.empty() ? 0 : static_cast<DWORD>(buildBlock(record).size());
}

BOOL GetFileVersionInfoW(const std::string& path, DWORD, DWORD size, void* data)
{
    if (!data)
        return FALSE;
    const std::string record = readRecord(path);
    if (record.empty())
        return FALSE;
    const std::vector<char> block = buildBlock(record);
    if (size < block.size())
        return FALSE;
    std::memcpy(data, block.data(), block.size());
    return TRUE;
}

BOOL VerQueryValueW(const void* blockData, const std::string& subBlock, const void** value, UINT* length)
{
    if (!blockData || !value || !length)
        return FALSE;
    const auto* block = static_cast<const char*>(blockData);
    std::uint32_t words[3];
    std::memcpy(words, block, sizeof words);
    // A total below 13 cannot hold the three words and the final NUL; more than 16 pairs is more
    // than buildBlock ever writes.
    if (words[0] != kBlockMagic || words[1] < 13 || words[2] > 16)
        return FALSE;
    const std::size_t size = words[1];
    const std::size_t head = 12 + 4 * static_cast<std::size_t>(words[2]);
    // The pairs must still leave room inside the total for at least the final NUL.
    if (head >= size)
        return FALSE;

    if (subBlock.size() == kTranslationKey.size() &&
        strncasecmp(subBlock.data(), kTranslationKey.data(), kTranslationKey.size()) == 0) {
        if (words[2] == 0)
            return FALSE;
        *value = block + 12;
        *length = 4 * words[2];
        return TRUE;
    }
    // The lines: "key=value" each ended by a NUL, up to the block's last byte (a NUL).
    std::size_t at = head;
    // Stops before the last byte, relying on the NUL that buildBlock writes there to end the last
    // line; a line without '=' is passed over.
    while (at < size - 1) {
        const char* line = block + at;
        const std::size_t lineLength = std::strlen(line);
        const char* equals = static_cast<const char*>(std::memchr(line, '=', lineLength));
        // The key must equal the whole text before the first '=', so a key that is only a prefix
        // of a line's key does not match.
        if (equals && static_cast<std::size_t>(equals - line) == subBlock.size() &&
            strncasecmp(line, subBlock.data(), subBlock.size()) == 0) {
            *value = equals + 1;
            *length = static_cast<UINT>(std::strlen(equals + 1) + 1);
            return TRUE;
        }
        at += lineLength + 1;
    }
    return FALSE;
}

} // namespace plat
