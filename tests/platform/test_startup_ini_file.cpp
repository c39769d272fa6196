// Private-profile (INI) files: the reading rules, writing that keeps the rest of the file,
// and files that are damaged, huge or not files at all.
#include "platform/core/IniFile.h"
#include "tests/platform/StartupTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace plat;
using startuptest::readFile;
using startuptest::writeFile;

namespace {

// Reads into a buffer of size usable bytes plus one guard byte, all filled with 'Z'. It checks
// that the returned count stays below size, a NUL sits at that count and the guard byte is
// untouched. It then returns exactly the n bytes read.
std::string readString(const char* section, const char* key, const std::string& file, const char* fallback = "DEF",
                       DWORD size = 260)
{
    std::vector<char> buffer(size + 1, 'Z');
    const DWORD n = GetPrivateProfileStringW(section, key, fallback, buffer.data(), size, file);
    EXPECT_LT(n, size);
    EXPECT_EQ(buffer[n], '\0');
    EXPECT_EQ(buffer[size], 'Z') << "written past the buffer";
    return std::string(buffer.data(), n);
}

// Each test gets a fresh temporary directory; Program.ini inside it exists only once a test writes
// it.
class IniFile : public testing::Test {
protected:
    startuptest::TempDir dir;
    std::string path = dir.file("Program.ini");
};

} // namespace

TEST_F(IniFile, ReadingRules)
{
    writeFile(path,
              "\xEF\xBB\xBF"
              "top=outside any section\n"
              "; a comment=not a key\n"
              "  [ System ]  \r\n"
              "  ListenPort   =   54000   \r\n"
              "HostName=\"  quoted host  \"\n"
              "single='x'\n"
              "halfquote=\"abc\n"
              "empty=\n"
              "novalue\n"
              "a=b=c\n"
              "dup=first\n"
              "dup=second\n"
              "[other]\n"
              "ListenPort=1\n"
              "[SYSTEM]\n"
              "late=ignored: only the first section of a name counts\n");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // Any absent key reads as readString's default DEF. late is under a second [SYSTEM] header,
    // which is never searched, and dup gives first because the first line of a key wins. top
    // precedes every header, so no section holds it.
    const Case cases[] = {
        {"SYSTEM", "LISTENPORT", "54000"},         // names without case, values trimmed
        {"system", "listenport", "54000"},
        {"  SYSTEM ", " LISTENPORT ", "54000"},
        {"SYSTEM", "HostName", "  quoted host  "}, // quotes go, what they hold stays
        {"SYSTEM", "single", "x"},
        {"SYSTEM", "halfquote", "\"abc"},
        {"SYSTEM", "empty", ""},
        {"SYSTEM", "novalue", "DEF"},              // a line without '=' is no entry
        {"SYSTEM", "a", "b=c"},
        {"SYSTEM", "dup", "first"},
        {"SYSTEM", "late", "DEF"},
        {"SYSTEM", "; a comment", "DEF"},
        {"SYSTEM", "top", "DEF"},
        {"OTHER", "listenport", "1"},
        {"missing", "ListenPort", "DEF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readString(c.section, c.key, path), c.expected) << c.section << "/" << c.key;
}

// Digits are read until the first non-digit: 12abc gives 12, 1 2 gives 1, and 0x10 gives 0 because
// reading stops at x. A negative value comes back as its 32-bit two's-complement UINT, so -5 reads
// as 0xFFFFFFFB.
TEST_F(IniFile, IntegersReadTheLeadingSignedDecimalDigits)
{
    writeFile(path,
              "[SYSTEM]\n"
              "plain=54000\n"
              "wide=70000\n"
              "negative=-5\n"
              "plus=+12\n"
              "trailing=12abc\n"
              "words=abc\n"
              "hex=0x10\n"
              "empty=\n"
              "huge=99999999999\n"
              "widest=4294967295\n"
              "justover=4294967297\n"
              "lowest=-2147483648\n"
              "below=-2147483649\n"
              "wrapsto1=-4294967295\n"
              "inner=1 2\n");
    struct Case {
        const char* key;
        UINT expected;
    };
    // empty= and a missing key both give the default 777, but words=abc gives 0, so a present
    // value with no digits counts as zero rather than absent.
    const Case cases[] = {
        {"plain", 54000}, {"wide", 70000},    {"negative", static_cast<UINT>(-5)}, {"plus", 12},
        {"trailing", 12}, {"words", 0},       {"hex", 0},                          {"empty", 777},
        {"inner", 1},     {"absent", 777},
        // The 32-bit range, read unsigned or signed; a number beyond it reads as 0 instead of
        // wrapping to whatever its low bits say (4294967297 would be 1).
        {"widest", 0xFFFFFFFFu}, {"lowest", 0x80000000u}, {"huge", 0}, {"justover", 0}, {"below", 0}, {"wrapsto1", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetPrivateProfileIntW("SYSTEM", c.key, 777, path), c.expected) << c.key;
    // A file that does not exist also yields the default.
    EXPECT_EQ(GetPrivateProfileIntW("SYSTEM", "plain", 777, dir.file("none.ini")), 777u);
}

// A key written without '=' is no entry: it neither hides a later line of the key from
// reading nor takes that line's place when the key is written.
TEST_F(IniFile, ALineWithoutEqualsHidesNoLaterLineOfItsKey)
{
    // The bare LISTENPORT line is skipped, so 5901 comes from the line after it. The write
    // replaces that line in place. BCON has no real entry, so it gets a new line at the section's
    // end, and both bare lines stay as they were.
    writeFile(path, "[SYSTEM]\nLISTENPORT\nLISTENPORT=5901\nBCON\n");
    EXPECT_EQ(GetPrivateProfileIntW("SYSTEM", "LISTENPORT", 54000, path), 5901u);
    EXPECT_EQ(readString("SYSTEM", "BCON", path), "DEF");
    EXPECT_TRUE(WritePrivateProfileStringW("SYSTEM", "LISTENPORT", "5902", path));
    EXPECT_TRUE(WritePrivateProfileStringW("SYSTEM", "BCON", "1", path));
    EXPECT_EQ(readFile(path), "[SYSTEM]\nLISTENPORT\nLISTENPORT=5902\nBCON\nBCON=1\n");
    EXPECT_EQ(GetPrivateProfileIntW("SYSTEM", "BCON", 0, path), 1u);
}

// size counts the terminating NUL, so at most size-1 bytes are copied and 4 gives abc. 日 takes
// three bytes, so size 5 leaves four bytes, room for one whole character, and size 7 leaves six,
// room for two.
TEST_F(IniFile, StringsAreCutToTheBufferAtACharacterBoundary)
{
    writeFile(path, "[S]\nk=abcdef\njp=日本語\n");
    EXPECT_EQ(readString("S", "k", path, "", 4), "abc");
    EXPECT_EQ(readString("S", "jp", path, "", 5), "日");     // 3 bytes a character: not 1.33
    EXPECT_EQ(readString("S", "jp", path, "", 7), "日本");
    EXPECT_EQ(readString("S", "missing", path, "127.0.0.1   ", 260), "127.0.0.1");   // default loses trailing blanks
    char one[1] = {'x'};
    // With a one-byte buffer only the NUL fits, so the count is 0 and the byte is cleared; a null
    // buffer also gives 0.
    EXPECT_EQ(GetPrivateProfileStringW("S", "k", "", one, 1, path), 0u);
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(GetPrivateProfileStringW("S", "k", "", nullptr, 10, path), 0u);
}

TEST_F(IniFile, DamagedAndUnusualFilesGiveDefaults)
{
    std::string garbage;
    // 70000 bytes of binary content, written as the first damaged file.
    for (int i = 0; i < 70000; ++i)
        garbage.push_back(static_cast<char>((i * 7919) % 256));
    // Each file must give the default 54000 for LISTENPORT. Text with no line end holds no key
    // line, an unclosed header opens no section and a NUL falls inside the key. The long-line file
    // counts too, even though its LISTENPORT=4 follows a 3 MiB line.
    const std::pair<const char*, std::string> files[] = {
        {"binary", garbage},
        {"no line ends", "[SYSTEM]LISTENPORT=1"},
        {"unclosed header", "[\n[SYSTEM\nLISTENPORT=2\n"},
        {"only brackets", "[]\n]\n[[]]\n=\n==\n"},
        {"nul bytes", std::string("[SYSTEM]\nLISTEN\0PORT=3\n", 24)},
        {"long line", "[SYSTEM]\nX=" + std::string(3 * 1024 * 1024, 'a') + "\nLISTENPORT=4\n"},
    };
    for (const auto& [what, bytes] : files) {
        writeFile(path, bytes);
        EXPECT_EQ(GetPrivateProfileIntW("SYSTEM", "LISTENPORT", 54000, path), 54000u) << what;
        // The value is not compared; this only runs readString's own checks that the buffer is not
        // overrun and ends in NUL.
        readString("SYSTEM", "HOSTNAME", path);
    }
    // A folder where the file should be, and a missing file.
    EXPECT_EQ(GetPrivateProfileIntW("SYSTEM", "LISTENPORT", 5, dir.path()), 5u);
    EXPECT_EQ(readString("SYSTEM", "HOSTNAME", dir.file("absent.ini")), "DEF");
}

TEST_F(IniFile, WritingCreatesTheFileAndReadsBack)
{
    // The first write creates the file with its section header. Later keys of that section are
    // added in call order, each ending in \n.
    EXPECT_TRUE(WritePrivateProfileStringW("SYSTEM", "LISTENPORT", "54000", path));
    EXPECT_TRUE(WritePrivateProfileStringW("SYSTEM", "LOCALONLY", "1", path));
    EXPECT_TRUE(WritePrivateProfileStringW("SYSTEM", "HOSTNAME", "ホスト.example", path));
    EXPECT_EQ(readFile(path), "[SYSTEM]\nLISTENPORT=54000\nLOCALONLY=1\nHOSTNAME=ホスト.example\n");
    EXPECT_EQ(GetPrivateProfileIntW("SYSTEM", "LISTENPORT", 0, path), 54000u);
    EXPECT_EQ(readString("SYSTEM", "HOSTNAME", path), "ホスト.example");
}

TEST_F(IniFile, WritingKeepsTheRestOfTheFile)
{
    writeFile(path,
              "; settings\r\n"
              "[other]\r\n"
              "listenport=7\r\n"
              "\r\n"
              "[System]\r\n"
              "  ListenPort = 1 ; old\r\n"
              "Keep=me\r\n"
              "\r\n"
              "[last]\r\n"
              "z=1\r\n");
    EXPECT_TRUE(WritePrivateProfileStringW("SYSTEM", "LISTENPORT", "54000", path));   // replaced in place
    EXPECT_TRUE(WritePrivateProfileStringW("SYSTEM", "BCON", "0", path));             // added to its section
    EXPECT_TRUE(WritePrivateProfileStringW("NEW", "K", "v", path));                   // a new section at the end
    // The replaced line keeps its text up to and including '=', so "  ListenPort =" survives and
    // the old trailing comment goes with the old value. New lines take the file's \r\n endings,
    // and the new section follows a blank line.
    EXPECT_EQ(readFile(path),
              "; settings\r\n"
              "[other]\r\n"
              "listenport=7\r\n"
              "\r\n"
              "[System]\r\n"
              "  ListenPort =54000\r\n"
              "Keep=me\r\n"
              "BCON=0\r\n"
              "\r\n"
              "[last]\r\n"
              "z=1\r\n"
              "\r\n"
              "[NEW]\r\n"
              "K=v\r\n");

    EXPECT_TRUE(WritePrivateProfileStringW("system", "keep", nullptr, path));   // a key removed
    EXPECT_TRUE(WritePrivateProfileStringW("other", nullptr, nullptr, path));   // a section removed
    EXPECT_TRUE(WritePrivateProfileStringW("nothere", "x", nullptr, path));     // nothing to remove
    // Removing [other] takes its header, its key and the blank line after it, so [System] now
    // directly follows the top comment.
    EXPECT_EQ(readFile(path),
              "; settings\r\n"
              "[System]\r\n"
              "  ListenPort =54000\r\n"
              "BCON=0\r\n"
              "\r\n"
              "[last]\r\n"
              "z=1\r\n"
              "\r\n"
              "[NEW]\r\n"
              "K=v\r\n");
}

TEST_F(IniFile, WritingRefusesWhatWouldBreakTheFile)
{
    writeFile(path, "[SYSTEM]\nLISTENPORT=1\n");
    // Each refused write carries a line break, an '=' in a key, a key starting with '[' or ';', or
    // an empty, blank or null name. All must fail and leave the file byte for byte as it was.
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } refused[] = {
        {"SYSTEM", "LISTENPORT", "1\n[SYSTEM]\nLOCALONLY=0"},
        {"SYSTEM", "LISTEN\rPORT", "1"},
        {"SYS\nTEM", "K", "1"},
        {"SYSTEM", "A=B", "1"},
        {"SYSTEM", "[X", "1"},
        {"SYSTEM", ";X", "1"},
        {"SYSTEM", "", "1"},
        {"", "K", "1"},
        {"   ", "K", "1"},
        {nullptr, "K", "1"},
    };
    for (const auto& r : refused)
        EXPECT_FALSE(WritePrivateProfileStringW(r.section, r.key, r.value, path)) << (r.key ? r.key : "(null)");
    EXPECT_EQ(readFile(path), "[SYSTEM]\nLISTENPORT=1\n");

    // Too large to rewrite whole: left exactly as it was.
    const std::string big = "[SYSTEM]\n" + std::string(kMaxProfileFileBytes, ';') + "\n";
    writeFile(path, big);
    EXPECT_FALSE(WritePrivateProfileStringW("SYSTEM", "LISTENPORT", "2", path));
    EXPECT_EQ(readFile(path).size(), big.size());

    // A folder in the way, and a folder that does not exist.
    EXPECT_FALSE(WritePrivateProfileStringW("SYSTEM", "K", "1", dir.path()));
    EXPECT_FALSE(WritePrivateProfileStringW("SYSTEM", "K", "1", dir.file("no/such/dir.ini")));
}

TEST_F(IniFile, WritingKeepsTheFilesPermissions)
{
    writeFile(path, "[SYSTEM]\nK=1\n");
    // Mode 0600 is set first so the check after the write can tell whether it was kept; only the
    // permission bits, masked with 0777, are compared.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_TRUE(WritePrivateProfileStringW("SYSTEM", "K", "2", path));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(readFile(path), "[SYSTEM]\nK=2\n");
}
