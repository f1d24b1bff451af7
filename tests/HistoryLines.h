#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/HistoryBuffer.h"

// History buffers made from and turned into plain lists of lines, for the test suites.
namespace zv::test {

inline std::vector<std::string> Lines(const HistoryBuffer& buffer) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < buffer.Count(); ++i) lines.emplace_back(buffer[i]);
    return lines;
}

// A buffer as loaded from a file holding `bytes`.
inline HistoryBuffer FromFile(std::string_view bytes) {
    FileBytes file{decltype(FileBytes::data)(static_cast<char*>(std::malloc(bytes.size() + 1))),
                   bytes.size()};
    std::memcpy(file.data.get(), bytes.data(), bytes.size());
    return HistoryBuffer(std::move(file));
}

// A buffer as loaded from a file of `lines`, each ended by CR LF.
inline HistoryBuffer FileBuffer(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    return FromFile(bytes);
}

// A buffer of `lines` added one by one, as sends add them.
inline HistoryBuffer Buffer(const std::vector<std::string>& lines) {
    HistoryBuffer buffer;
    for (const std::string& line : lines) buffer.Append(line);
    return buffer;
}

}  // namespace zv::test
