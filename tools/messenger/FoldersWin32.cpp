#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "tools/messenger/Folders.h"

namespace zv::messenger {

std::error_code MakeFolders(const std::filesystem::path& folder, std::filesystem::path& failed) {
    if (folder.empty() || folder == folder.root_path() ||
        GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return {};
    }
    if (const std::error_code error = MakeFolders(folder.parent_path(), failed)) return error;
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        failed = folder;
        return {static_cast<int>(GetLastError()), std::system_category()};
    }
    return {};
}

bool ReadOnly(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

}  // namespace zv::messenger
