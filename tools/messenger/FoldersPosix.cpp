#include <sys/stat.h>

#include <cerrno>

#include "tools/messenger/Folders.h"

namespace zv::messenger {

std::error_code MakeFolders(const std::filesystem::path& folder, std::filesystem::path& failed) {
    struct stat status {};
    if (folder.empty() || stat(folder.c_str(), &status) == 0) return {};
    if (const std::error_code error = MakeFolders(folder.parent_path(), failed)) return error;
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        failed = folder;
        return {errno, std::generic_category()};
    }
    return {};
}

}  // namespace zv::messenger
