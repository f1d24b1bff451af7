// Every save of the program's files put through the faults a disk gives: full, filling up,
// out of inodes, remounted read-only, without write permission, and a process killed in
// the middle. Each runs on a small tmpfs of its own, in a mount namespace of its own, so
// that no mount outlives the test however it ends. Root only.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/History.h"
#include "core/Settings.h"
#include "core/Text.h"
#include "tests/HistoryLines.h"
#include "tests/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// About 600 KB before a save and 700 KB after it, so that a disk of 1 MiB cannot hold both.
std::vector<std::string> Records(int count) {
    std::vector<std::string> records;
    for (int i = 0; i < count; ++i)
        records.push_back(zv::HistoryRecord(
            "01.02.2024_10:00:00", "PC" + std::to_string(i % 7),
            "message " + std::to_string(i) + std::string(80, 'x') + "\r\nsecond line"));
    return records;
}

// A settings file whose other section, written by hand, makes it about 600 KB.
std::string Settings(bool toAll) {
    std::string text =
        "[Option]\r\nToAll=" + std::string(toAll ? "1" : "0") + "\r\nSaveHistory=1\r\n[Notes]\r\n";
    for (int i = 0; i < 6000; ++i)
        text += "Note" + std::to_string(i) + '=' + std::string(90, 'n') + "\r\n";
    return text;
}

// One of the program's files: its bytes before a save (false) and after it (true), the
// save itself, and how a failed save is reported.
struct Target {
    const char* name;
    const char* fileName;
    std::string (*bytes)(bool saved);
    void (*save)(const fs::path& path, bool saved);
    std::string (*error)(const fs::path& path, int reason);
};

void PrintTo(const Target& target, std::ostream* os) {
    *os << target.name;
}

std::string Joined(const std::vector<std::string>& records) {
    std::string text;
    for (const std::string& record : records) text += record + "\r\n";
    return text;
}

const Target kHistory{
    "History", "History.txt", [](bool saved) { return Joined(Records(saved ? 5600 : 4800)); },
    [](const fs::path& path, bool saved) {
        zv::SaveHistory(path, zv::test::Buffer(Records(saved ? 5600 : 4800)));
    },
    [](const fs::path& path, int reason) {
        return "Cannot create file \"" + zv::PathText(path) + "\". " + std::strerror(reason);
    }};

const Target kSettings{
    "Settings", "Zavorora.ini", [](bool saved) { return Settings(saved); },
    [](const fs::path& path, bool saved) {
        zv::WriteOptions(zv::IniFile(path), {.toAll = saved, .saveHistory = true});
    },
    [](const fs::path& path, int) { return "Unable to write to " + zv::PathText(path); }};

// A file's size, mode and a hash of its bytes: short to print, and changed by any change.
std::string Summary(const fs::path& path) {
    const std::string bytes = zv::test::ReadBytes(path);
    const auto mode = static_cast<unsigned>(fs::symlink_status(path).permissions());
    return std::to_string(bytes.size()) + " bytes, mode " + std::to_string(mode) + ", hash " +
           std::to_string(std::hash<std::string>{}(bytes));
}

// A tmpfs mounted on "disk" in a fresh folder.
class DiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(geteuid(), 0u) << "the fault tests mount file systems and take write "
                                    "permission from root itself: run them as root";
        // Mounts made from here on vanish with the process, even a killed one.
        ASSERT_EQ(unshare(CLONE_NEWNS), 0) << std::strerror(errno);
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0)
            << std::strerror(errno);
        std::string pattern = (fs::temp_directory_path() / "zavorora-faults.XXXXXX").native();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        disk_ = folder_ / "disk";
        fs::create_directory(disk_);
    }

    // Root removes what a test left read-only.
    void TearDown() override {
        if (mounted_) umount2(disk_.c_str(), MNT_DETACH);
        std::error_code ignored;
        if (!folder_.empty()) fs::remove_all(folder_, ignored);
    }

    void Mount(const std::string& options) {
        ASSERT_EQ(mount("tmpfs", disk_.c_str(), "tmpfs", 0, options.c_str()), 0)
            << std::strerror(errno);
        mounted_ = true;
    }

    // Every file on the disk by name, with its summary.
    std::map<std::string, std::string> Contents() const {
        std::map<std::string, std::string> contents;
        for (const auto& entry : fs::directory_iterator(disk_))
            contents[entry.path().filename()] = Summary(entry.path());
        return contents;
    }

    fs::path folder_;
    fs::path disk_;
    bool mounted_ = false;
};

// Writes `name` until the disk is full.
void FillDisk(const fs::path& disk, const char* name) {
    const int fd = open((disk / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::string chunk(4096, 'f');
    while (write(fd, chunk.data(), chunk.size()) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    close(fd);
}

std::size_t FreeBytes(const fs::path& disk) {
    struct statvfs status {};
    statvfs(disk.c_str(), &status);
    return status.f_bavail * status.f_frsize;
}

// A fault a save meets, made on a disk of 1 MiB that holds the old file, and the reason
// the save then reports.
struct Fault {
    const char* name;
    void (*arrange)(const fs::path& disk, const fs::path& file, std::size_t savedSize);
    int reason;
};

void PrintTo(const Fault& fault, std::ostream* os) {
    *os << fault.name;
}

const Fault kFaults[] = {
    {"FullDisk",
     [](const fs::path& disk, const fs::path&, std::size_t) { FillDisk(disk, "filler"); }, ENOSPC},
    {"DiskFillsDuringTheWrite",
     [](const fs::path& disk, const fs::path&, std::size_t savedSize) {
         // Room for half of what the save writes, so the disk fills in the middle.
         FillDisk(disk, "filler");
         const fs::path filler = disk / "filler";
         ASSERT_GT(fs::file_size(filler), savedSize / 2);
         fs::resize_file(filler, fs::file_size(filler) - savedSize / 2);
         ASSERT_GT(FreeBytes(disk), 0u);
         ASSERT_LT(FreeBytes(disk), savedSize);
     },
     ENOSPC},
    {"NoFreeInodes",
     [](const fs::path& disk, const fs::path&, std::size_t) {
         for (int i = 0;; ++i) {
             const int fd = open((disk / ("empty" + std::to_string(i))).c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL, 0644);
             if (fd < 0) {
                 ASSERT_EQ(errno, ENOSPC);
                 break;
             }
             close(fd);
         }
     },
     ENOSPC},
    {"ReadOnlyRemount",
     [](const fs::path& disk, const fs::path&, std::size_t) {
         ASSERT_EQ(mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
             << std::strerror(errno);
     },
     EROFS},
    {"FolderWithoutWritePermission",
     [](const fs::path& disk, const fs::path&, std::size_t) {
         fs::permissions(disk, fs::perms(0555));
     },
     EACCES},
    {"FileWithoutWritePermission",
     [](const fs::path&, const fs::path& file, std::size_t) {
         fs::permissions(file, fs::perms(0444));
     },
     EACCES},
};

class FaultTest : public DiskTest, public ::testing::WithParamInterface<std::tuple<Target, Fault>> {
protected:
    // Takes the fault away: a writable disk with room for the old file and the new one,
    // and only the file on it.
    void Recover(const fs::path& file) {
        ASSERT_EQ(mount(nullptr, disk_.c_str(), nullptr, MS_REMOUNT, "size=4m,nr_inodes=64"), 0)
            << std::strerror(errno);
        fs::permissions(disk_, fs::perms(0755));
        fs::permissions(file, fs::perms(0644));
        for (const auto& entry : fs::directory_iterator(disk_))
            if (entry.path() != file) fs::remove(entry.path());
    }
};

TEST_P(FaultTest, FailedSaveReportsTheReasonAndChangesNothing) {
    const auto& [target, fault] = GetParam();
    ASSERT_NO_FATAL_FAILURE(Mount("size=1m,nr_inodes=64,mode=0755"));
    const fs::path file = disk_ / target.fileName;
    const std::string old = target.bytes(false);
    const std::string saved = target.bytes(true);
    zv::test::WriteBytes(file, old);
    fs::permissions(file, fs::perms(0644));
    ASSERT_NO_FATAL_FAILURE(fault.arrange(disk_, file, saved.size()));
    const auto before = Contents();

    std::string error = "no error";
    try {
        target.save(file, true);
    } catch (const zv::Error& e) {
        error = e.what();
    }

    EXPECT_EQ(error, target.error(file, fault.reason));
    EXPECT_EQ(Contents(), before) << "the disk holds exactly what it held before the save";
    EXPECT_TRUE(zv::test::ReadBytes(file) == old) << "the old file is intact";

    ASSERT_NO_FATAL_FAILURE(Recover(file));
    target.save(file, true);
    EXPECT_TRUE(zv::test::ReadBytes(file) == saved) << "the next save is complete";
    EXPECT_EQ(Contents().size(), 1u) << "only the file is left";
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultTest,
                         ::testing::Combine(::testing::Values(kHistory, kSettings),
                                            ::testing::ValuesIn(kFaults)),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) +
                                    std::get<1>(row.param).name;
                         });

class TargetTest : public DiskTest, public ::testing::WithParamInterface<Target> {};

// Waits until the next file is created in the folder `watch` watches, having passed over
// those created before. False when none comes.
bool AwaitCreation(int watch) {
    alignas(inotify_event) char events[4096];
    while (read(watch, events, sizeof events) > 0) {
    }
    pollfd ready{watch, POLLIN, 0};
    return poll(&ready, 1, 10'000) == 1 && read(watch, events, sizeof events) > 0;
}

// A child saves the file over and over, alternating the old and the new bytes, until it is
// killed at a random moment; every other time the moment is counted from the creation of a
// temporary file, so that many kills come in the middle of writing one. Each time the file
// must be one of the two, complete, and the next save must leave no temporary file behind.
TEST_P(TargetTest, KilledSaveLeavesTheOldOrTheNewFileAndTheNextSaveNoTemporaryFile) {
    const Target& target = GetParam();
    ASSERT_NO_FATAL_FAILURE(Mount("size=16m,mode=0755"));
    const fs::path file = disk_ / target.fileName;
    const std::string versions[] = {target.bytes(false), target.bytes(true)};
    zv::test::WriteBytes(file, versions[0]);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(inotify_add_watch(watch, disk_.c_str(), IN_CREATE), 0) << std::strerror(errno);
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> anyTime(0, 20'000);  // microseconds
    std::uniform_int_distribution<int> afterCreation(0, 1'000);

    int killedWithTemporary = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int started[2];
        ASSERT_EQ(pipe(started), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(started[0]);
            try {
                for (int i = 1;; ++i) {
                    target.save(file, i % 2 == 1);
                    if (i == 1 && write(started[1], "s", 1) != 1) _exit(2);
                }
            } catch (...) {
                _exit(1);
            }
        }
        close(started[1]);
        char byte = 0;
        bool saving = read(started[0], &byte, 1) == 1;
        close(started[0]);
        if (saving && round % 2 == 1) saving = AwaitCreation(watch);
        const int delay = round % 2 == 1 ? afterCreation(random) : anyTime(random);
        if (saving) std::this_thread::sleep_for(std::chrono::microseconds(delay));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(saving && WIFSIGNALED(status)) << "the child's saves failed";

        const std::string bytes = zv::test::ReadBytes(file);
        EXPECT_TRUE(bytes == versions[0] || bytes == versions[1])
            << "a file of " << bytes.size() << " bytes is neither the old nor the new one";
        const std::size_t left = Contents().size() - 1;
        EXPECT_LE(left, 1u) << "a killed save leaves at most one temporary file";
        killedWithTemporary += left == 1 ? 1 : 0;

        target.save(file, round % 2 == 0);
        EXPECT_EQ(Contents().size(), 1u) << "the next save removed the temporary file";
    }
    close(watch);
    EXPECT_GT(killedWithTemporary, 0) << "no kill came while a temporary file was there";
}

// The file a link names lies on another file system: replacing it must happen in its own
// folder, since a file cannot be renamed across file systems.
TEST_P(TargetTest, SaveThroughALinkToAnotherFileSystemReplacesTheFileItNames) {
    const Target& target = GetParam();
    ASSERT_NO_FATAL_FAILURE(Mount("size=16m,mode=0755"));
    const fs::path link = folder_ / target.fileName;
    const fs::path file = disk_ / target.fileName;
    zv::test::WriteBytes(file, target.bytes(false));
    fs::create_symlink(file, link);

    target.save(link, true);

    EXPECT_TRUE(zv::test::ReadBytes(file) == target.bytes(true));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), file);
    EXPECT_EQ(Contents().size(), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, TargetTest, ::testing::Values(kHistory, kSettings),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
