#include "tools/messenger/OwnKey.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/messenger/OwnKeyTest.h"

namespace zv::messenger {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;

TEST(OwnKeyPath, IsBesideTheReceivedLog) {
    EXPECT_EQ(OwnKeyPath(fs::path("data") / "zavorora" / "received.log"),
              fs::path("data") / "zavorora" / "private-key");
}

// The second start, and every one after, finds the key the first made, its file untouched
// and nothing left beside it.
TEST_F(OwnKeyTest, TheFirstCallMakesTheKeyAndLaterCallsLoadIt) {
    const fs::path path = folder_ / "data" / "zavorora" / "private-key";
    const ipmsg::RsaKeyPair made = LoadOrCreateOwnKey(path);
    const std::string stored = ReadBytes(path);
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(test::Names(path.parent_path()), std::vector<std::string>{"private-key"});
    for (int start = 0; start < 2; ++start) {
        const ipmsg::RsaKeyPair loaded = LoadOrCreateOwnKey(path);
        EXPECT_EQ(loaded.Public().Modulus(), made.Public().Modulus());
        EXPECT_EQ(loaded.Public(), made.Public());
        // The private half too: what one signs, the other's public key verifies.
        EXPECT_TRUE(made.Public().Verify("text", loaded.Sign("text", ipmsg::Hash::kSha256),
                                         ipmsg::Hash::kSha256));
    }
    EXPECT_EQ(ReadBytes(path), stored);
    EXPECT_EQ(test::Names(path.parent_path()), std::vector<std::string>{"private-key"});
}

// `net keys` alone shows the key the service made, and makes none of its own.
TEST_F(OwnKeyTest, LoadingAloneNeverMakesAKey) {
    const fs::path path = folder_ / "data" / "zavorora" / "private-key";
    EXPECT_FALSE(LoadOwnKey(path).has_value());
    EXPECT_TRUE(fs::is_empty(folder_));
    const ipmsg::RsaKeyPair made = LoadOrCreateOwnKey(path);
    const auto loaded = LoadOwnKey(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Public(), made.Public());
}

// Should another start make the key meanwhile, that key stays and is the one loaded.
TEST_F(OwnKeyTest, MakingTheFileNeverReplacesOne) {
    const fs::path path = folder_ / "private-key";
    WritePrivate(path, "theirs");
    EXPECT_FALSE(key_file::Create(path, "ours"));
    EXPECT_EQ(ReadBytes(path), "theirs");
    EXPECT_EQ(test::Names(folder_), std::vector<std::string>{"private-key"});
}

TEST_F(OwnKeyTest, EachFileHoldsAKeyOfItsOwn) {
    EXPECT_NE(LoadOrCreateOwnKey(folder_ / "a").Public(),
              LoadOrCreateOwnKey(folder_ / "b").Public());
}

// Whatever is wrong with the file, no new key takes its place.
TEST_F(OwnKeyTest, RefusesADamagedFileAndLeavesItAsItWas) {
    LoadOrCreateOwnKey(folder_ / "whole");
    const std::string whole = ReadBytes(folder_ / "whole");
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"garbage", "not a key at all\n"},
        {"cut in half", whole.substr(0, whole.size() / 2)},
        {"cut by one byte", whole.substr(0, whole.size() - 1)},
    };
    const fs::path path = folder_ / "damaged" / "private-key";
    fs::create_directory(path.parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WritePrivate(path, c.bytes);
        ExpectRefused(path, "left as it is");
    }
}

TEST_F(OwnKeyTest, RefusesAFolderInTheFilesPlace) {
    const fs::path path = folder_ / "private-key";
    fs::create_directory(path);
    ExpectRefused(path, "key file");
    EXPECT_TRUE(fs::is_empty(path));
}

}  // namespace
}  // namespace zv::messenger
