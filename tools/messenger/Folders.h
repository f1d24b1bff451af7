#pragma once

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

// The folders the service keeps the user's files in; each system has its own.
namespace zv::messenger {

// Makes `folder` and the folders above it that are missing, the user's alone: mode 0700 on
// POSIX systems; on Windows they inherit the user's private access from the local
// application data folder they are made in. Returns the system's error, with the folder it
// could not make in `failed`, or no error.
std::error_code MakeFolders(const std::filesystem::path& folder, std::filesystem::path& failed);

#ifdef _WIN32
// A new file beside `path` that no one else uses, open for writing, for a file written whole
// and then moved over `path`: it is shared for deletion only, so that it can be moved while
// still open. INVALID_HANDLE_VALUE, with GetLastError set, when it cannot be made.
HANDLE CreateTemporary(const std::filesystem::path& path, std::filesystem::path& temporary);

// Whether `path` has the read-only attribute. Wine running as root ignores it, which
// Windows keeps: it is checked by hand, so that both refuse alike.
bool ReadOnly(const std::filesystem::path& path);
#else
// Whether the folder of `path` is on disk; errno tells why not.
bool SyncFolder(const std::filesystem::path& path);
#endif

}  // namespace zv::messenger
