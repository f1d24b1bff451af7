#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>

#include "tools/ipmsg/Win32Text.h"
#include "tools/net/Console.h"

// A console shows UTF-16 text; a file or a pipe gets UTF-8 bytes, as a caller that keeps the
// listing reads them.
namespace zv::net {

namespace {

bool IsConsole(HANDLE stream) {
    DWORD mode = 0;
    return GetConsoleMode(stream, &mode) != 0;
}

void Write(DWORD which, std::string_view text) {
    const HANDLE stream = GetStdHandle(which);
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    if (!IsConsole(stream)) {
        while (!text.empty() &&
               WriteFile(stream, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
               written > 0) {
            text.remove_prefix(written);
        }
        return;
    }
    // In pieces, as older consoles refuse long writes, never between two halves of a
    // surrogate pair.
    constexpr std::size_t kPiece = 8192;
    const std::wstring whole = ipmsg::Utf16(text);
    std::wstring_view wide = whole;
    while (!wide.empty()) {
        std::size_t size = std::min(wide.size(), kPiece);
        if (size < wide.size() && IS_HIGH_SURROGATE(wide[size - 1])) --size;
        if (!WriteConsoleW(stream, wide.data(), static_cast<DWORD>(size), &written, nullptr) ||
            written == 0) {
            return;
        }
        wide.remove_prefix(written);
    }
}

}  // namespace

void WriteOut(std::string_view text) {
    Write(STD_OUTPUT_HANDLE, text);
}

void WriteError(std::string_view text) {
    Write(STD_ERROR_HANDLE, text);
}

bool Attended() {
    return IsConsole(GetStdHandle(STD_INPUT_HANDLE)) ||
           IsConsole(GetStdHandle(STD_OUTPUT_HANDLE)) || IsConsole(GetStdHandle(STD_ERROR_HANDLE));
}

}  // namespace zv::net

// The arguments come as UTF-16, whatever the system's code page.
int wmain(int argc, wchar_t* argv[]) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(zv::ipmsg::Utf8(argv[i]));
    return zv::net::Main(args);
}
