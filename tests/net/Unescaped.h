#pragma once

#include <string>

namespace zv::test {

// `text` with the escapes \0 \n \r \\ and \xHH written out as the bytes they stand for, as
// the end-to-end scripts give datagrams and names on a command line.
inline std::string Unescaped(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            bytes += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == '0') {
            bytes += '\0';
        } else if (c == 'n') {
            bytes += '\n';
        } else if (c == 'r') {
            bytes += '\r';
        } else if (c == 'x' && i + 2 < text.size()) {
            bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return bytes;
}

}  // namespace zv::test
