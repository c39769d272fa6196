// The port settings both programs read (LISTENPORT, CONNECTPORT): a number's low 16 bits, and
// the fallback with a trace line for a value that would be port 0.
#include "common/app/PortSetting.h"
#include "tests/platform/StartupTestSupport.h"

#include <gtest/gtest.h>

using startuptest::writeFile;

TEST(PortSetting, ANumberGivesItsLow16BitsAndAValueThatWouldBePort0KeepsTheFallback)
{
    startuptest::TempDir dir;
    const std::string path = dir.file("Program.ini");
    const struct {
        const char* line;   // the section's only line
        std::uint16_t port;
        const char* trace;   // the trace line, "" for none
    } cases[] = {
        {"PORT=54001", 54001, ""},
        {"PORT=1", 1, ""},
        {"PORT=65535", 65535, ""},
        {"PORT=70000", 4464, ""},
        {"PORT=-1", 65535, ""},
        {"PORT=5901 # comment", 5901, ""},
        {"PORT=", 5900, ""},
        {"OTHER=1", 5900, ""},
        {"PORT", 5900, ""},
        {"PORT=word", 5900, "PORT=word names no port; keeping 5900\n"},
        {"PORT=0", 5900, "PORT=0 names no port; keeping 5900\n"},
        {"PORT=65536", 5900, "PORT=65536 names no port; keeping 5900\n"},
        {"PORT=-65536", 5900, "PORT=-65536 names no port; keeping 5900\n"},
        {"PORT=4294967297", 5900, "PORT=4294967297 names no port; keeping 5900\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        writeFile(path, std::string("[SYSTEM]\n") + c.line + "\n");
        testing::internal::CaptureStdout();
        const std::uint16_t port = hv::readPortSetting("SYSTEM", "PORT", 5900, path);
        const std::string trace = testing::internal::GetCapturedStdout();
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(trace, c.trace);
    }
}
