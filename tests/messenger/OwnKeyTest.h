#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "tests/core/TestFolder.h"
#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/UserState.h"
#include "tools/messenger/OwnKey.h"

// What the key's tests on every system share: a fresh folder, and a check that a file is
// refused and left as it was.
namespace zv::messenger {

class OwnKeyTest : public zv::test::TestFolder {
protected:
    // `bytes` in a file at `path` that only the user may read and change.
    static void WritePrivate(const std::filesystem::path& path, std::string_view bytes) {
        namespace fs = std::filesystem;
        test::WriteBytes(path, bytes);
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    }

    // Whether LoadOrCreateOwnKey refuses `path` with an error that names it, leaving the
    // folder's names and the file's bytes as they were.
    void ExpectRefused(const std::filesystem::path& path, const std::string& reason) {
        namespace fs = std::filesystem;
        const auto names = test::Names(path.parent_path());
        const bool isFile = fs::is_regular_file(fs::symlink_status(path));
        const std::string bytes = isFile ? test::ReadBytes(path) : std::string();
        try {
            LoadOrCreateOwnKey(path);
            ADD_FAILURE() << "loaded";
        } catch (const ipmsg::Error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("\"" + ipmsg::PathUtf8(path) + "\""), std::string::npos) << what;
            EXPECT_NE(what.find(reason), std::string::npos) << what;
        }
        EXPECT_EQ(test::Names(path.parent_path()), names);
        if (isFile) {
            EXPECT_EQ(test::ReadBytes(path), bytes);
        }
    }
};

}  // namespace zv::messenger
