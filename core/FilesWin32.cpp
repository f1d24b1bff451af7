#include "core/Text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

// File operations on Windows, through the wide-character functions: paths are UTF-16 there.
namespace zv {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void ThrowFileError(std::string_view what, const fs::path& path, DWORD error) {
    throw Error(std::string(what) + " \"" + PathText(path) + "\". " + SystemErrorText(error));
}

fs::path FolderOf(const fs::path& path) {
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// A file or folder with the read-only attribute refuses changes. Checked here rather than
// left to the system, since Wine running as root ignores the attribute.
DWORD WriteRefusal(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

// A folder that cannot be examined is left to the operation itself, which names the reason.
DWORD FolderRefusal(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(FolderOf(path).c_str());
    return attributes == INVALID_FILE_ATTRIBUTES ? ERROR_SUCCESS : WriteRefusal(attributes);
}

// The file at the end of the chain of symbolic links that starts at `path`, so that a save
// replaces the file a link names and the link stays; `path` itself when nothing is there
// yet or the system cannot tell.
fs::path FinalPath(const fs::path& path) {
    const HANDLE file =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return path;
    std::wstring final(MAX_PATH, L'\0');
    DWORD length = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        length = GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length < final.size()) break;
        final.resize(length);  // what it needs, the closing NUL included
    }
    CloseHandle(file);
    if (length == 0 || length >= final.size()) return path;
    final.resize(length);
    return final;
}

// A save writes the temporary file "NAME.tmpPID-N" beside its file NAME and holds it open,
// sharing it only for the rename, until it is renamed or removed. One that can be opened
// alone is left from a save that never ended (a killed process), and the next save of that
// file removes it.
bool IsTemporaryOf(std::wstring_view name, std::wstring_view file) {
    const auto isNumber = [](std::wstring_view text) {
        return !text.empty() && text.find_first_not_of(L"0123456789") == std::wstring_view::npos;
    };
    if (!name.starts_with(file)) return false;
    name.remove_prefix(file.size());
    if (!name.starts_with(L".tmp")) return false;
    name.remove_prefix(4);
    const std::size_t dash = name.find(L'-');
    return dash != std::wstring_view::npos && isNumber(name.substr(0, dash)) &&
           isNumber(name.substr(dash + 1));
}

void RemoveStaleTemporaries(const fs::path& path) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW((path.native() + L".tmp*").c_str(), FindExInfoBasic,
                                           &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return;
    const std::wstring file = path.filename().native();
    do {
        const DWORD skipped = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
        if ((found.dwFileAttributes & skipped) != 0 || !IsTemporaryOf(found.cFileName, file))
            continue;
        // Opening it unshared fails while its save still holds it.
        const HANDLE stale = CreateFileW(
            (FolderOf(path) / found.cFileName).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
            FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (stale != INVALID_HANDLE_VALUE) CloseHandle(stale);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// Creates a new file beside `path` that no one else uses, with `attributes`. It is shared
// for deletion only, so that it can be renamed while still open and no other save takes it
// for a stale one.
HANDLE CreateTemporary(const fs::path& path, DWORD attributes, fs::path& temporary) {
    const std::wstring prefix =
        path.native() + L".tmp" + std::to_wstring(GetCurrentProcessId()) + L'-';
    for (int attempt = 0;; ++attempt) {
        temporary = prefix + std::to_wstring(attempt);
        const HANDLE file =
            CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                        CREATE_NEW, attributes, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS || attempt == 100)
            return file;
    }
}

DWORD WriteAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return GetLastError();
        bytes.remove_prefix(written);
    }
    return ERROR_SUCCESS;
}

// Writes `bytes` to a flushed temporary file and moves it over the file `path` names;
// returns 0 or the error code of the first failure, having removed the temporary file.
DWORD Replace(const fs::path& given, std::string_view bytes) {
    const fs::path path = FinalPath(given);
    const DWORD old = GetFileAttributesW(path.c_str());
    const bool exists = old != INVALID_FILE_ATTRIBUTES;
    if (exists) {
        if ((old & FILE_ATTRIBUTE_DIRECTORY) != 0) return ERROR_ACCESS_DENIED;
        if (const DWORD refusal = WriteRefusal(old)) return refusal;
    }
    if (const DWORD refusal = FolderRefusal(path)) return refusal;

    RemoveStaleTemporaries(path);
    // The new file keeps the old one's hidden and system attributes.
    const DWORD kept = exists ? old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM) : 0;
    fs::path temporary;
    const HANDLE file = CreateTemporary(path, kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL, temporary);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD error = WriteAll(file, bytes);
    if (error == 0 && !FlushFileBuffers(file)) error = GetLastError();
    // Moved while still open, so that no other save takes it for a stale one.
    if (error == 0 && !MoveFileExW(temporary.c_str(), path.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = GetLastError();
    if (error != 0) {
        FILE_DISPOSITION_INFO remove{TRUE};
        SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove);
    }
    CloseHandle(file);
    return error;
}

// Reads to the end of the file into memory sized to it and not cleared first; a file that
// grows meanwhile, or tells no size, gets more room as it goes.
DWORD ReadAll(HANDLE file, FileBytes& bytes) {
    LARGE_INTEGER size{};
    std::size_t capacity = 1 << 16;
    // One byte more than the file holds, so that the read that finds its end has room.
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0)
        capacity = static_cast<std::size_t>(size.QuadPart) + 1;
    bytes.data.reset(static_cast<char*>(std::malloc(capacity)));
    if (bytes.data == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    bytes.size = 0;
    for (;;) {
        if (bytes.size == capacity) {
            capacity *= 2;
            void* larger = std::realloc(bytes.data.get(), capacity);
            if (larger == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
            bytes.data.release();
            bytes.data.reset(static_cast<char*>(larger));
        }
        const auto room = static_cast<DWORD>(std::min<std::size_t>(capacity - bytes.size, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(file, bytes.data.get() + bytes.size, room, &got, nullptr))
            return GetLastError();
        if (got == 0) return ERROR_SUCCESS;
        bytes.size += got;
    }
}

}  // namespace

std::string PathText(const fs::path& path) {
    const std::wstring& text = path.native();
    return Utf16ToCp1251(std::u16string(text.begin(), text.end()));
}

FileBytes ReadFile(const fs::path& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) ThrowFileError("Cannot open file", path, GetLastError());
    FileBytes bytes;
    const DWORD error = ReadAll(file, bytes);
    CloseHandle(file);
    if (error != 0) ThrowFileError("Cannot open file", path, error);
    return bytes;
}

std::vector<std::string> ReadLines(const fs::path& path) {
    return SplitLines(ReadFile(path).View());
}

void WriteFileAtomically(const fs::path& path, std::string_view bytes) {
    if (const DWORD error = Replace(path, bytes)) ThrowFileError("Cannot create file", path, error);
}

void RemoveFile(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : WriteRefusal(attributes);
    if (error == 0) error = FolderRefusal(path);
    if (error == 0 && !DeleteFileW(path.c_str())) error = GetLastError();
    if (error != 0) ThrowFileError("Cannot delete file", path, error);
}

std::wstring SystemErrorWords(unsigned long error) {
    wchar_t text[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, std::size(text), nullptr);
    while (length > 0 && text[length - 1] <= L' ') --length;
    return std::wstring(text, length);
}

std::string SystemErrorText(unsigned long error) {
    const std::wstring words = SystemErrorWords(error);
    if (words.empty()) return "Unknown error " + std::to_string(error);
    return Utf16ToCp1251(std::u16string(words.begin(), words.end()));
}

}  // namespace zv
