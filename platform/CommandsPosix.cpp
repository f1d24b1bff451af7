#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "core/Descriptor.h"
#include "core/Text.h"
#include "platform/Commands.h"

extern char** environ;

namespace zv {
namespace {

using namespace std::chrono_literals;

bool IsProgram(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Beside the executable first, then the search path: the order Windows uses for a program
// named without a path. The current directory is not searched.
std::filesystem::path FindProgram(const std::filesystem::path& programDir,
                                  const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return {};
    if (IsProgram(programDir / name)) return programDir / name;
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        if (!dir.empty() && IsProgram(std::filesystem::path(dir) / name))
            return std::filesystem::path(dir) / name;
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

// The argument texts in UTF-8, kept alive beside the argv array that points into them.
class Argv {
public:
    explicit Argv(const std::vector<std::string>& arguments) {
        for (const auto& argument : arguments) texts_.push_back(Cp1251ToUtf8(argument));
        for (auto& text : texts_) pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
    }
    char* const* get() { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

void WaitFor(pid_t child) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// For kernels without process descriptors (before Linux 5.3): checks often at first, so
// that a quick command costs next to nothing more than its own run, then every 10 ms.
void PollInSlices(pid_t child, const std::function<void()>& whileWaiting) {
    using Step = std::chrono::microseconds;
    auto sliceEnd = std::chrono::steady_clock::now() + 200ms;
    Step step(100);
    while (true) {
        const pid_t done = ::waitpid(child, nullptr, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR)) return;
        if (std::chrono::steady_clock::now() >= sliceEnd) {
            if (whileWaiting) whileWaiting();
            sliceEnd = std::chrono::steady_clock::now() + 200ms;
        }
        std::this_thread::sleep_for(step);
        step = std::min(step * 3 / 2, Step(10ms));
    }
}

// Waits on a process descriptor, 200 ms at a time: the wait costs nothing while it lasts
// and ends when the command does.
void WaitInSlices(pid_t child, const std::function<void()>& whileWaiting) {
    const auto descriptor = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (descriptor < 0) {
        PollInSlices(child, whileWaiting);
        return;
    }
    pollfd ended{descriptor, POLLIN, 0};
    while (true) {
        const int ready = ::poll(&ended, 1, 200);
        if (ready == 0) {
            if (whileWaiting) whileWaiting();
        } else if (ready > 0 || errno != EINTR) {
            break;
        }
    }
    ::close(descriptor);
    WaitFor(child);
}

// A child of ours until it is waited for; 0 is none.
class PosixStartedCommand final : public StartedCommand {
public:
    explicit PosixStartedCommand(pid_t child) : child_(child) {}
    ~PosixStartedCommand() override {
        if (child_ > 0) WaitFor(child_);
    }
    PosixStartedCommand(const PosixStartedCommand&) = delete;
    PosixStartedCommand& operator=(const PosixStartedCommand&) = delete;

    void Wait(const std::function<void()>& whileWaiting) override {
        if (child_ > 0) WaitInSlices(child_, whileWaiting);
        child_ = 0;
    }

private:
    pid_t child_;
};

class PosixCommandRunner final : public CommandRunner {
public:
    explicit PosixCommandRunner(std::filesystem::path programDir)
        : programDir_(std::move(programDir)) {}

    // The command is started from a short-lived intermediate child in a session of its
    // own, so it is adopted by init when it ends and never stays a zombie of ours.
    void Launch(const std::vector<std::string>& arguments, LaunchEnded) override {
        if (arguments.empty()) return;
        const auto program = FindProgram(programDir_, Cp1251ToUtf8(arguments.front()));
        if (program.empty()) return;
        Argv argv(arguments);
        const pid_t child = ::fork();
        if (child == 0) {
            // Only async-signal-safe calls from here on: the parent may run other threads.
            ::setsid();
            if (::fork() == 0) {
                const int null = ::open("/dev/null", O_RDONLY);
                if (null > 0) {
                    ::dup2(null, 0);
                    ::close(null);
                }
                ::close_range(3, ~0U, 0);
                ::execv(program.c_str(), argv.get());
            }
            ::_exit(0);
        }
        if (child > 0) WaitFor(child);
    }

    std::unique_ptr<StartedCommand> Start(const std::vector<std::string>& arguments,
                                          const std::filesystem::path& output) override {
        if (arguments.empty()) return std::make_unique<PosixStartedCommand>(0);
        // The output is created before the command runs, as the command interpreter's
        // redirection does: a command that cannot be started leaves it empty.
        const Descriptor out(
            ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (out.Get() < 0) return std::make_unique<PosixStartedCommand>(0);
        const auto program = FindProgram(programDir_, Cp1251ToUtf8(arguments.front()));
        if (program.empty()) return std::make_unique<PosixStartedCommand>(0);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out.Get(), 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        Argv argv(arguments);
        pid_t child = 0;
        const int failed =
            posix_spawn(&child, program.c_str(), &actions, nullptr, argv.get(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return std::make_unique<PosixStartedCommand>(failed ? 0 : child);
    }

private:
    std::filesystem::path programDir_;
};

}  // namespace

std::unique_ptr<CommandRunner> MakeSystemCommandRunner(std::filesystem::path programDir) {
    return std::make_unique<PosixCommandRunner>(std::move(programDir));
}

}  // namespace zv
