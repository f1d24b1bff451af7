#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>

#include "tools/ipmsg/UserState.h"
#include "tools/ipmsg/Win32Text.h"
#include "tools/messenger/Folders.h"
#include "tools/messenger/ReceivedLog.h"

// The received log's file operations and the local time on Windows, through the wide
// functions: paths are UTF-16 there.
namespace zv::messenger {

std::filesystem::path UserReceivedLogPath() {
    return ipmsg::UserFolder().parent_path() / L"received.log";
}

namespace fs = std::filesystem;

namespace {

// FILETIME counts 100 ns from 1601, the system clock seconds from 1970.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;

[[noreturn]] void Fail(std::string_view what, const fs::path& path, DWORD error) {
    throw LogError(std::string(what) + " \"" + ipmsg::Utf8(path.native()) +
                   "\": " + ipmsg::Reason(error));
}

void MakeLogFolders(const fs::path& folder) {
    fs::path failed;
    if (const std::error_code error = MakeFolders(folder, failed))
        Fail("Cannot create the folder", failed, static_cast<DWORD>(error.value()));
}

bool Exists(const fs::path& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

OVERLAPPED At(std::uint64_t offset) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return where;
}

// The byte of `file` at `offset`, or the failure in `error`.
char ReadByteAt(HANDLE file, std::uint64_t offset, DWORD& error) {
    char byte = 0;
    DWORD read = 0;
    OVERLAPPED where = At(offset);
    if (!ReadFile(file, &byte, 1, &read, &where))
        error = GetLastError();
    else if (read != 1)
        error = ERROR_HANDLE_EOF;
    return byte;
}

// Writes all of `bytes` to `file` from `offset`; 0 or the failure.
DWORD WriteAllAt(HANDLE file, std::uint64_t offset, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        OVERLAPPED where = At(offset);
        const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
        if (!WriteFile(file, bytes.data(), size, &written, &where)) return GetLastError();
        if (written == 0) return ERROR_WRITE_FAULT;
        bytes.remove_prefix(written);
        offset += written;
    }
    return 0;
}

std::int64_t Ticks(const FILETIME& time) {
    return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) |
                                     time.dwLowDateTime);
}

}  // namespace

// Through the system's time zone rather than the C library's, which reads a TZ variable
// of its own making.
LocalTime ToLocal(std::chrono::system_clock::time_point when) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(when.time_since_epoch()).count();
    const auto ticks =
        static_cast<std::uint64_t>((seconds + kSecondsFrom1601To1970) * kTicksPerSecond);
    const FILETIME utcTicks{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    FILETIME localTicks{};
    if (!FileTimeToSystemTime(&utcTicks, &utc)) return {};
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
        !SystemTimeToFileTime(&local, &localTicks)) {
        local = utc;
        localTicks = utcTicks;
    }
    const auto ahead = (Ticks(localTicks) - Ticks(utcTicks)) / kTicksPerSecond;
    return {{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond},
            std::chrono::duration_cast<std::chrono::minutes>(std::chrono::seconds(ahead))};
}

void ReceivedLog::Append(const std::vector<LogEntry>& entries) {
    if (entries.empty()) return;
    std::string text;
    for (const LogEntry& entry : entries) text += EntryText(entry);
    MakeLogFolders(path_.parent_path());
    if (ReadOnly(path_)) Fail("Cannot open the received log", path_, ERROR_ACCESS_DENIED);
    WIN32_FILE_ATTRIBUTE_DATA status{};
    if (GetFileAttributesExW(path_.c_str(), GetFileExInfoStandard, &status) &&
        !(status.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        const std::uint64_t size =
            (std::uint64_t{status.nFileSizeHigh} << 32) | status.nFileSizeLow;
        if (size > 0 && size + text.size() > limit_) Rotate();
    }
    // Others may read it meanwhile; no one else writes it.
    const HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) Fail("Cannot open the received log", path_, GetLastError());
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(file, &length)) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        Fail("Cannot read the received log", path_, error);
    }
    const auto size = static_cast<std::uint64_t>(length.QuadPart);

    // A line cut short, by a crash for one, must not swallow the next entry's header.
    DWORD error = 0;
    std::string bytes = text;
    if (size > 0 && ReadByteAt(file, size - 1, error) != '\n') bytes.insert(0, 1, '\n');
    if (error == 0) error = WriteAllAt(file, size, bytes);
    // NTFS keeps a new file's entry in its folder in its journal, which this commits too.
    if (error == 0 && !FlushFileBuffers(file)) error = GetLastError();
    if (error != 0) {
        LARGE_INTEGER start{};
        start.QuadPart = length.QuadPart;
        if (SetFilePointerEx(file, start, nullptr, FILE_BEGIN) && SetEndOfFile(file))
            FlushFileBuffers(file);
        CloseHandle(file);
        Fail("Cannot write the received log", path_, error);
    }
    CloseHandle(file);
}

// Renaming costs the same whatever the logs hold. Done from the oldest log to the newest,
// it keeps every entry whole in one of them; cut short, it leaves a gap among the older
// logs, never a loss.
// Only the oldest log is replaced, which Windows refuses when it is read-only: that is
// found before anything moves.
void ReceivedLog::Rotate() const {
    const auto from = [this](std::size_t n) {
        return n == 1 ? path_ : PreviousLogPath(path_, n - 1);
    };
    const fs::path oldest = PreviousLogPath(path_, kept_);
    if (ReadOnly(oldest) && Exists(from(kept_)))
        Fail("Cannot put aside the received log", oldest, ERROR_ACCESS_DENIED);
    for (std::size_t n = kept_; n >= 1; --n) {
        if (!MoveFileExW(from(n).c_str(), PreviousLogPath(path_, n).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) &&
            (n == 1 || GetLastError() != ERROR_FILE_NOT_FOUND)) {
            Fail("Cannot put aside the received log", from(n), GetLastError());
        }
    }
}

}  // namespace zv::messenger
