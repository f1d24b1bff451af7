#include "tools/messenger/win32/Popup.h"

#include <commctrl.h>

namespace zv::messenger {

namespace {

int Dpi() {
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

}  // namespace

int Scaled(int pixels) {
    static const int dpi = Dpi();
    return MulDiv(pixels, dpi, 96);
}

RECT WorkArea() {
    RECT area{0, 0, 1024, 768};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return area;
}

HFONT MessageFont() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

void RegisterPopupClass(const wchar_t* name, WNDPROC procedure, DWORD controls) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    if (GetClassInfoExW(instance, name, &type)) return;
    INITCOMMONCONTROLSEX common{sizeof common, controls};
    InitCommonControlsEx(&common);
    type.lpfnWndProc = procedure;
    type.hInstance = instance;
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    type.hbrBackground = GetSysColorBrush(COLOR_3DFACE);
    type.lpszClassName = name;
    RegisterClassExW(&type);
}

void KeepFocus(HWND window, WPARAM activation, HWND& focus) {
    if (LOWORD(activation) == WA_INACTIVE) {
        if (const HWND had = GetFocus(); had && IsChild(window, had)) focus = had;
    } else {
        SetFocus(focus);
    }
}

}  // namespace zv::messenger
