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

class CommandRunner {
public:
    virtual ~CommandRunner() = default;

    // Starts the command detached and returns at once; its result is not examined.
    virtual void Launch(const std::vector<std::string>& arguments) = 0;

    // Creates or empties `output`, then starts the command hidden with its standard output
    // written there, and waits until it ends, calling `whileWaiting` after every 200 ms slice.
    // A command that cannot be found or started ends the wait at once and leaves `output`
    // empty; only an `output` that cannot be created leaves it absent.
    virtual void RunAndWait(const std::vector<std::string>& arguments,
                            const std::filesystem::path& output,
                            const std::function<void()>& whileWaiting) = 0;
};

std::unique_ptr<CommandRunner> MakeSystemCommandRunner(std::filesystem::path programDir);

}  // namespace zv
