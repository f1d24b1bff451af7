/*
 * Reads and writes the own key's file on Windows, with the key passed through DPAPI so that the
 * bytes on disk open only for the user who protected them. Read opens an existing file and reads
 * it whole through ReadAll, capped in size. It closes the handle even when reading throws, then
 * unprotects the bytes. Create protects the key first and hands the blob to WriteNew, which writes
 * a temporary file, flushes it and moves it into place without replacing a file already there.
 * ProtectedOutput owns each buffer DPAPI returns and wipes it before freeing it.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h:
#include <dpapi.h>

#include <string>

#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/UserState.h"
#include "tools/ipmsg/Win32Text.h"
#include "tools/messenger/Folders.h"
#include "tools/messenger/OwnKey.h"

// The key's file on Windows: the key protected by the system for the user (DPAPI), so that
// only the user's logon opens it, in the user's local application data folder.
namespace zv::messenger::key_file {

namespace fs = std::filesystem;

namespace {

// A protected RSA-2048 key takes under 2 KB.
constexpr LONGLONG kMaxSize = 64 << 10;

// Puts the text ipmsg::Reason gives for a Windows error code after the action and the path; it
// always throws, so callers need nothing after it.
[[noreturn]] void Fail(std::string_view what, const fs::path& path, DWORD error) {
    throw ipmsg::Error(std::string(what) + " \"" + ipmsg::PathUtf8(path) +
                       "\": " + ipmsg::Reason(error));
}

// Memory that DPAPI gave, wiped and freed when it goes.
class ProtectedOutput {
public:
    ProtectedOutput() = default;
    // A blob DPAPI never filled has a null pointer and is left alone; otherwise the bytes, which
    // after unprotecting are the key in the clear, are zeroed before LocalFree, the call DPAPI's
    // output is freed with.
    ~ProtectedOutput() {
        if (blob_.pbData == nullptr) return;
        SecureZeroMemory(blob_.pbData, blob_.cbData);
        LocalFree(blob_.pbData);
    }
    // Not copyable, so two owners never wipe and free the same buffer.
    ProtectedOutput(const ProtectedOutput&) = delete;
    ProtectedOutput& operator=(const ProtectedOutput&) = delete;

    DATA_BLOB* Blob() { return &blob_; }
    std::string Bytes() const {
        return {reinterpret_cast<const char*>(blob_.pbData), blob_.cbData};
    }

private:
    DATA_BLOB blob_{};
};

// The cast only fits the blob's non-const field; the viewed bytes must outlive the returned blob.
DATA_BLOB Input(std::string_view bytes) {
    return {static_cast<DWORD>(bytes.size()),
            reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

std::string ReadAll(HANDLE file, const fs::path& path) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) Fail("Cannot read the key file", path, GetLastError());
    // The cap is checked before the buffer is allocated, so a huge file costs no memory.
    if (size.QuadPart > kMaxSize)
        throw ipmsg::Error("Refusing the key file \"" + ipmsg::PathUtf8(path) +
                           "\": it is too large to be a key.");
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD used = 0;
    while (used < bytes.size()) {
        DWORD got = 0;
        if (!ReadFile(file, bytes.data() + used, static_cast<DWORD>(bytes.size() - used), &got,
                      nullptr)) {
            Fail("Cannot read the key file", path, GetLastError());
        }
        // A zero-byte read ends the loop early if the file got shorter, and the resize keeps only
        // the bytes actually read.
        if (got == 0) break;
        used += got;
    }
    bytes.resize(used);
    return bytes;
}

// Writes `bytes` to a flushed new file and moves it to `path` unless a file is there, never
// over it; 0, ERROR_ALREADY_EXISTS or the error code of the failure.
DWORD WriteNew(const fs::path& path, std::string_view bytes) {
    fs::path temporary;
    const HANDLE file = CreateTemporary(path, temporary);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD error = 0;
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        error = GetLastError();
    else if (written != bytes.size())
        error = ERROR_WRITE_FAULT;
    if (error == 0 && !FlushFileBuffers(file)) error = GetLastError();
    // Without MOVEFILE_REPLACE_EXISTING the move fails when a file is at `path`, so an existing
    // key is never overwritten; MOVEFILE_WRITE_THROUGH returns only once the move is on disk.
    if (error == 0 && !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH))
        error = GetLastError();
    if (error != 0) {
        // On any failure the temporary file, still open, is marked for deletion, so it goes when
        // the handle is closed.
        FILE_DISPOSITION_INFO remove{TRUE};
        SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove);
    }
    CloseHandle(file);
    return error;
}

}  // namespace

std::optional<std::string> Read(const fs::path& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A missing file or folder means no key yet, not an error.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
        Fail("Cannot open the key file", path, error);
    }
    std::string blob;
    // ReadAll throws on failure, so the handle is closed here before the error goes on.
    try {
        blob = ReadAll(file, path);
    } catch (...) {
        CloseHandle(file);
        throw;
    }
    CloseHandle(file);
    DATA_BLOB input = Input(blob);
    ProtectedOutput stored;
    // UI_FORBIDDEN keeps any prompt from appearing; a failure is reported but the file is left in
    // place.
    if (!CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            stored.Blob())) {
        const DWORD error = GetLastError();
        throw ipmsg::Error("The key file \"" + ipmsg::PathUtf8(path) +
                           "\" cannot be opened: " + ipmsg::Reason(error) +
                           ". It is damaged, or was protected for another user; it is left as "
                           "it is, and to make a new key, which peers will have to learn "
                           "again, move it away.");
    }
    return stored.Bytes();
}

bool Create(const fs::path& path, std::string_view stored) {
    fs::path failed;
    if (const std::error_code error = MakeFolders(path.parent_path(), failed))
        Fail("Cannot create the folder", failed, static_cast<DWORD>(error.value()));
    DATA_BLOB input = Input(stored);
    ProtectedOutput blob;
    if (!CryptProtectData(&input, L"Zavorora messenger key", nullptr, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, blob.Blob())) {
        Fail("Cannot protect the key for the file", path, GetLastError());
    }
    const DWORD error = WriteNew(path, blob.Bytes());
    // Both codes mean a file was already there, so the caller gets false and can load that one
    // instead.
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
    if (error != 0) Fail("Cannot create the key file", path, error);
    return true;
}

}  // namespace zv::messenger::key_file
