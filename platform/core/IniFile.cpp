#include "platform/core/IniFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

constexpr std::string_view kBlanks = " \t\r\v\f";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view trim(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// The file as it is on disk, split into lines (without their line ends).
struct ProfileText {
    bool exists = false;
    bool tooLarge = false;
    bool byteOrderMark = false;
    bool crlf = false;
    std::vector<std::string> lines;
};

ProfileText readProfile(const std::string& fileName, bool wholeFileNeeded)
{
    ProfileText text;
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    text.exists = true;
    std::string bytes;
    char buffer[16384];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > static_cast<std::size_t>(kMaxProfileFileBytes)) {
            text.tooLarge = true;
            break;
        }
    }
    ::close(fd);
    if (text.tooLarge) {
        if (wholeFileNeeded)
            return text;
        bytes.resize(static_cast<std::size_t>(kMaxProfileFileBytes));
    }
    std::string_view view(bytes);
    if (view.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.byteOrderMark = true;
        view.remove_prefix(kByteOrderMark.size());
    }
    const std::size_t firstEnd = view.find('\n');
    text.crlf = firstEnd != std::string_view::npos && firstEnd > 0 && view[firstEnd - 1] == '\r';
    while (!view.empty()) {
        std::size_t end = view.find('\n');
        std::string_view line = view.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        text.lines.emplace_back(line);
        if (end == std::string_view::npos)
            break;
        view.remove_prefix(end + 1);
    }
    return text;
}

// What one line is. A line that is neither blank, a comment, a section header nor a
// "key=value" entry (a key without '=') is Other: it names no key, so it cannot hide a later
// line of the key.
struct Line {
    enum class Kind { Blank, Comment, Section, Entry, Other } kind = Kind::Blank;
    std::string_view name;    // section name or key
    std::string_view value;   // entry value
};

Line parseLine(std::string_view raw)
{
    Line line;
    const std::string_view text = trim(raw);
    if (text.empty())
        return line;
    if (text.front() == ';') {
        line.kind = Line::Kind::Comment;
        return line;
    }
    // A section header needs its ']'; without one the line is read as an entry.
    const std::size_t close = text.rfind(']');
    if (text.front() == '[' && close != std::string_view::npos) {
        line.kind = Line::Kind::Section;
        line.name = trim(text.substr(1, close - 1));
        return line;
    }
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        line.kind = Line::Kind::Other;
        return line;
    }
    line.kind = Line::Kind::Entry;
    line.name = trim(text.substr(0, equals));
    line.value = trim(text.substr(equals + 1));
    return line;
}

// Where a section lies: its header line and the line after its last line.
struct SectionPlace {
    std::size_t header = 0;
    std::size_t end = 0;
};

std::optional<SectionPlace> findSection(const std::vector<std::string>& lines, std::string_view section)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line line = parseLine(lines[i]);
        if (line.kind != Line::Kind::Section || !sameName(line.name, section))
            continue;
        std::size_t end = i + 1;
        while (end < lines.size() && parseLine(lines[end]).kind != Line::Kind::Section)
            ++end;
        return SectionPlace{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> findKey(const std::vector<std::string>& lines, const SectionPlace& place, std::string_view key)
{
    for (std::size_t i = place.header + 1; i < place.end; ++i) {
        const Line line = parseLine(lines[i]);
        if (line.kind == Line::Kind::Entry && sameName(line.name, key))
            return i;
    }
    return std::nullopt;
}

// The value of section/key, without its quotes; nullopt when missing.
std::optional<std::string> lookUp(const char* section, const char* key, const std::string& fileName)
{
    if (!section || !key)
        return std::nullopt;
    const ProfileText text = readProfile(fileName, false);
    const auto place = findSection(text.lines, trim(section));
    if (!place)
        return std::nullopt;
    const auto at = findKey(text.lines, *place, trim(key));
    if (!at)
        return std::nullopt;
    std::string_view value = parseLine(text.lines[*at]).value;
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// At most limit bytes of text, not ending inside a UTF-8 sequence.
std::size_t cutAtCharacter(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return text.size();
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

bool hasLineBreak(const char* text)
{
    return text && std::strpbrk(text, "\r\n") != nullptr;
}

bool writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the new text beside the file and moves it over the file, so that a failure midway
// never leaves half a file; a link, or a folder we cannot create files in, is written in place.
bool saveProfile(const std::string& fileName, const std::string& bytes)
{
    struct stat info {};
    const bool exists = ::lstat(fileName.c_str(), &info) == 0;
    const bool link = exists && S_ISLNK(info.st_mode);
    if (!link) {
        const std::string temporary = fileName + ".tmp" + std::to_string(::getpid());
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            if (exists)
                ::fchmod(fd, info.st_mode & 07777);
            const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
            ::close(fd);
            if (written && ::rename(temporary.c_str(), fileName.c_str()) == 0)
                return true;
            ::unlink(temporary.c_str());
        }
    }
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, bytes);
    ::close(fd);
    return written;
}

} // namespace

UINT GetPrivateProfileIntW(const char* section, const char* key, INT defaultValue, const std::string& fileName)
{
    const auto value = lookUp(section, key, fileName);
    if (!value || value->empty())
        return static_cast<UINT>(defaultValue);
    std::string_view text(*value);
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Read in 64 bits, so that a number beyond the 32-bit range is seen as such rather than
    // wrapped to its low bits (4294967297 would read as 1).
    constexpr std::uint64_t kHighest = 0xFFFFFFFFu;
    constexpr std::uint64_t kLowest = 0x80000000u;   // the magnitude of -2147483648
    std::uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        result = result * 10u + static_cast<std::uint64_t>(c - '0');
        if (result > kHighest)
            return 0;
    }
    if (negative && result > kLowest)
        return 0;
    const auto low = static_cast<std::uint32_t>(result);
    return negative ? 0u - low : low;
}

DWORD GetPrivateProfileStringW(const char* section, const char* key, const char* defaultValue, char* buffer, DWORD size,
                               const std::string& fileName)
{
    if (!buffer || size == 0)
        return 0;
    const auto value = lookUp(section, key, fileName);
    std::string_view text;
    if (value) {
        text = *value;
    } else if (defaultValue) {
        text = defaultValue;
        const std::size_t last = text.find_last_not_of(' ');
        text = text.substr(0, last == std::string_view::npos ? 0 : last + 1);
    }
    const std::size_t n = cutAtCharacter(text, size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}

BOOL WritePrivateProfileStringW(const char* section, const char* key, const char* value, const std::string& fileName)
{
    if (!section || trim(section).empty() || hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value))
        return FALSE;
    if (key) {
        const std::string_view name = trim(key);
        if (name.empty() || name.find('=') != std::string_view::npos || name.front() == '[' || name.front() == ';')
            return FALSE;
    }
    ProfileText text = readProfile(fileName, true);
    if (text.tooLarge)
        return FALSE;
    std::vector<std::string>& lines = text.lines;
    const auto place = findSection(lines, trim(section));

    if (!key) {
        if (!place)
            return TRUE;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(place->header), lines.begin() + static_cast<std::ptrdiff_t>(place->end));
    } else if (!place) {
        if (!value)
            return TRUE;
        if (!lines.empty() && !trim(lines.back()).empty())
            lines.emplace_back();
        lines.push_back("[" + std::string(section) + "]");
        lines.push_back(std::string(key) + "=" + value);
    } else if (const auto at = findKey(lines, *place, trim(key))) {
        if (value) {
            // Keep the key as the file spells it; only the value changes.
            const std::string& old = lines[*at];
            lines[*at] = old.substr(0, old.find('=')) + "=" + value;
        } else {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*at));
        }
    } else {
        if (!value)
            return TRUE;
        std::size_t insertAt = place->end;
        while (insertAt > place->header + 1 && trim(lines[insertAt - 1]).empty())
            --insertAt;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), std::string(key) + "=" + value);
    }

    std::string bytes = text.byteOrderMark ? std::string(kByteOrderMark) : std::string();
    const char* lineEnd = text.crlf ? "\r\n" : "\n";
    for (const std::string& line : lines)
        bytes += line + lineEnd;
    return saveProfile(fileName, bytes) ? TRUE : FALSE;
}

} // namespace plat
