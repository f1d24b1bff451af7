#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <string>

#include "tests/messenger/PinnedKeysTest.h"
#include "tools/messenger/ReceivedLog.h"

// The file of pinned keys on POSIX systems.
namespace zv::messenger {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;

TEST_F(PinnedKeysTest, TheFileAndItsFoldersArePrivate) {
    const fs::path path = folder_ / "share" / "zavorora" / "pinned-keys";
    const mode_t mask = umask(0);
    PinnedKeys keys;
    keys.Pin({"admin", "pc"}, Key(1), kWhen);
    SavePinnedKeys(path, keys);
    SavePinnedKeys(path, keys);
    umask(mask);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0600));
    EXPECT_EQ(fs::status(folder_ / "share").permissions(), fs::perms(0700));
    EXPECT_EQ(fs::status(path.parent_path()).permissions(), fs::perms(0700));
}

// A write cut short, by a full disk for one, leaves the old file whole and no temporary
// file beside it. A limit on the size of files fails the write even for root.
TEST_F(PinnedKeysTest, AFailedSaveLeavesTheOldFileWhole) {
    const fs::path path = folder_ / "pinned-keys";
    PinnedKeys keys;
    keys.Pin({"admin", "pc"}, Key(1), kWhen);
    SavePinnedKeys(path, keys);
    const std::string old = ReadBytes(path);
    for (int n = 0; n < 10; ++n) keys.Pin({"user" + std::to_string(n), "pc"}, Key(2), kWhen);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = old.size() * 2;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(SavePinnedKeys(path, keys), LogError);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, handler);

    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(test::Names(folder_), std::vector<std::string>{"pinned-keys"});
}

// Whatever stands in the file's place: a FIFO would block a plain open.
TEST_F(PinnedKeysTest, RefusesWhatIsNoFileWithoutWaiting) {
    const fs::path path = folder_ / "pinned-keys";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    try {
        LoadPinnedKeys(path);
        ADD_FAILURE() << "read";
    } catch (const LogError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(path.string()), std::string::npos) << what;
    }
}

}  // namespace
}  // namespace zv::messenger
