#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/Files.h"
#include "tools/ipmsg/Win32Text.h"

// Stands in for net.exe beside Zavorora.exe in the end-to-end tests under Wine, as the fake
// `net` script does for the Linux build. It logs every call to calls.log beside it; for
// `view` it waits while a file "hold" is there, then prints a listing; for `send` it writes
// its arguments, each as UTF-8 ended by NUL, to send.args, and, while a file "fail" is there,
// says on its standard error that the name was not found and exits with 2.
namespace {

using zv::ipmsg::Utf8;

void Append(const std::filesystem::path& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

void Write(DWORD which, std::string_view bytes) {
    DWORD written = 0;
    WriteFile(GetStdHandle(which), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
              nullptr);
}

bool Exists(const std::filesystem::path& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
    const std::filesystem::path dir = zv::ProgramDir();
    std::string call;
    for (int i = 1; i < argc; ++i) call += (i > 1 ? " " : "") + Utf8(argv[i]);
    Append(dir / "calls.log", call + "\n");

    if (argc > 1 && std::wstring_view(argv[1]) == L"view") {
        while (Exists(dir / "hold")) Sleep(50);
        Write(STD_OUTPUT_HANDLE,
              "Server Name            Remark\r\n\r\n"
              "-------------------------------------------\r\n"
              "\\\\ALPHA                  Accounting\r\n\\\\beta\r\n"
              "The command completed successfully.\r\n");
        return 0;
    }
    std::string args;
    for (int i = 1; i < argc; ++i) args += Utf8(argv[i]) + '\0';
    Append(dir / "send.part", args);
    MoveFileExW((dir / "send.part").c_str(), (dir / "send.args").c_str(),
                MOVEFILE_REPLACE_EXISTING);
    if (Exists(dir / "fail")) {
        Write(STD_ERROR_HANDLE, "net: The name " + (argc > 2 ? Utf8(argv[2]) : std::string()) +
                                    " could not be found\n");
        return 2;
    }
    return 0;
}
