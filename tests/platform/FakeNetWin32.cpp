#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/Files.h"
#include "tools/ipmsg/Win32Text.h"

// Stands in for net.exe in the tests of the Windows platform layer. It writes the arguments
// after its name, each as UTF-8 ended by NUL, to its standard output, or to its standard
// error when ZV_FAKE_NET_ARGS is "error"; with ZV_FAKE_NET_PROGRAM_DIR set it writes its
// ProgramDir() instead. It first sleeps ZV_FAKE_NET_SLEEP milliseconds; at the end it
// writes ZV_FAKE_NET_ERROR to its standard error and exits with ZV_FAKE_NET_EXIT.
namespace {

using zv::ipmsg::Utf8;

std::wstring Variable(const wchar_t* name) {
    wchar_t value[1024];
    const DWORD length = GetEnvironmentVariableW(name, value, std::size(value));
    return length < std::size(value) ? std::wstring(value, length) : std::wstring();
}

void Write(DWORD which, const std::string& bytes) {
    DWORD written = 0;
    WriteFile(GetStdHandle(which), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
              nullptr);
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
    std::string out;
    if (!Variable(L"ZV_FAKE_NET_PROGRAM_DIR").empty()) {
        out = Utf8(zv::ProgramDir().native());
    } else {
        for (int i = 1; i < argc; ++i) out += Utf8(argv[i]) + '\0';
    }
    Sleep(static_cast<DWORD>(_wtoi(Variable(L"ZV_FAKE_NET_SLEEP").c_str())));
    Write(Variable(L"ZV_FAKE_NET_ARGS") == L"error" ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE, out);
    Write(STD_ERROR_HANDLE, Utf8(Variable(L"ZV_FAKE_NET_ERROR")));
    return _wtoi(Variable(L"ZV_FAKE_NET_EXIT").c_str());
}
