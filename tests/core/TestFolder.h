#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "tests/TestFiles.h"

namespace zv::test {

inline std::filesystem::path Golden(std::string_view name) {
    return std::filesystem::path(ZAVORORA_TEST_DATA) / name;
}

// A fresh folder for each test. Permissions a test took away from the folder or anything
// in it are given back before it is removed.
class TestFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "zavorora.XXXXXX").native();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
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

    std::filesystem::path folder_;
};

}  // namespace zv::test
