#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/messenger/ReceivedLogTest.h"

// The received log's file operations and local time on POSIX systems.
namespace zv::messenger {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::WriteBytes;

TEST(LogTime, WritesLocalTimeWithItsOffset) {
    const char* saved = getenv("TZ");
    const std::string savedZone = saved == nullptr ? "" : saved;
    const struct {
        const char* zone;
        std::chrono::seconds since;
        const char* text;
    } cases[] = {
        {"UTC0", std::chrono::seconds(0), "1970-01-01T00:00:00+00:00"},
        {"<+03>-3", std::chrono::seconds(1777616102), "2026-05-01T09:15:02+03:00"},
        {"<-0930>9:30", std::chrono::seconds(1777714199), "2026-05-01T23:59:59-09:30"},
        {"<+0545>-5:45", std::chrono::seconds(86399), "1970-01-02T05:44:59+05:45"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        setenv("TZ", c.zone, 1);
        tzset();
        EXPECT_EQ(LogTime(std::chrono::system_clock::time_point(c.since)), c.text);
    }
    if (saved == nullptr) {
        unsetenv("TZ");
    } else {
        setenv("TZ", savedZone.c_str(), 1);
    }
    tzset();
}

// The log and the folders made for it are the user's alone, whatever the umask, and so is
// the new log begun when the old one is put aside.
TEST_F(ReceivedLogTest, TheLogAndItsFoldersArePrivate) {
    path_ = folder_ / "share" / "zavorora" / "received.log";
    const mode_t mask = umask(022);
    ReceivedLog log(path_, 200);
    for (const LogEntry& entry : kGoldenEntries) log.Append(entry);
    umask(mask);
    ASSERT_TRUE(fs::exists(PreviousLogPath(path_)));
    EXPECT_EQ(fs::status(path_).permissions(), fs::perms(0600));
    EXPECT_EQ(fs::status(folder_ / "share").permissions(), fs::perms(0700));
    EXPECT_EQ(fs::status(path_.parent_path()).permissions(), fs::perms(0700));
}

TEST_F(ReceivedLogTest, RefusesWhatIsNoFileAndLeavesItAsItWas) {
    fs::create_directory(folder_ / "folder.log");
    WriteBytes(folder_ / "file", "not a folder");
    const struct {
        const char* name;
        fs::path path;
        int error;
    } cases[] = {
        {"folder in the log's place", folder_ / "folder.log", EISDIR},
        {"file in a folder's place", folder_ / "file" / "received.log", ENOTDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ReceivedLog(c.path).Append(kGoldenEntries[0]);
            ADD_FAILURE() << "stored";
        } catch (const LogError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.path.parent_path().string()), std::string::npos) << what;
            EXPECT_NE(what.find(std::strerror(c.error)), std::string::npos) << what;
        }
    }
    EXPECT_TRUE(fs::is_empty(folder_ / "folder.log"));
    EXPECT_EQ(ReadBytes(folder_ / "file"), "not a folder");
}

}  // namespace
}  // namespace zv::messenger
