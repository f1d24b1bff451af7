#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include "core/Text.h"
#include "platform/Commands.h"
#include "tests/platform/Win32Folder.h"

namespace zv {
namespace {

using ProgramDirWin32 = test::Win32Folder;

// The fake net.exe writes its own ProgramDir, started from folders of every length.
TEST_F(ProgramDirWin32, IsTheExecutablesFolderWithATrailingSeparator) {
    for (const int depth : {0, 20}) {
        SCOPED_TRACE(depth);
        std::filesystem::path dir = folder_;
        for (int i = 0; i < depth; ++i) dir /= L"папка";
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file(FAKE_NET, dir / "net.exe");
        SetEnvironmentVariableW(L"ZV_FAKE_NET_PROGRAM_DIR", L"1");
        MakeSystemCommandRunner(dir)->Start({"net"}, folder_ / "dir.txt")->Wait({});
        SetEnvironmentVariableW(L"ZV_FAKE_NET_PROGRAM_DIR", nullptr);
        EXPECT_EQ(test::ReadBytes(folder_ / "dir.txt"), Cp1251ToUtf8(PathText(dir / "")));
    }
}

}  // namespace
}  // namespace zv
