#include <gtest/gtest.h>

#include <cstdlib>

#include "Process.h"
#include "platform/InstanceGuardQt.h"

namespace {

// Under the offscreen platform no other program's windows can be listed, so the guard is
// a lock in the user's runtime directory.
class LockGuard : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1); }
    void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }

    zvtest::TempDir runtime_;
};

TEST_F(LockGuard, TheFirstCopyRunsAndASecondDoesNot) {
    auto first = zv::MakeInstanceGuard("Zavorora  ver 1.0");
    EXPECT_FALSE(first->AnotherCopyRuns());
    EXPECT_FALSE(first->AnotherCopyRuns());  // asking again does not find itself
    EXPECT_TRUE(zv::MakeInstanceGuard("Zavorora  ver 1.0")->AnotherCopyRuns());
}

TEST_F(LockGuard, IsHeldForTheLifeOfTheProcess) {
    EXPECT_FALSE(zv::MakeInstanceGuard("held title")->AnotherCopyRuns());
    EXPECT_TRUE(zv::MakeInstanceGuard("held title")->AnotherCopyRuns());
}

TEST_F(LockGuard, TitlesAreKeptApart) {
    EXPECT_FALSE(zv::MakeInstanceGuard("Zavorora ver/1.0")->AnotherCopyRuns());
    EXPECT_FALSE(zv::MakeInstanceGuard("zavorora ver/1.0")->AnotherCopyRuns());
    EXPECT_FALSE(zv::MakeInstanceGuard("Zavorora ver_1.0")->AnotherCopyRuns());
    EXPECT_FALSE(zv::MakeInstanceGuard("Заворора")->AnotherCopyRuns());
    EXPECT_FALSE(zv::MakeInstanceGuard("Заворору")->AnotherCopyRuns());
    // One lock file each, all directly in the runtime directory.
    const auto files = std::distance(std::filesystem::directory_iterator(runtime_.Path()),
                                     std::filesystem::directory_iterator());
    EXPECT_EQ(files, 5);
}

TEST_F(LockGuard, IsSeenByOtherProcesses) {
    EXPECT_FALSE(zv::MakeInstanceGuard("Zavorora  ver 1.0")->AnotherCopyRuns());
    const std::filesystem::directory_iterator files(runtime_.Path());
    ASSERT_NE(files, std::filesystem::directory_iterator());
    // flock(1) fails with 1 when the lock is taken.
    EXPECT_EQ(
        zvtest::Run({"flock", "--nonblock", "--exclusive", files->path().string(), "true"}).status,
        1);
}

}  // namespace
