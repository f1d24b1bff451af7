#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// Not the service manager's function of that name.
#undef StartService

#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/ServicePipe.h"
#include "tools/ipmsg/UserState.h"
#include "tools/ipmsg/Win32Text.h"
#include "tools/net/Service.h"

// The channel to the messenger service on Windows: a named pipe of the user's own, whose
// server is checked to be the user's before anything is said to it.
namespace zv::net {

namespace {

using ipmsg::Error;

// A send takes at most four seconds and a name lookup; a service that stays silent far
// longer is stuck, and `net` must not hang its caller.
constexpr DWORD kAnswerMs = 60000;
// A stop request is answered at once by a service that is not stuck.
constexpr DWORD kStopAnswerMs = 5000;
// How long a connection waits for one of the pipe's instances to be free.
constexpr DWORD kBusyMs = 5000;
// How long the service has to close when asked through its window.
constexpr DWORD kCloseMs = 5000;

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRunValue[] = L"Zavorora messenger";

struct HandleClosing {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleClosing>;

[[noreturn]] void Fail(const std::string& what, DWORD error = GetLastError()) {
    throw Error(what + ": " + ipmsg::Reason(error));
}

std::filesystem::path Beside(const wchar_t* name) {
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size =
            GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        if (size == 0) Fail("Cannot find this program's folder");
        if (size < self.size()) {
            self.resize(size);
            break;
        }
        self.resize(self.size() * 2);
    }
    return std::filesystem::path(self).parent_path() / name;
}

std::string PipeText() {
    return ipmsg::Utf8(ipmsg::ServicePipeName(ipmsg::UserSid()));
}

// Reads or writes `size` bytes of `data` on the overlapped `pipe`, waiting at most `wait`
// milliseconds; returns how many were moved, or nothing when the service closed the pipe.
std::optional<DWORD> Transfer(HANDLE pipe, bool write, char* data, DWORD size, DWORD wait) {
    const Handle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done) Fail("Cannot reach the messenger service");
    OVERLAPPED io{};
    io.hEvent = done.get();
    const BOOL now = write ? WriteFile(pipe, data, size, nullptr, &io)
                           : ReadFile(pipe, data, size, nullptr, &io);
    if (!now && GetLastError() != ERROR_IO_PENDING) {
        if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_NO_DATA)
            return std::nullopt;
        Fail("Cannot reach the messenger service");
    }
    if (WaitForSingleObject(done.get(), wait) != WAIT_OBJECT_0) {
        CancelIoEx(pipe, &io);
        DWORD unused = 0;
        GetOverlappedResult(pipe, &io, &unused, TRUE);
        throw Error("The messenger service did not answer.");
    }
    DWORD moved = 0;
    if (GetOverlappedResult(pipe, &io, &moved, FALSE)) return moved;
    if (GetLastError() == ERROR_BROKEN_PIPE) return std::nullopt;
    Fail("Cannot reach the messenger service");
}

// Reads until the reply's frame is whole or the service closes.
std::string ReceiveReply(HANDLE pipe, DWORD wait) {
    std::string received;
    std::vector<char> buffer(65536);
    for (;;) {
        auto size = ipmsg::FrameSize(received, ipmsg::kMaxReply);
        if (size && received.size() >= *size) return received;
        if (!size && received.size() >= ipmsg::kFrameHeader) return received;  // not ours
        const auto got =
            Transfer(pipe, false, buffer.data(), static_cast<DWORD>(buffer.size()), wait);
        if (!got || *got == 0) return received;
        received.append(buffer.data(), *got);
    }
}

// The pipe of this user's service, open; none when no service listens.
Handle Connect(const std::wstring& sid) {
    const std::wstring name = ipmsg::ServicePipeName(sid);
    for (;;) {
        // Identification only: the server may learn who asks, but cannot act as the user.
        const HANDLE pipe = CreateFileW(
            name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) return Handle(pipe);
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return nullptr;
        // Every instance busy: it may free one soon.
        if (error == ERROR_PIPE_BUSY) {
            if (WaitNamedPipeW(name.c_str(), kBusyMs)) continue;
            return nullptr;
        }
        if (error == ERROR_ACCESS_DENIED) {
            throw Error("The pipe " + ipmsg::Utf8(name) +
                        " is held by a program of another user: net does not talk to it.");
        }
        Fail("Cannot reach the messenger service on " + ipmsg::Utf8(name), error);
    }
}

// Tells the service `id`, which does not answer on its pipe, to close; failing that, ends it.
bool Close(DWORD id, const std::wstring& sid) {
    const Handle process(OpenProcess(
        SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    if (!process || !ipmsg::ProcessOfUser(id, sid)) return false;
    bool asked = false;
    for (HWND window = nullptr; (window = FindWindowExW(nullptr, window, ipmsg::kServiceWindowClass,
                                                        nullptr)) != nullptr;) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == id) asked |= PostMessageW(window, WM_CLOSE, 0, 0) != 0;
    }
    if (asked && WaitForSingleObject(process.get(), kCloseMs) == WAIT_OBJECT_0) return true;
    return TerminateProcess(process.get(), 2) != 0;
}

// The service's answer to `request`, which it has `wait` milliseconds to give.
std::optional<ipmsg::Reply> Ask(const ipmsg::Request& request, DWORD wait) {
    const std::wstring sid = ipmsg::UserSid();
    const Handle pipe = Connect(sid);
    if (!pipe) return std::nullopt;
    if (!ipmsg::ServedByUser(pipe.get(), sid)) {
        throw Error("The pipe " + PipeText() +
                    " is not served by this user's messenger service: net does not talk to it.");
    }
    std::string frame = ipmsg::EncodeRequest(request);
    for (std::size_t sent = 0; sent < frame.size();) {
        const auto moved = Transfer(pipe.get(), true, frame.data() + sent,
                                    static_cast<DWORD>(frame.size() - sent), wait);
        if (!moved) throw Error("The messenger service ended without answering.");
        sent += *moved;
    }
    return ServiceReply(ReceiveReply(pipe.get(), wait));
}

}  // namespace

const std::string_view kServiceUsage =
    "  net start messenger              start the messenger service, which keeps this\n"
    "                                   computer listed, keeps the list of hosts and sends\n"
    "                                   for net at once\n"
    "  net stop messenger               stop the messenger service\n"
    "  net start messenger --at-login   start the messenger service at every login\n"
    "  net stop messenger --at-login    no longer start it at login\n";

std::optional<ipmsg::Reply> AskService(const std::filesystem::path&,
                                       const ipmsg::Request& request) {
    return Ask(request, kAnswerMs);
}

// The service gets the write end of a pipe, and none of this program's other handles.
void StartService() {
    const std::filesystem::path program = Beside(L"messenger.exe");
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0)) Fail("Cannot start the messenger service");
    const Handle reading(readEnd);
    Handle writing(writeEnd);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> memory(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memory.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size) ||
        !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &writeEnd,
                                   sizeof writeEnd, nullptr, nullptr)) {
        Fail("Cannot start the messenger service");
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;  // none: it has no console
    startup.lpAttributeList = attributes;
    std::wstring command = L"\"" + program.native() + L"\" --report-handle=" +
                           std::to_wstring(reinterpret_cast<std::uintptr_t>(writeEnd));
    PROCESS_INFORMATION started{};
    // In its own folder, so that it holds no other folder for the session.
    const BOOL made =
        CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                       EXTENDED_STARTUPINFO_PRESENT | CREATE_NEW_PROCESS_GROUP, nullptr,
                       program.parent_path().c_str(), &startup.StartupInfo, &started);
    const DWORD error = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    if (!made) Fail("Cannot start " + ipmsg::Utf8(program.native()), error);
    const Handle process(started.hProcess);
    CloseHandle(started.hThread);
    writing.reset();

    std::string said;
    char buffer[512];
    DWORD got = 0;
    while (ReadFile(reading.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
        said.append(buffer, got);
    if (said == ipmsg::kReady) return;
    WaitForSingleObject(process.get(), INFINITE);
    while (!said.empty() && said.back() == '\n') said.pop_back();
    throw Error(said.empty() ? "The messenger service ended as it started." : said);
}

std::string NotAnsweringText(const std::filesystem::path&) {
    return "The messenger service runs but does not answer on " + PipeText() +
           ": stop it with 'net stop messenger' and start it again.";
}

// A service that does not answer on its pipe is asked through its window, and ended when it
// does not close.
void StopService(const std::filesystem::path& folder) {
    std::optional<ipmsg::Reply> reply;
    try {
        reply = Ask({ipmsg::Request::Command::kStop, {}, {}, false}, kStopAnswerMs);
    } catch (const Error&) {
        if (!ServiceRuns(folder)) throw;
    }
    if (reply && !reply->ok) throw Error(reply->text);
    if (!reply) {
        if (!ServiceRuns(folder)) throw Error("The messenger service is not running.");
        // Its lock notes its process.
        DWORD id = 0;
        const std::string note = ipmsg::LockNote(folder / "messenger.lock");
        std::from_chars(note.data(), note.data() + note.size(), id);
        if (id == 0 || !Close(id, ipmsg::UserSid()))
            throw Error(NotAnsweringText(folder) + " Its process could not be told to stop.");
    }
    ipmsg::FileLock gone(folder / "messenger.lock", true);
}

// The user's Run key starts messenger.exe itself, a program without a console, so that no
// console window opens at login.
std::string AddAutostart() {
    const std::wstring command = L"\"" + Beside(L"messenger.exe").native() + L"\"";
    const LSTATUS status =
        RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, kRunValue, REG_SZ, command.c_str(),
                        static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS)
        Fail("Cannot write HKEY_CURRENT_USER\\" + ipmsg::Utf8(kRunKey), static_cast<DWORD>(status));
    return "HKEY_CURRENT_USER\\" + ipmsg::Utf8(kRunKey) + "\\" + ipmsg::Utf8(kRunValue);
}

std::string RemoveAutostart() {
    const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kRunValue);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        Fail("Cannot remove " + ipmsg::Utf8(kRunValue) + " from HKEY_CURRENT_USER\\" +
                 ipmsg::Utf8(kRunKey),
             static_cast<DWORD>(status));
    return "HKEY_CURRENT_USER\\" + ipmsg::Utf8(kRunKey) + "\\" + ipmsg::Utf8(kRunValue);
}

}  // namespace zv::net
