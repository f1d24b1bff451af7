#pragma once

#include <string>
#include <string_view>
#include <vector>

// `net` and its console, the same on every system: the arguments and the text written are
// UTF-8. Each system's entry point hands its arguments to Main.
namespace zv::net {

// Runs `net` with `args`, the arguments after the program's name; returns its exit status.
int Main(const std::vector<std::string>& args);

// Writes `text` to the standard output or the standard error, as the system shows it.
void WriteOut(std::string_view text);
void WriteError(std::string_view text);

// Whether someone may be watching: one of the standard streams is a terminal.
bool Attended();

}  // namespace zv::net
