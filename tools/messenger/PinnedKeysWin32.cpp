#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "tools/ipmsg/Win32Text.h"
#include "tools/messenger/Folders.h"
#include "tools/messenger/PinnedKeys.h"

// The file of pinned keys on Windows, through the wide functions: paths are UTF-16 there.
namespace zv::messenger {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(std::string_view what, const fs::path& path, DWORD error) {
    throw LogError(std::string(what) + " \"" + ipmsg::Utf8(path.native()) +
                   "\": " + ipmsg::Reason(error));
}

// Up to `limit` bytes of `file`, or the failure in `error`.
std::string ReadUpTo(HANDLE file, std::size_t limit, DWORD& error) {
    std::string bytes(limit, '\0');
    std::size_t used = 0;
    while (used < limit) {
        DWORD got = 0;
        if (!::ReadFile(file, bytes.data() + used, static_cast<DWORD>(limit - used), &got,
                        nullptr)) {
            error = GetLastError();
            break;
        }
        if (got == 0) break;
        used += got;
    }
    bytes.resize(used);
    return bytes;
}

}  // namespace

PinnedKeys::Read LoadPinnedKeys(const fs::path& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
        Fail("Cannot open the pinned keys", path, error);
    }
    DWORD error = 0;
    // One byte past the bound tells that the file goes on.
    const std::string bytes = ReadUpTo(file, PinnedKeys::kMaxFileBytes + 1, error);
    CloseHandle(file);
    if (error != 0) Fail("Cannot read the pinned keys", path, error);
    return PinnedKeys::Parse(bytes);
}

// The folder and file inherit the user's private access from the local application data
// folder.
void SavePinnedKeys(const fs::path& path, const PinnedKeys& keys) {
    fs::path failed;
    if (const std::error_code error = MakeFolders(path.parent_path(), failed))
        Fail("Cannot create the folder", failed, static_cast<DWORD>(error.value()));
    if (ReadOnly(path)) Fail("Cannot write the pinned keys", path, ERROR_ACCESS_DENIED);
    fs::path temporary;
    const HANDLE file = CreateTemporary(path, temporary);
    if (file == INVALID_HANDLE_VALUE)
        Fail("Cannot create a file beside the pinned keys", path, GetLastError());
    const std::string text = keys.Text();
    DWORD error = 0;
    DWORD written = 0;
    if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
        error = GetLastError();
    else if (written != text.size())
        error = ERROR_WRITE_FAULT;
    if (error == 0 && !FlushFileBuffers(file)) error = GetLastError();
    // Moved while still open, so that nothing else takes its name meanwhile.
    if (error == 0 && !MoveFileExW(temporary.c_str(), path.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = GetLastError();
    if (error != 0) {
        FILE_DISPOSITION_INFO remove{TRUE};
        SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove);
    }
    CloseHandle(file);
    if (error != 0) Fail("Cannot write the pinned keys", path, error);
}

}  // namespace zv::messenger
