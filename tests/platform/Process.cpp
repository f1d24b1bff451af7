#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace zvtest {
namespace {

[[noreturn]] void Fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

int Status(int raw) {
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const Options& options) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    int pipe[2] = {-1, -1};
    if (options.captureStdout && ::pipe2(pipe, O_CLOEXEC) != 0) Fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.captureStdout) posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    if (options.captureStdout && options.captureStderr)
        posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
    if (options.quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!options.workingDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDir.c_str());
    const int error = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (options.captureStdout) {
        ::close(pipe[1]);
        stdout_ = pipe[0];
    }
    if (error != 0) {
        errno = error;
        Fail("cannot start " + argv.front());
    }
}

Process::~Process() {
    if (Running()) {
        Signal(SIGKILL);
        Wait(std::chrono::seconds(10));
    }
    if (stdout_ >= 0) ::close(stdout_);
}

std::optional<std::string> Process::ReadLine(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (const auto newline = buffered_.find('\n'); newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd fd{stdout_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        char chunk[256];
        const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<int> Process::Wait(std::chrono::milliseconds timeout) {
    WaitUntil([this] { return !Running(); }, timeout);
    return status_;
}

bool Process::Running() {
    if (status_) return false;
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) != pid_) return true;
    status_ = Status(raw);
    return false;
}

void Process::Signal(int signal) {
    if (!status_) ::kill(pid_, signal);
}

Output Run(const std::vector<std::string>& argv) {
    Process process(argv, {.captureStdout = true, .quiet = false, .workingDir = {}});
    Output output{-1, {}};
    while (const auto line = process.ReadLine(std::chrono::seconds(30)))
        output.text += *line + '\n';
    output.status = process.Wait(std::chrono::seconds(30)).value_or(-1);
    return output;
}

XServer::XServer() {
    server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0",
                                             "1280x1024x24", "-nolisten", "tcp"},
                    Process::Options{.captureStdout = true, .quiet = true, .workingDir = {}});
    const auto number = server_->ReadLine(std::chrono::seconds(30));
    if (!number || number->empty()) throw std::runtime_error("Xvfb did not start");
    display_ = ":" + *number;
}

// Ended gently, so that it removes its lock file and socket.
XServer::~XServer() {
    server_->Signal(SIGTERM);
    server_->Wait(std::chrono::seconds(10));
}

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zavorora-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) Fail("mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

void WriteScript(const std::filesystem::path& path, std::string_view text) {
    WriteFile(path, text);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

void SleepFor(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

}  // namespace zvtest
