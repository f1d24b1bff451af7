#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Child processes and an X server for tests, started without a shell.
namespace zvtest {

class Process {
public:
    struct Options {
        bool captureStdout = false;
        bool quiet = false;                // standard error to /dev/null
        std::filesystem::path workingDir;  // empty: ours
        bool captureStderr = false;        // standard error into the captured output too
    };

    explicit Process(const std::vector<std::string>& argv) : Process(argv, Options{}) {}
    Process(const std::vector<std::string>& argv, const Options& options);
    ~Process();  // kills and reaps the process when it still runs
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return pid_; }

    // The next line of the captured output, without its line end; nothing when the
    // output ends or `timeout` passes first.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);

    // The exit status (128 + signal number when killed), or nothing when the process
    // still runs after `timeout`.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    bool Running();
    void Signal(int signal);

private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    std::string buffered_;
    std::optional<int> status_;
};

// Runs a program to its end and gives its exit status and standard output.
struct Output {
    int status;
    std::string text;
};
Output Run(const std::vector<std::string>& argv);

// An Xvfb server on a free display, for the life of the object.
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    std::string Display() const { return display_; }

private:
    std::optional<Process> server_;
    std::string display_;
};

// A fresh temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, std::string_view bytes);
void WriteScript(const std::filesystem::path& path, std::string_view text);

void SleepFor(std::chrono::milliseconds duration);

// Polls `ready` until it holds or `timeout` passes; gives its last answer.
template <typename F>
bool WaitUntil(F ready, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= end) return ready();
        SleepFor(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace zvtest
