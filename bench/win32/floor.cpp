// The floor for the Windows start-up benchmark: a bare Win32 program whose one window holds
// the main window's controls, made from the same design table by the same code, with the
// same common controls (the manifest's), fonts and size, and nothing in them: no pictures,
// no history, no listing. It quits at its first paint.
#include <windows.h>

#include <commctrl.h>

#include "core/Design.h"
#include "win32/Controls.h"

namespace {

using namespace zv;

const design::Form& kForm = design::kForm1;

LRESULT CALLBACK FloorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            const UINT dpi = GetDpiForWindow(window);
            static const win32::Font windowFont(win32::MakeFont(kForm.font, dpi));
            static const win32::Font messageFont(win32::MakeFont(design::kMessageFont, dpi));
            for (const design::Control& control : kForm.controls) {
                const HWND child = win32::CreateControl(window, kForm, control);
                win32::Place(child, control, dpi);
                const HFONT font =
                    control.font.family.empty() ? windowFont.Get() : messageFont.Get();
                SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
            }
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
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                        ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = FloorProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszClassName = L"Floor";
    RegisterClassW(&windowClass);
    RECT rect{0, 0, kForm.clientWidth, design::kCompactHeight - design::kDesignedFrameHeight};
    constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    AdjustWindowRect(&rect, kStyle, FALSE);
    const HWND window = CreateWindowExW(
        WS_EX_APPWINDOW, L"Floor", L"Floor", kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
        rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, instance, nullptr);
    ShowWindow(window, show);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
