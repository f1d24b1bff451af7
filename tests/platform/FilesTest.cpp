#include <gtest/gtest.h>

#include "platform/Files.h"

namespace {

// Reached through a link the executable is still found where it really is: the end-to-end
// tests start the program that way.
TEST(ProgramDir, IsTheRealFolderOfTheExecutableWithATrailingSeparator) {
    const auto dir = zv::ProgramDir();
    EXPECT_EQ(dir.string().back(), '/');
    EXPECT_EQ(dir, std::filesystem::canonical("/proc/self/exe").parent_path() / "");
}

}  // namespace
