#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/messenger/ReceivedLogTest.h"
#include "tools/ipmsg/Win32Text.h"

// The received log's file operations and local time on Windows.
namespace zv::messenger {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using test::ReadBytes;
using test::WriteBytes;

// ctest runs this with TZ=America/St_Johns, which Wine turns into Newfoundland's time zone:
// half an hour off the hour, with daylight saving time in summer. Windows takes its zone
// from its settings instead.
TEST(Win32LogTime, WritesLocalTimeWithTheOffsetOfThatDate) {
    TIME_ZONE_INFORMATION zone{};
    GetTimeZoneInformation(&zone);
    if (zone.Bias != 210) GTEST_SKIP() << "the time zone is not Newfoundland's";
    const struct {
        std::chrono::system_clock::duration since;
        const char* text;
    } cases[] = {
        {seconds(0), "1969-12-31T20:30:00-03:30"},
        {seconds(1767268800), "2026-01-01T08:30:00-03:30"},
        {seconds(1782907200) + milliseconds(999), "2026-07-01T09:30:00-02:30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LogTime(std::chrono::system_clock::time_point(c.since)), c.text);
    }
}

// Each refusal names the file in UTF-8, whatever the system's code page, with the system's
// reason, and leaves what was there as it was.
TEST_F(ReceivedLogTest, RefusesWhatItCannotWriteAndLeavesItAsItWas) {
    const fs::path folder = folder_ / L"журнал";
    fs::create_directories(folder / "folder.log");
    WriteBytes(folder / "file", "not a folder");
    WriteBytes(folder / "read-only.log", EntryText(kGoldenEntries[0]));
    SetFileAttributesW((folder / "read-only.log").c_str(), FILE_ATTRIBUTE_READONLY);
    WriteBytes(folder / "full.log", EntryText(kGoldenEntries[0]));
    WriteBytes(folder / "full.log.3", EntryText(kGoldenEntries[1]));
    WriteBytes(folder / "full.log.4", EntryText(kGoldenEntries[2]));
    SetFileAttributesW((folder / "full.log.4").c_str(), FILE_ATTRIBUTE_READONLY);
    const struct {
        const char* name;
        fs::path path;
        fs::path named;
        DWORD error;
    } cases[] = {
        {"a folder in the log's place", folder / "folder.log", folder / "folder.log",
         ERROR_ACCESS_DENIED},
        {"a file in a folder's place", folder / "file" / "received.log",
         folder / "file" / "received.log", ERROR_PATH_NOT_FOUND},
        {"a read-only log", folder / "read-only.log", folder / "read-only.log",
         ERROR_ACCESS_DENIED},
        {"a read-only oldest log", folder / "full.log", folder / "full.log.4", ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ReceivedLog(c.path, 100).Append(kGoldenEntries[2]);
            ADD_FAILURE() << "stored";
        } catch (const LogError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("\"" + ipmsg::Utf8(c.named.native()) + "\": "), std::string::npos)
                << what;
            EXPECT_NE(what.find(ipmsg::Reason(c.error)), std::string::npos) << what;
        }
    }
    EXPECT_TRUE(fs::is_empty(folder / "folder.log"));
    EXPECT_EQ(ReadBytes(folder / "file"), "not a folder");
    EXPECT_EQ(ReadBytes(folder / "read-only.log"), EntryText(kGoldenEntries[0]));
    EXPECT_EQ(ReadBytes(folder / "full.log"), EntryText(kGoldenEntries[0]));
    EXPECT_FALSE(fs::exists(folder / "full.log.1"));
    EXPECT_EQ(ReadBytes(folder / "full.log.3"), EntryText(kGoldenEntries[1]));
    EXPECT_EQ(ReadBytes(folder / "full.log.4"), EntryText(kGoldenEntries[2]));
    for (const char* name : {"read-only.log", "full.log.4"})
        SetFileAttributesW((folder / name).c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace zv::messenger
