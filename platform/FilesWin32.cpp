#include "platform/Files.h"
#include "platform/Win32.h"

namespace zv {

std::filesystem::path ProgramDir() {
    // A long path does not fit MAX_PATH: the buffer grows until the whole path fits, up to
    // the longest path Windows has.
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            throw Error("The program's own path is unknown. " + SystemErrorText(GetLastError()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() > 32768) throw Error("The program's own path is too long");
        path.resize(path.size() * 2);
    }
    return std::filesystem::path(path).parent_path() / "";
}

}  // namespace zv
