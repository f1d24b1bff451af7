/*
 * Makes the user's folders, tests the read-only attribute and creates uniquely named temporary
 * files, through Win32 calls.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "tools/messenger/Folders.h"

namespace zv::messenger {

std::error_code MakeFolders(const std::filesystem::path& folder, std::filesystem::path& failed) {
    // Recursion stops at an empty path, at a root such as a drive (whose parent is itself), or at
    // any path that already has attributes.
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

HANDLE CreateTemporary(const std::filesystem::path& path, std::filesystem::path& temporary) {
    // Names run `path`.tmp<process id>-<attempt>; the process id keeps the names of different
    // processes apart.
    const std::wstring prefix =
        path.native() + L".tmp" + std::to_wstring(GetCurrentProcessId()) + L'-';
    for (int attempt = 0;; ++attempt) {
        temporary = prefix + std::to_wstring(attempt);
        const HANDLE file =
            CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Gives up on any failure other than an existing file, and after attempt 100, which makes
        // 101 tries in all, leaving INVALID_HANDLE_VALUE and GetLastError as CreateFileW set them.
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS || attempt == 100)
            return file;
    }
}

}  // namespace zv::messenger
