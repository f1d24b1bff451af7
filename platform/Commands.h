#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Starting the `net` command. No command interpreter stands in between, so no text of ours
// can change what runs. Arguments are code page 1251 bytes.
// - POSIX: the program is looked up first beside the executable, then on the search path;
//   the arguments reach it as UTF-8.
// - Windows: only "NAME.exe" beside the executable is started, never one on the search path
//   (the system's own net.exe has no `send`); the arguments reach its wmain as UTF-16, quoted
//   so that it gets exactly the texts given.
namespace zv {

// How a launched command ended.
struct LaunchEnd {
    // False when it could not be started at all; `errors` then says why.
    bool started = false;
    unsigned long exitCode = 0;
    // What it wrote on its standard error (read as UTF-8), in code page 1251.
    std::string errors;

    bool Failed() const { return !started || exitCode != 0; }
};

// Called once with how a launched command ended; see CommandRunner::Launch.
using LaunchEnded = std::function<void(const LaunchEnd&)>;

// A command started by CommandRunner::Start, to be waited for later.
class StartedCommand {
public:
    // Waits for a command that no one waited for, so that it leaves nothing behind.
    virtual ~StartedCommand() = default;

    // Waits until the command ends, calling `whileWaiting` after every 200 ms slice. Ends at
    // once for a command that has ended, was waited for, or could not start.
    virtual void Wait(const std::function<void()>& whileWaiting) = 0;
};

class CommandRunner {
public:
    virtual ~CommandRunner() = default;

    // Starts the command detached and returns at once, without waiting for it.
    // - POSIX: `ended` is never called: the command has no window of its own and tells the
    //   user itself (`net` through the messenger service's box when no terminal is there).
    // - Windows: the command runs in a console window of its own, shown, which closes when it
    //   ends, so the caller learns the result: its standard error goes to the runner, and
    //   `ended`, when given, is called once, with the exit code and that text, on a thread of
    //   the runner's own when the command ends, or on the caller's thread before Launch
    //   returns when it cannot start. A window posts it to itself (PostMessageW) and shows
    //   the reason in a box when LaunchEnd::Failed().
    virtual void Launch(const std::vector<std::string>& arguments, LaunchEnded ended) = 0;

    // Creates or empties `output`, then starts the command hidden with its standard output
    // written there, and returns at once: the caller goes on with other work while it runs
    // and waits for it when it needs the output. A command that cannot be found or started
    // leaves `output` empty; only an `output` that cannot be created leaves it absent.
    virtual std::unique_ptr<StartedCommand> Start(const std::vector<std::string>& arguments,
                                                  const std::filesystem::path& output) = 0;
};

std::unique_ptr<CommandRunner> MakeSystemCommandRunner(std::filesystem::path programDir);

}  // namespace zv
