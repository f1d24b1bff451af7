#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/TestFiles.h"

namespace zv::test {

inline std::filesystem::path Golden(std::string_view name) {
    return std::filesystem::path(ZAVORORA_TEST_DATA) / name;
}

// The names in a folder, sorted.
inline std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh folder for each test. Permissions a test took away from the folder or anything
// in it are given back before it is removed.
class TestFolder : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        std::random_device random;
        do {
            folder_ = fs::temp_directory_path() / ("zavorora." + std::to_string(random()));
        } while (!fs::create_directory(folder_));
    }

    void TearDown() override {
        namespace fs = std::filesystem;
        std::error_code ignored;
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (auto entry = fs::recursive_directory_iterator(folder_, ignored);
             entry != fs::recursive_directory_iterator(); entry.increment(ignored))
            fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(folder_, ignored);
    }

    // Whether this system shows a folder made read-only as such; Wine never marks a folder
    // read-only, so what a read-only folder refuses cannot be seen there.
    bool FoldersShowReadOnly() const {
        namespace fs = std::filesystem;
        const fs::path probe = folder_ / "read-only probe";
        fs::create_directory(probe);
        fs::permissions(probe,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        const bool shown =
            (fs::status(probe).permissions() & fs::perms::owner_write) == fs::perms::none;
        fs::permissions(probe, fs::perms::owner_all, fs::perm_options::add);
        fs::remove(probe);
        return shown;
    }

    std::filesystem::path folder_;
};

}  // namespace zv::test
