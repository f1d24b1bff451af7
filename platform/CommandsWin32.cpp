#include <algorithm>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/Commands.h"
#include "platform/Win32.h"

namespace zv {
namespace {

using win32::Handle;
using win32::Wide;

// Appends `argument` to `line` so that the C runtime's wmain and CommandLineToArgvW read it
// back unchanged: backslashes are literal except before a quote, where they are doubled and
// the quote escaped; whitespace, quotes and an empty argument need quotes around it.
void AppendArgument(std::wstring& line, std::wstring_view argument) {
    if (!line.empty()) line += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');  // they stand before the closing quote
    line += L'"';
}

std::wstring CommandLine(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments) {
    std::wstring line;
    AppendArgument(line, program.native());
    for (std::size_t i = 1; i < arguments.size(); ++i) AppendArgument(line, Wide(arguments[i]));
    return line;
}

// "NAME.exe" beside the executable, nothing else; empty for a name that is a path.
std::filesystem::path ProgramBeside(const std::filesystem::path& programDir,
                                    const std::string& name) {
    if (name.empty() || name.find_first_of("\\/:") != std::string::npos) return {};
    return programDir / (Wide(name) + L".exe");
}

struct Standard {
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    HANDLE error = nullptr;
};

// Starts `program` with `arguments`. The handles in `streams` that are set become its
// standard ones and the only handles it inherits; the others it gets from its console, if
// it has one.
// Returns the process, or nothing with GetLastError telling why.
Handle Create(const std::filesystem::path& program, const std::vector<std::string>& arguments,
              DWORD flags, WORD show, const Standard& streams) {
    std::vector<HANDLE> inherited;
    for (const HANDLE handle : {streams.input, streams.output, streams.error})
        if (handle) inherited.push_back(handle);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = show;
    std::vector<unsigned char> attributes;
    if (!inherited.empty()) {
        startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = streams.input;
        startup.StartupInfo.hStdOutput = streams.output;
        startup.StartupInfo.hStdError = streams.error;
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributes.resize(size);
        startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
        if (!InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size) ||
            !UpdateProcThreadAttribute(startup.lpAttributeList, 0,
                                       PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                       inherited.size() * sizeof(HANDLE), nullptr, nullptr))
            return {};
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }

    std::wstring line = CommandLine(program, arguments);
    PROCESS_INFORMATION started{};
    const BOOL created =
        CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, !inherited.empty(),
                       flags | CREATE_DEFAULT_ERROR_MODE | CREATE_UNICODE_ENVIRONMENT, nullptr,
                       nullptr, &startup.StartupInfo, &started);
    const DWORD error = GetLastError();
    if (startup.lpAttributeList) DeleteProcThreadAttributeList(startup.lpAttributeList);
    if (!created) {
        SetLastError(error);
        return {};
    }
    CloseHandle(started.hThread);
    return Handle(started.hProcess);
}

// Everything `pipe` gives until its last writer closes it, from UTF-8 into code page 1251;
// only the first 64 kB are kept, though all is read so that the writer never stalls.
std::string ReadAll(HANDLE pipe) {
    constexpr std::size_t kKept = 64 * 1024;
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, std::min<std::size_t>(got, kKept - std::min(kKept, text.size())));
    return Utf8ToCp1251(text);
}

// A process of ours until it is waited for; empty when none was started. It is created on a
// thread of its own: under Wine creating one blocks the caller for longer than building a
// window takes, and the caller has a window to build meanwhile.
class Win32StartedCommand final : public StartedCommand {
public:
    Win32StartedCommand() = default;
    // `create` makes the process, or returns none when it cannot be started.
    explicit Win32StartedCommand(std::function<Handle()> create)
        : creating_([this, create = std::move(create)] { process_ = create(); }) {}
    ~Win32StartedCommand() override {
        Created();
        if (process_) WaitForSingleObject(process_.Get(), INFINITE);
    }
    Win32StartedCommand(const Win32StartedCommand&) = delete;
    Win32StartedCommand& operator=(const Win32StartedCommand&) = delete;

    void Wait(const std::function<void()>& whileWaiting) override {
        Created();
        while (process_ && WaitForSingleObject(process_.Get(), 200) == WAIT_TIMEOUT)
            if (whileWaiting) whileWaiting();
        process_ = Handle();
    }

private:
    void Created() {
        if (creating_.joinable()) creating_.join();
    }

    Handle process_;
    std::thread creating_;
};

class Win32CommandRunner final : public CommandRunner {
public:
    explicit Win32CommandRunner(std::filesystem::path programDir)
        : programDir_(std::move(programDir)) {}

    void Launch(const std::vector<std::string>& arguments, LaunchEnded ended) override {
        if (arguments.empty()) return;
        const auto program = ProgramBeside(programDir_, arguments.front());
        const auto cannotStart = [&](DWORD error) {
            if (ended)
                ended({false, 0,
                       "Cannot start \"" + PathText(program.empty() ? arguments.front() : program) +
                           "\". " + SystemErrorText(error)});
        };
        if (program.empty()) return cannotStart(ERROR_INVALID_NAME);

        // The standard error comes to us only when someone wants to hear of it.
        Handle errorsRead;
        Handle errorsWrite;
        if (ended) {
            SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
            HANDLE read = nullptr;
            HANDLE write = nullptr;
            if (!CreatePipe(&read, &write, &inheritable, 0)) return cannotStart(GetLastError());
            errorsRead = Handle(read);
            errorsWrite = Handle(write);
            SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
        }
        Handle process = Create(program, arguments, CREATE_NEW_CONSOLE, SW_SHOWNORMAL,
                                {nullptr, nullptr, errorsWrite.Get()});
        if (!process) return cannotStart(GetLastError());
        if (!ended) return;
        errorsWrite = Handle();  // the pipe ends when the command's copy of it does
        std::thread([process = std::move(process), errors = std::move(errorsRead),
                     ended = std::move(ended)] {
            LaunchEnd end{true, 0, ReadAll(errors.Get())};
            WaitForSingleObject(process.Get(), INFINITE);
            GetExitCodeProcess(process.Get(), &end.exitCode);
            ended(end);
        }).detach();
    }

    std::unique_ptr<StartedCommand> Start(const std::vector<std::string>& arguments,
                                          const std::filesystem::path& output) override {
        // Created before the command runs, as the command interpreter's redirection does: a
        // command that cannot be started leaves it empty.
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        Handle out(CreateFileW(output.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        const auto program =
            arguments.empty() ? std::filesystem::path() : ProgramBeside(programDir_, arguments.front());
        if (!out || program.empty())
            return std::make_unique<Win32StartedCommand>();
        // Without a console at all: a hidden one is a console host process more to start,
        // which under Wine takes longer than the command itself.
        return std::make_unique<Win32StartedCommand>(
            [program, arguments, out = std::make_shared<Handle>(std::move(out))] {
                return Create(program, arguments, DETACHED_PROCESS, SW_HIDE,
                              {nullptr, out->Get(), nullptr});
            });
    }

private:
    std::filesystem::path programDir_;
};

}  // namespace

std::unique_ptr<CommandRunner> MakeSystemCommandRunner(std::filesystem::path programDir) {
    return std::make_unique<Win32CommandRunner>(std::move(programDir));
}

}  // namespace zv
