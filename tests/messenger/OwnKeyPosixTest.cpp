#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/messenger/OwnKeyTest.h"
#include "tools/messenger/ReceivedLog.h"

// The key's file on POSIX systems: the user's alone, or refused.
namespace zv::messenger {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;

TEST(OwnKeyPath, IsInTheUsersDataFolder) {
    EXPECT_EQ(OwnKeyPath(ReceivedLogPath("/data", "/home/u")), "/data/zavorora/private-key");
    EXPECT_EQ(OwnKeyPath(ReceivedLogPath(nullptr, "/home/u")),
              "/home/u/.local/share/zavorora/private-key");
}

// Whatever the umask, the file and the folders made for it are private from the start.
TEST_F(OwnKeyTest, TheFileAndItsFoldersArePrivate) {
    const fs::path path = folder_ / "share" / "zavorora" / "private-key";
    const mode_t mask = umask(0);
    LoadOrCreateOwnKey(path);
    umask(mask);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0600));
    EXPECT_EQ(fs::status(folder_ / "share").permissions(), fs::perms(0700));
    EXPECT_EQ(fs::status(path.parent_path()).permissions(), fs::perms(0700));
}

// A key others could read is no longer secret, and one others could change is no longer
// ours: both are refused, their mode left as it was.
TEST_F(OwnKeyTest, RefusesAFileOthersMayReadOrChange) {
    const fs::path path = folder_ / "private-key";
    LoadOrCreateOwnKey(path);
    for (const unsigned mode : {0640u, 0604u, 0620u, 0602u, 0660u, 0644u}) {
        SCOPED_TRACE(mode);
        fs::permissions(path, fs::perms(mode));
        ExpectRefused(path, "other users may read or change it");
        EXPECT_EQ(fs::status(path).permissions(), fs::perms(mode));
    }
    fs::permissions(path, fs::perms(0400));
    EXPECT_NO_THROW(LoadOrCreateOwnKey(path));
}

TEST_F(OwnKeyTest, RefusesAFileOfAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
    const fs::path path = folder_ / "private-key";
    LoadOrCreateOwnKey(path);
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    ExpectRefused(path, "it belongs to another user");
}

// A link could lead to a file someone else controls, or make the key where they choose.
TEST_F(OwnKeyTest, RefusesALinkWhereverItLeads) {
    const fs::path key = folder_ / "elsewhere";
    LoadOrCreateOwnKey(key);
    const std::string stored = ReadBytes(key);
    const struct {
        const char* name;
        fs::path target;
    } cases[] = {
        {"to a key", key},
        {"to nothing", folder_ / "missing"},
    };
    const fs::path path = folder_ / "private-key";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_symlink(c.target, path);
        ExpectRefused(path, "it is a symbolic link");
        EXPECT_EQ(fs::read_symlink(path), c.target);
        fs::remove(path);
    }
    EXPECT_FALSE(fs::exists(folder_ / "missing"));
    EXPECT_EQ(ReadBytes(key), stored);
}

}  // namespace
}  // namespace zv::messenger
