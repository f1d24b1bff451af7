#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "tests/TestFiles.h"

namespace zv::test {

// A fresh folder for each test, whose name holds a space and Cyrillic letters, as a
// program's folder may.
class Win32Folder : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        do {
            folder_ = std::filesystem::temp_directory_path() /
                      (L"zavorora Пробная папка " + std::to_wstring(random()));
        } while (!std::filesystem::create_directory(folder_));
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::filesystem::path folder_;
};

}  // namespace zv::test
