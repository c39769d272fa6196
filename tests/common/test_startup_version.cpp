// The version text: read from the program's own record once, and tried again while there
// is none.
#include "common/app/VersionText.h"
#include "platform/core/VersionRecord.h"
#include "tests/platform/StartupTestSupport.h"

#include <gtest/gtest.h>

// Embeds the version record that versionText later reads back from this very test binary.
PLAT_VERSION_RECORD("1.0.1.121", "CommonTests");

TEST(VersionText, ReadsTheProductVersionOfTheRunningProgram)
{
    EXPECT_EQ(hv::versionText(), "Ver.:1.0.1.121");
    EXPECT_EQ(hv::versionText(), "Ver.:1.0.1.121");
}

TEST(VersionText, ReadOnceThenKept)
{
    int reads = 0;
    // The counter shows how often the cache asks for the program's path. After a successful read,
    // the second text() must use the kept result.
    hv::VersionTextCache cache([&] {
        ++reads;
        return plat::GetModuleFileNameW();
    });
    EXPECT_EQ(cache.text(), "Ver.:1.0.1.121");
    EXPECT_EQ(cache.text(), "Ver.:1.0.1.121");
    EXPECT_EQ(reads, 1);
}

TEST(VersionText, MissingRecordGivesTheEmptyTextAndIsTriedAgain)
{
    startuptest::TempDir dir;
    const std::string noRecord = dir.file("program");
    startuptest::writeFile(noRecord, "not an executable");
    std::string path = noRecord;
    int reads = 0;
    // path is captured by reference, so the same cache can be pointed at a real executable later.
    hv::VersionTextCache cache([&] {
        ++reads;
        return path;
    });
    // An empty result is not kept: each call reads again, so the count reaches 2 and then 3.
    EXPECT_EQ(cache.text(), "");
    EXPECT_EQ(cache.text(), "");
    EXPECT_EQ(reads, 2);
    path = plat::GetModuleFileNameW();   // the record is there now
    EXPECT_EQ(cache.text(), "Ver.:1.0.1.121");
    EXPECT_EQ(reads, 3);
}
