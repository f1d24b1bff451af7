#pragma once

#include <filesystem>

namespace zv {

// The directory of the executable's real path, with a trailing separator.
std::filesystem::path ProgramDir();

}  // namespace zv
