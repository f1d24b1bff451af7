// The floor for the Windows start-up benchmark: a bare Win32 program with one fixed-size
// window holding the same kinds of controls as the main window, which quits at its first
// paint.
#include <windows.h>

namespace {

HWND Control(HWND parent, const wchar_t* kind, const wchar_t* text, DWORD style, int x, int y,
             int width, int height) {
    return CreateWindowExW(0, kind, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height,
                           parent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

LRESULT CALLBACK FloorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        const HFONT font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                       RUSSIAN_CHARSET, 0, 0, 0, 0, L"MS Sans Serif");
        HWND controls[10] = {
            Control(window, L"STATIC", L"Кому:", 0, 8, 16, 29, 13),
            Control(window, L"BUTTON", L"Всем", BS_AUTOCHECKBOX | WS_TABSTOP, 8, 40, 57, 21),
            Control(window, L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_TABSTOP, 160, 40, 224, 200),
            Control(window, L"EDIT", L"", ES_MULTILINE | WS_BORDER | WS_TABSTOP, 8, 88, 376, 113),
            Control(window, L"LISTBOX", L"", WS_BORDER | WS_VSCROLL, 8, 280, 376, 180),
        };
        for (int i = 0; i < 5; ++i)
            controls[5 + i] = Control(window, L"BUTTON", L"Кнопка", BS_PUSHBUTTON | WS_TABSTOP,
                                      8 + 76 * i, 216, 72, 28);
        SendMessageW(controls[2], CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"<Не выбран>"));
        SendMessageW(controls[2], CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"<Всем>"));
        for (HWND control : controls)
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        PostQuitMessage(0);
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = FloorProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"Floor";
    RegisterClassW(&windowClass);
    const HWND window = CreateWindowExW(0, L"Floor", L"Floor", WS_CAPTION | WS_SYSMENU,
                                        CW_USEDEFAULT, CW_USEDEFAULT, 400, 280, nullptr,
                                        nullptr, instance, nullptr);
    ShowWindow(window, show);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
