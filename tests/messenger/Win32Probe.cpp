// What the end-to-end tests of the Windows service need to see or do on Wine's desktop and
// on the service's pipe, as a program of the same Wine prefix:
//
//   messenger_win32_probe boxes [--close]
//                                      the service's boxes, front first: a line
//                                      "box X Y ICON" (information or warning), then each
//                                      line of the box's text after a tab; with --close,
//                                      each box read is closed as its close box does
//   messenger_win32_probe header       the first line of the front box's text a character a
//                                      line, each after the place where its text area
//                                      draws it ("X<TAB>CHARACTER"), and last the place
//                                      where the line ends
//   messenger_win32_probe list         the service's list of messages, if shown: a line
//                                      "list ROWS", a line "note" and each line of the note
//                                      after a tab, then a line per row "row X Y SELECTED"
//                                      (the middle of the row on the screen, * or -) with its
//                                      three columns after tabs, and a line per button
//                                      "button X Y CAPTION"
//   messenger_win32_probe close        closes every box as its close box does
//   messenger_win32_probe foreground   the caption of the window that has the keyboard
//   messenger_win32_probe typing SECONDS
//                                      a window "Набор текста" with a text field that takes
//                                      the keyboard; after SECONDS it prints what was typed
//   messenger_win32_probe unfinished   sends the start of a request on the service's pipe and
//                                      prints the reply: "ok" or "error", then its text, or
//                                      "closed"
//   messenger_win32_probe security     the owner and access list of the service's pipe, in
//                                      SDDL, with the user's SID written as USER
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <aclapi.h>
#include <commctrl.h>
#include <sddl.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/ipmsg/Request.h"
#include "tools/ipmsg/ServicePipe.h"
#include "tools/ipmsg/Win32Text.h"

namespace {

using zv::ipmsg::Utf16;
using zv::ipmsg::Utf8;

void Print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// Asked of the window itself, as GetWindowText does not for another program's.
std::wstring TextOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)) + 1,
                      L'\0');
    text.resize(static_cast<std::size_t>(
        SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

// The pixels of `area` of the screen.
std::string Pixels(HDC from, const RECT& area) {
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    const HDC memory = CreateCompatibleDC(from);
    BITMAPINFO format{};
    format.bmiHeader = {sizeof format.bmiHeader, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(memory, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, from, area.left, area.top, SRCCOPY);
    GdiFlush();
    std::string pixels(static_cast<const char*>(bits),
                       static_cast<std::size_t>(width * height * 4));
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    return pixels;
}

// The system icon `name` as a static control draws it on a dialog's face.
std::string IconPixels(LPCWSTR name, int width, int height) {
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    const RECT area{0, 0, width, height};
    FillRect(memory, &area, GetSysColorBrush(COLOR_3DFACE));
    DrawIconEx(memory, 0, 0, LoadIconW(nullptr, name), 0, 0, 0, nullptr, DI_NORMAL);
    const std::string pixels = Pixels(memory, area);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// Which system icon the control `icon` shows, as seen on the screen: Wine gives each
// program icons of its own.
const char* IconKind(HWND icon) {
    RECT area{};
    GetWindowRect(icon, &area);
    const HDC screen = GetDC(nullptr);
    const std::string shown = Pixels(screen, area);
    ReleaseDC(nullptr, screen);
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (shown == IconPixels(IDI_WARNING, width, height)) return "warning";
    if (shown == IconPixels(IDI_INFORMATION, width, height)) return "information";
    return "other";
}

bool IsBox(HWND window) {
    wchar_t type[64] = {};
    GetClassNameW(window, type, 64);
    return std::wstring(type) == L"Zavorora.MessengerBox" && IsWindowVisible(window);
}

bool IsList(HWND window) {
    wchar_t type[64] = {};
    GetClassNameW(window, type, 64);
    return std::wstring(type) == L"Zavorora.MessageList" && IsWindowVisible(window);
}

BOOL CALLBACK CloseBox(HWND box, LPARAM) {
    if (IsBox(box)) PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
    return TRUE;
}

// Memory in the process of `window`, where its list view can write what it is asked for.
class Remote {
public:
    Remote(HWND window, std::size_t size) {
        DWORD id = 0;
        GetWindowThreadProcessId(window, &id);
        process_ =
            OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, id);
        base_ = static_cast<char*>(
            VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    }
    ~Remote() {
        VirtualFreeEx(process_, base_, 0, MEM_RELEASE);
        CloseHandle(process_);
    }
    Remote(const Remote&) = delete;
    Remote& operator=(const Remote&) = delete;

    char* At(std::size_t offset) const { return base_ + offset; }
    void Write(std::size_t offset, const void* data, std::size_t size) const {
        WriteProcessMemory(process_, base_ + offset, data, size, nullptr);
    }
    void Read(std::size_t offset, void* data, std::size_t size) const {
        ReadProcessMemory(process_, base_ + offset, data, size, nullptr);
    }

private:
    HANDLE process_ = nullptr;
    char* base_ = nullptr;
};

std::wstring ItemText(const Remote& remote, HWND view, int row, int column) {
    constexpr std::size_t kChars = 1024;
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = reinterpret_cast<wchar_t*>(remote.At(sizeof item));
    item.cchTextMax = kChars;
    remote.Write(0, &item, sizeof item);
    const auto length = static_cast<std::size_t>(SendMessageW(
        view, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(remote.At(0))));
    std::wstring text(std::min(length, kChars - 1), L'\0');
    remote.Read(sizeof item, text.data(), text.size() * sizeof(wchar_t));
    return text;
}

POINT Middle(const RECT& area) {
    return {(area.left + area.right) / 2, (area.top + area.bottom) / 2};
}

BOOL CALLBACK PrintList(HWND list, LPARAM) {
    if (!IsList(list)) return TRUE;
    const HWND view = FindWindowExW(list, nullptr, WC_LISTVIEWW, nullptr);
    const auto rows = static_cast<int>(SendMessageW(view, LVM_GETITEMCOUNT, 0, 0));
    Print("list " + std::to_string(rows) + "\nnote\n\t");
    for (const char c : Utf8(TextOf(FindWindowExW(list, nullptr, L"Static", nullptr))))
        Print(c == '\n' ? std::string("\n\t") : std::string(1, c));
    Print("\n");
    const Remote remote(list, 4096);
    for (int row = 0; row < rows; ++row) {
        RECT bounds{LVIR_BOUNDS, 0, 0, 0};
        remote.Write(0, &bounds, sizeof bounds);
        SendMessageW(view, LVM_GETITEMRECT, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(remote.At(0)));
        remote.Read(0, &bounds, sizeof bounds);
        POINT middle = Middle(bounds);
        ClientToScreen(view, &middle);
        const bool selected =
            SendMessageW(view, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) != 0;
        Print("row " + std::to_string(middle.x) + " " + std::to_string(middle.y) +
              (selected ? " *" : " -"));
        for (int column = 0; column < 3; ++column)
            Print("\t" + Utf8(ItemText(remote, view, row, column)));
        Print("\n");
    }
    for (HWND button = nullptr; (button = FindWindowExW(list, button, L"Button", nullptr));) {
        RECT frame{};
        GetWindowRect(button, &frame);
        const POINT middle = Middle(frame);
        Print("button " + std::to_string(middle.x) + " " + std::to_string(middle.y) + " " +
              Utf8(TextOf(button)) + "\n");
    }
    return TRUE;
}

// Prints the box, and closes it when `close` is set.
BOOL CALLBACK PrintBox(HWND box, LPARAM close) {
    if (!IsBox(box)) return TRUE;
    RECT frame{};
    GetWindowRect(box, &frame);
    const HWND icon = FindWindowExW(box, nullptr, L"Static", nullptr);
    const char* kind = IconKind(icon);
    Print("box " + std::to_string(frame.left) + " " + std::to_string(frame.top) + " " + kind +
          "\n");
    std::string text = Utf8(TextOf(FindWindowExW(box, nullptr, L"Edit", nullptr)));
    std::string lines = "\t";
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        lines += text[i];
        if (text[i] == '\n') lines += '\t';
    }
    Print(lines + "\n");
    if (close) PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
    return TRUE;
}

BOOL CALLBACK FindFrontBox(HWND window, LPARAM found) {
    if (!IsBox(window)) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

int Header() {
    HWND box = nullptr;
    EnumWindows(FindFrontBox, reinterpret_cast<LPARAM>(&box));
    const HWND memo = FindWindowExW(box, nullptr, L"Edit", nullptr);
    if (memo == nullptr) return 2;
    const std::wstring text = TextOf(memo);
    const auto length = static_cast<std::size_t>(SendMessageW(memo, EM_LINELENGTH, 0, 0));
    for (std::size_t i = 0; i <= length && i <= text.size(); ++i) {
        const auto place = static_cast<short>(LOWORD(SendMessageW(memo, EM_POSFROMCHAR, i, 0)));
        Print(std::to_string(place) + "\t" + (i < length ? Utf8(text.substr(i, 1)) : "") + "\n");
    }
    return 0;
}

int Typing(int seconds) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const HWND window =
        CreateWindowExW(0, L"#32770", L"Набор текста", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300,
                        120, nullptr, nullptr, instance, nullptr);
    const HWND field = CreateWindowExW(0, L"Edit", nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, 10,
                                       10, 260, 24, window, nullptr, instance, nullptr);
    SetForegroundWindow(window);
    SetFocus(field);
    Print("ready\n");
    std::fflush(stdout);
    const DWORD end = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    for (DWORD now = GetTickCount(); now < end; now = GetTickCount()) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, end - now, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    Print(Utf8(TextOf(field)) + "\n");
    return 0;
}

HANDLE OpenPipe() {
    const std::wstring name = zv::ipmsg::ServicePipeName(zv::ipmsg::UserSid());
    const HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        Print("cannot open " + Utf8(name) + "\n");
        std::exit(2);
    }
    return pipe;
}

int Security() {
    const HANDLE pipe = OpenPipe();
    PSID owner = nullptr;
    PACL access = nullptr;
    PSECURITY_DESCRIPTOR security = nullptr;
    LPWSTR text = nullptr;
    constexpr SECURITY_INFORMATION kWhat = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    if (GetSecurityInfo(pipe, SE_FILE_OBJECT, kWhat, &owner, nullptr, &access, nullptr,
                        &security) != ERROR_SUCCESS ||
        !ConvertSecurityDescriptorToStringSecurityDescriptorW(security, SDDL_REVISION_1, kWhat,
                                                              &text, nullptr)) {
        Print("unreadable\n");
        return 2;
    }
    std::wstring sddl = text;
    const std::wstring user = zv::ipmsg::UserSid();
    for (std::size_t at; (at = sddl.find(user)) != std::wstring::npos;)
        sddl.replace(at, user.size(), L"USER");
    Print(Utf8(sddl) + "\n");
    LocalFree(text);
    LocalFree(security);
    CloseHandle(pipe);
    return 0;
}

int Unfinished() {
    const HANDLE pipe = OpenPipe();
    const std::string request =
        zv::ipmsg::EncodeRequest({zv::ipmsg::Request::Command::kView, {}, {}, false});
    DWORD moved = 0;
    WriteFile(pipe, request.data(), 5, &moved, nullptr);
    std::string reply;
    char buffer[4096];
    while (ReadFile(pipe, buffer, sizeof buffer, &moved, nullptr) && moved > 0)
        reply.append(buffer, moved);
    CloseHandle(pipe);
    const auto decoded = zv::ipmsg::DecodeReply(reply);
    Print(decoded ? std::string(decoded->ok ? "ok" : "error") + "\n" + decoded->text + "\n"
                  : std::string("closed\n"));
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
    _setmode(_fileno(stdout), _O_BINARY);  // LF, as the tests read it
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"boxes") {
        EnumWindows(PrintBox, argc == 3 && std::wstring(argv[2]) == L"--close");
        return 0;
    }
    if (command == L"list") {
        EnumWindows(PrintList, 0);
        return 0;
    }
    if (command == L"header") return Header();
    if (command == L"close") {
        EnumWindows(CloseBox, 0);
        return 0;
    }
    if (command == L"foreground") {
        Print(Utf8(TextOf(GetForegroundWindow())) + "\n");
        return 0;
    }
    if (command == L"typing" && argc == 3) return Typing(std::stoi(argv[2]));
    if (command == L"unfinished") return Unfinished();
    if (command == L"security") return Security();
    std::fputs(
        "usage: messenger_win32_probe boxes [--close] | header | list | close | foreground | "
        "typing SECONDS | "
        "unfinished | security\n",
        stderr);
    return 2;
}
