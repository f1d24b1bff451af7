#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/core/TestFolder.h"
#include "tools/messenger/ReceivedLog.h"

// The received log on a full or read-only disk.
namespace zv::messenger {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;

const LogEntry kFirst = {
    "2026-05-01T09:15:02+03:00", "buh-pc", "Бухгалтерия", "ivanova", "192.168.1.20",
    "Добрый день!\nОтчёт готов."};
const LogEntry kSecond = {"2026-05-01T09:16:40+03:00", "laptop", "", "root", "10.0.0.7", ""};
const LogEntry kThird = {
    "2026-05-01T23:59:59-09:30", "srv-1", "Журнал", "admin", "10.1.2.3", "столбцы:\tа\tб"};

// The test folder on a small file system of its own, mounted in a mount namespace of
// this process only, so nothing is left mounted on the machine. Needs root.
class SmallDiskTest : public test::TestFolder {
protected:
    void SetUp() override {
        TestFolder::SetUp();
        static const bool ownMounts =
            unshare(CLONE_NEWNS) == 0 &&
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        ASSERT_TRUE(ownMounts) << "a mount namespace needs root: " << std::strerror(errno);
        ASSERT_EQ(mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=64k,mode=0700"), 0)
            << std::strerror(errno);
        path_ = folder_ / "received.log";
    }

    void TearDown() override {
        umount2(folder_.c_str(), MNT_DETACH);
        TestFolder::TearDown();
    }

    void MakeReadOnly() {
        ASSERT_EQ(mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
    }

    // Takes every free block of the file system, leaving the log's own last block.
    void FillDisk() {
        std::ofstream filler(folder_ / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
            filler.flush();
    }

    std::vector<LogEntry> Stored() const { return ParseLog(ReadBytes(path_)); }

    // The log's bytes after an Append that must fail with `error`.
    std::string FailedAppend(std::uintmax_t limit, const LogEntry& entry, int error) {
        try {
            ReceivedLog(path_, limit).Append(entry);
            ADD_FAILURE() << "stored";
        } catch (const LogError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(path_.string()), std::string::npos) << what;
            EXPECT_NE(what.find(std::strerror(error)), std::string::npos) << what;
        }
        return ReadBytes(path_);
    }

    fs::path path_;
};

TEST_F(SmallDiskTest, AReadOnlyDiskRefusesAnEntry) {
    ReceivedLog(path_).Append(kFirst);
    ReceivedLog(path_).Append(kSecond);
    const std::string before = ReadBytes(path_);
    MakeReadOnly();
    EXPECT_EQ(FailedAppend(ReceivedLog::kLimit, kThird, EROFS), before);
}

// Putting the log aside on a read-only disk moves none of the logs kept before it.
TEST_F(SmallDiskTest, AReadOnlyDiskRefusesToPutTheLogsAside) {
    const std::uintmax_t limit = 100;
    ReceivedLog(path_, limit, 3).Append(kFirst);
    ReceivedLog(path_, limit, 3).Append(kSecond);
    ReceivedLog(path_, limit, 3).Append(kThird);
    const auto files = [this] {
        std::vector<std::string> bytes{ReadBytes(path_)};
        for (std::size_t n = 1; n <= 3; ++n)
            bytes.push_back(
                fs::exists(PreviousLogPath(path_, n)) ? ReadBytes(PreviousLogPath(path_, n)) : "");
        return bytes;
    };
    const std::vector<std::string> before = files();
    ASSERT_NE(before[2], "");
    MakeReadOnly();
    try {
        ReceivedLog(path_, limit, 3).Append(kFirst);
        ADD_FAILURE() << "stored";
    } catch (const LogError& e) {
        EXPECT_NE(std::string(e.what()).find(std::strerror(EROFS)), std::string::npos) << e.what();
    }
    EXPECT_EQ(files(), before);
}

TEST_F(SmallDiskTest, AFullDiskRefusesAnEntryCutShortAndInANewLog) {
    ReceivedLog(path_).Append(kFirst);
    const std::string before = ReadBytes(path_);
    FillDisk();
    // The entry starts in the log's last block and runs out of room.
    LogEntry large = kSecond;
    large.text = std::string(10000, 'y');
    EXPECT_EQ(FailedAppend(ReceivedLog::kLimit, large, ENOSPC), before);
    // Past the limit the log is put aside; the new one finds no room either, and what was
    // stored stays where it was put.
    EXPECT_EQ(FailedAppend(before.size() + 1, large, ENOSPC), "");
    EXPECT_EQ(ReadBytes(PreviousLogPath(path_)), before);

    fs::remove(folder_ / "filler");
    ReceivedLog(path_).Append(large);
    EXPECT_EQ(Stored(), (std::vector<LogEntry>{large}));
}

}  // namespace
}  // namespace zv::messenger
