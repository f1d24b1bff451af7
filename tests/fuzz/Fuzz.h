#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// What the libFuzzer targets share.
namespace zv::fuzz {

// Stops the run when a property does not hold, so that libFuzzer keeps the input.
inline void Require(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "Property failed: %s\n", property);
    std::abort();
}

// A folder of this process's own for targets that go through files: in memory under
// /dev/shm when there is one, since every run writes. Removed when the process ends.
inline const std::filesystem::path& Scratch() {
    namespace fs = std::filesystem;
    struct Folder {
        fs::path path;
        Folder() {
            const fs::path base =
                fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path();
            path = base / ("zavorora-fuzz-" + std::to_string(getpid()));
            fs::create_directories(path);
        }
        ~Folder() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return folder.path;
}

}  // namespace zv::fuzz
