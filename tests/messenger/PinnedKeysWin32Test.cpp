#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/messenger/PinnedKeysTest.h"
#include "tools/ipmsg/Win32Text.h"

// The file of pinned keys on Windows.
namespace zv::messenger {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;

// A refusal names the file in UTF-8, whatever the system's code page, with the system's
// reason, and leaves the old file whole and nothing beside it.
TEST_F(PinnedKeysTest, AFailedSaveLeavesTheOldFileWhole) {
    const fs::path folder = folder_ / L"ключи";
    const fs::path path = folder / "pinned-keys";
    PinnedKeys keys;
    keys.Pin({"admin", "pc"}, Key(1), kWhen);
    SavePinnedKeys(path, keys);
    const std::string old = ReadBytes(path);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
    keys.Pin({"ivanova", "pc"}, Key(2), kWhen);
    try {
        SavePinnedKeys(path, keys);
        ADD_FAILURE() << "saved";
    } catch (const LogError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("\"" + ipmsg::Utf8(path.native()) + "\": "), std::string::npos) << what;
        EXPECT_NE(what.find(ipmsg::Reason(ERROR_ACCESS_DENIED)), std::string::npos) << what;
    }
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(test::Names(folder), std::vector<std::string>{"pinned-keys"});
}

}  // namespace
}  // namespace zv::messenger
