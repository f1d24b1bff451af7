// The messenger service for Windows: holds UDP 2425 for the user's session, keeps the list
// of IP Messenger hosts live, sends for `net`, which starts it with `net start messenger`,
// and receives messages into the user's log and onto the screen.
//   messenger.exe [--report-handle=N]
// With --report-handle it writes to the inherited pipe handle N that it is ready, or why it
// could not start. Without, as at login, why it could not start goes to the console it was
// started from, or into a box when there is none.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Regional.h"
#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/Request.h"
#include "tools/ipmsg/ServicePipe.h"
#include "tools/messenger/OwnKey.h"
#include "tools/ipmsg/UserState.h"
#include "tools/ipmsg/Win32Text.h"
#include "tools/messenger/win32/Driver.h"

namespace {

using zv::ipmsg::Error;

std::optional<HANDLE> ReportHandle() {
    constexpr std::string_view kOption = "--report-handle=";
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    std::optional<HANDLE> handle;
    for (int i = 1; args != nullptr && i < count; ++i) {
        const std::string arg = zv::ipmsg::Utf8(args[i]);
        if (!arg.starts_with(kOption)) continue;
        std::uintptr_t value = 0;
        const char* first = arg.data() + kOption.size();
        const char* last = arg.data() + arg.size();
        auto [end, error] = std::from_chars(first, last, value);
        if (error == std::errc{} && end == last && value != 0)
            handle = reinterpret_cast<HANDLE>(value);
    }
    LocalFree(args);
    return handle;
}

// Writes `text` to the report handle, once.
void Report(std::optional<HANDLE>& handle, std::string_view text) {
    if (!handle) return;
    DWORD written = 0;
    WriteFile(*handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(*handle);
    handle.reset();
}

// Why it could not start, where someone may read it.
void ShowFailure(const std::string& reason) {
    const std::wstring text = zv::ipmsg::Utf16("messenger: " + reason + "\n");
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, 0, nullptr);
        DWORD written = 0;
        const bool shown =
            console != INVALID_HANDLE_VALUE &&
            WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
        if (shown) return;
    }
    MessageBoxW(nullptr, zv::ipmsg::Utf16(reason).c_str(), L"Служба сообщений",
                MB_OK | MB_ICONWARNING);
}

void Run(std::optional<HANDLE>& report) {
    const auto folder = zv::ipmsg::UserFolder();
    zv::ipmsg::FileLock instance(folder / "messenger.lock", false);
    if (!instance.Held()) throw Error("The messenger service is already running.");
    // For `net stop messenger`, should the pipe ever not answer.
    instance.Note(std::to_string(GetCurrentProcessId()) + '\n');
    zv::messenger::ReceivedLog log(zv::messenger::UserReceivedLogPath());
    // Made at the first start, and kept: peers keep its public half.
    auto own = zv::messenger::LoadOrCreateOwnKey(zv::messenger::OwnKeyPath(log.Path()));
    // A run of `net` alone that holds the port is let finish; once we answer on the pipe,
    // later runs come to us instead.
    std::optional<zv::ipmsg::FileLock> turn(std::in_place, folder / "net.lock", true);
    zv::messenger::Driver service(zv::ipmsg::Me(), std::move(own), zv::ipmsg::UserSid(), folder,
                                  zv::ipmsg::SettingsPath(), std::move(log),
                                  zv::SystemRegionalFormats());
    turn.reset();
    Report(report, zv::ipmsg::kReady);
    service.Run();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    auto report = ReportHandle();
    std::string failure;
    try {
        Run(report);
        return 0;
    } catch (const Error& error) {
        failure = error.what();
    } catch (const zv::messenger::LogError& error) {
        failure = error.what();
    }
    if (report)
        Report(report, failure + '\n');
    else
        ShowFailure(failure);
    return 2;
}
