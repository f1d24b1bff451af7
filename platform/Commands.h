#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Starting the `net` command. The program is looked up first beside the executable, then
// on the search path; no command interpreter stands in between, so no text of ours can
// change what runs. Arguments are code page 1251 bytes and reach the command as UTF-8.
namespace zv {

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

    // Starts the command detached and returns at once; its result is not examined.
    virtual void Launch(const std::vector<std::string>& arguments) = 0;

    // Creates or empties `output`, then starts the command hidden with its standard output
    // written there, and returns at once: the caller goes on with other work while it runs
    // and waits for it when it needs the output. A command that cannot be found or started
    // leaves `output` empty; only an `output` that cannot be created leaves it absent.
    virtual std::unique_ptr<StartedCommand> Start(const std::vector<std::string>& arguments,
                                                  const std::filesystem::path& output) = 0;
};

std::unique_ptr<CommandRunner> MakeSystemCommandRunner(std::filesystem::path programDir);

}  // namespace zv
