/*
 * Implements the user folder, settings path, file locks, packet counter and identity on Windows.
 * Files are opened with every sharing mode, so other runs can read and write them while one holds
 * them open. FileLock locks a single byte far past the data rather than the data itself, so the
 * holder's note stays readable. ReadStart and Replace read from and rewrite the start of a file,
 * and Me asks the system for the login, display name and DNS host name through Ask's fixed buffer.
 */
#include "tools/ipmsg/UserState.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h:
#include <knownfolders.h>
#include <shlobj.h>
#define SECURITY_WIN32
#include <security.h>

#include <charconv>

#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/Ipmsg.h"
#include "tools/ipmsg/Win32Text.h"

// The user's folder, locks and packet numbers on Windows, and who the user is.
namespace zv::ipmsg {

namespace {

namespace fs = std::filesystem;

// Locks cover a byte far past anything written, since a Windows lock keeps others from
// reading what it covers and the holder's note must stay readable.
constexpr DWORD kLockedByteHigh = 0x40000000;

HANDLE Handle(std::intptr_t file) {
    return reinterpret_cast<HANDLE>(file);
}

[[noreturn]] void Fail(const std::string& what, const fs::path& path) {
    throw Error(what + " " + Utf8(path.native()) + ": " + Reason(GetLastError()));
}

// All three sharing modes let a second run open the file while a lock holder keeps it open.
HANDLE Open(const fs::path& path, DWORD access, DWORD disposition) {
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::intptr_t OpenFile(const fs::path& path) {
    const HANDLE file = Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) Fail("Cannot open", path);
    return reinterpret_cast<std::intptr_t>(file);
}

// Reads up to `most` bytes from the start of `file`.
std::string ReadStart(HANDLE file, DWORD most) {
    // The OVERLAPPED offset of 0 reads from the start whatever the file pointer is; a failed read
    // gives an empty string, a short one is trimmed.
    std::string text(most, '\0');
    OVERLAPPED start{};
    DWORD size = 0;
    if (!ReadFile(file, text.data(), most, &size, &start)) size = 0;
    text.resize(size);
    return text;
}

// Makes `text` the whole of `file`.
bool Replace(HANDLE file, std::string_view text) {
    DWORD written = 0;
    // Moves to the start and cuts the file there before writing, so nothing of a longer old text
    // stays; the write advances the pointer, which the next Replace resets.
    return SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 && SetEndOfFile(file) &&
           WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

// A Windows text through a function that fills a buffer and says the size it needs.
template <typename Function>
std::string Ask(Function function) {
    // A text needing more than 256 characters makes `function` fail, and Ask then returns empty.
    wchar_t text[256];
    ULONG size = std::size(text);
    return function(text, &size) ? Utf8(text) : std::string();
}

}  // namespace

// The local application data folder belongs to the user alone.
fs::path UserFolder() {
    PWSTR local = nullptr;
    // KF_FLAG_CREATE makes the known folder when missing; the pointer is freed on failure too, and
    // CoTaskMemFree accepts null.
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local) != S_OK) {
        CoTaskMemFree(local);
        throw Error("Cannot find this user's local application data folder.");
    }
    fs::path folder = fs::path(local) / L"Zavorora";
    CoTaskMemFree(local);
    // Zavorora is made before Zavorora\net, as CreateDirectoryW makes only the last part; a file
    // in either place is refused.
    for (const auto& made : {folder, folder / L"net"}) {
        if (!CreateDirectoryW(made.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            Fail("Cannot create", made);
        }
        const DWORD attributes = GetFileAttributesW(made.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) Fail("Cannot use", made);
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            throw Error("Cannot use " + Utf8(made.native()) + ": it is not a folder.");
        }
    }
    return folder / L"net";
}

fs::path SettingsPath() {
    // UserFolder creates both folders first, so messenger.ini sits in an existing Zavorora folder
    // beside net.
    return UserFolder().parent_path() / L"messenger.ini";
}

FileLock::FileLock(const fs::path& path, bool wait) : file_(OpenFile(path)) {
    OVERLAPPED where{};
    where.OffsetHigh = kLockedByteHigh;
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    // OffsetHigh holds the upper 32 bits, so the locked byte is at 0x40000000 times 2^32, beyond
    // any note or number written.
    if (LockFileEx(Handle(file_), flags, 0, 1, 0, &where)) {
        held_ = true;
        return;
    }
    const DWORD error = GetLastError();
    // Another holder with `wait` false gives this error; the lock stays unheld and the file stays
    // open for the destructor.
    if (error == ERROR_LOCK_VIOLATION) return;
    CloseHandle(Handle(file_));
    // Restored after CloseHandle, which may change it, so Fail reports the lock's own error.
    SetLastError(error);
    Fail("Cannot lock", path);
}

FileLock::~FileLock() {
    CloseHandle(Handle(file_));
}

void FileLock::Note(std::string_view text) {
    if (!Replace(Handle(file_), text)) {
        throw Error("Cannot write to a lock file: " + Reason(GetLastError()));
    }
}

std::string LockNote(const fs::path& path) {
    const HANDLE file = Open(path, GENERIC_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) return {};
    // Opened read-only and only when it exists; the holder's lock covers no written byte, so this
    // read succeeds while it is held.
    std::string note = ReadStart(file, 64);
    CloseHandle(file);
    return note;
}

PacketCounter::PacketCounter(const fs::path& folder) : file_(OpenFile(folder / "net.packet")) {}

PacketCounter::~PacketCounter() {
    CloseHandle(Handle(file_));
}

std::uint32_t PacketCounter::Next() {
    // At most 15 bytes, enough for any uint32 and its newline; text that is no number leaves
    // `last` at 0.
    const std::string text = ReadStart(Handle(file_), 15);
    std::uint32_t last = 0;
    std::from_chars(text.data(), text.data() + text.size(), last);
    std::uint32_t next = NextPacketNo(last, SystemRandom());
    if (!Replace(Handle(file_), std::to_string(next) + '\n')) {
        throw Error("Cannot store the packet number: " + Reason(GetLastError()));
    }
    return next;
}

Identity Me() {
    Identity me{"user", "localhost", "user"};
    if (auto user = Ask([](wchar_t* text, ULONG* size) { return GetUserNameW(text, size); });
        !user.empty()) {
        // The login also serves as nickname until a display name replaces it below.
        me.user = me.nickname = user;
    }
    if (auto name =
            Ask([](wchar_t* text, ULONG* size) { return GetUserNameExW(NameDisplay, text, size); });
        !name.empty()) {
        me.nickname = name;
    }
    if (auto host = Ask([](wchar_t* text, ULONG* size) {
            return GetComputerNameExW(ComputerNameDnsHostname, text, size);
        });
        !host.empty()) {
        me.host = host;
    }
    return me;
}

}  // namespace zv::ipmsg
