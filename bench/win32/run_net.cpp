// How long `net.exe view` takes to run under Wine when started as Zavorora.exe starts it
// (no console, its output in a file): the part of the start-up that no work of the program's
// own can shorten. Prints the milliseconds of each of RUNS runs, and of the call that creates
// the process, one run a line.
//   bench_run_net NET_EXE OUTPUT_FILE RUNS
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fputs("usage: bench_run_net NET_EXE OUTPUT_FILE RUNS\n", stderr);
        return 2;
    }
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const auto since = [&](const LARGE_INTEGER& start) {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 /
               static_cast<double>(frequency.QuadPart);
    };
    for (int run = 0, runs = _wtoi(argv[3]); run < runs; ++run) {
        LARGE_INTEGER start;
        QueryPerformanceCounter(&start);
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        const HANDLE out = CreateFileW(argv[2], GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
        startup.wShowWindow = SW_HIDE;
        startup.hStdOutput = out;
        std::wstring line = std::wstring(L"\"") + argv[1] + L"\" view";
        PROCESS_INFORMATION process{};
        if (out == INVALID_HANDLE_VALUE ||
            !CreateProcessW(argv[1], line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                            nullptr, &startup, &process)) {
            std::fprintf(stderr, "bench_run_net: cannot start %ls\n", argv[1]);
            return 1;
        }
        const double created = since(start);
        WaitForSingleObject(process.hProcess, INFINITE);
        std::printf("%.1f %.1f\n", since(start), created);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        CloseHandle(out);
    }
    return 0;
}
