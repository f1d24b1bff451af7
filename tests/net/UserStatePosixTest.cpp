#include "tools/ipmsg/UserState.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tools/ipmsg/Error.h"

// The user's folder on POSIX systems, private to the user.
namespace zv::ipmsg {
namespace {

namespace fs = std::filesystem;

// A fresh folder standing in for $XDG_RUNTIME_DIR, which is restored afterwards.
class RuntimeFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zavorora-net-test.XXXXXX").native();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        runtime_ = pattern;
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }

    void TearDown() override {
        if (old_.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
        fs::remove_all(runtime_);
    }

    fs::path runtime_;
    std::string old_;
};

TEST_F(RuntimeFolder, UserFolderIsMadePrivate) {
    fs::path folder = UserFolder();
    EXPECT_EQ(folder, runtime_ / "zavorora-net");
    struct stat info {};
    ASSERT_EQ(lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(UserFolder(), folder);  // found again as it is
}

TEST_F(RuntimeFolder, UserFolderOthersCouldReachIsRefused) {
    struct Case {
        const char* name;
        void (*make)(const fs::path& folder);
    };
    const Case kCases[] = {
        {"readable by the group", [](const fs::path& f) { mkdir(f.c_str(), 0750); }},
        {"writable by all", [](const fs::path& f) { mkdir(f.c_str(), 0777); }},
        {"a link to a private folder",
         [](const fs::path& f) {
             fs::create_directory(f.string() + "-real");
             fs::permissions(f.string() + "-real", fs::perms::owner_all);
             fs::create_directory_symlink(f.string() + "-real", f);
         }},
        {"a file", [](const fs::path& f) { fclose(fopen(f.c_str(), "w")); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::path folder = runtime_ / "zavorora-net";
        fs::remove_all(folder);
        fs::remove_all(folder.string() + "-real");
        mode_t mask = umask(0);
        c.make(folder);
        umask(mask);
        EXPECT_THROW(UserFolder(), Error);
    }
}

}  // namespace
}  // namespace zv::ipmsg
