#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "core/Design.h"
#include "core/TextWidth.h"

// What both windows do to build their controls from the design tables, and the small holders
// of the GDI objects they keep.
namespace zv::win32 {

// Code page 1251 bytes as the UTF-16 the W functions take, and back.
std::wstring Wide(std::string_view text);
std::string Narrow(std::wstring_view text);

// The text of a window, whole.
std::wstring WindowText(HWND window);

// Design pixels (96 dots per inch) at `dpi`.
inline int Scale(int pixels, UINT dpi) {
    return MulDiv(pixels, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

inline COLORREF Rgb(design::Colour colour) {
    return RGB(colour.red, colour.green, colour.blue);
}

// Owns one GDI object and deletes it when it goes or takes another.
template <typename Handle>
class GdiObject {
public:
    GdiObject() = default;
    explicit GdiObject(Handle handle) : handle_(handle) {}
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    ~GdiObject() { Reset(); }

    void Reset(Handle handle = nullptr) {
        if (handle_ != nullptr) DeleteObject(handle_);
        handle_ = handle;
    }
    Handle Get() const { return handle_; }

private:
    Handle handle_ = nullptr;
};

using Font = GdiObject<HFONT>;
using Brush = GdiObject<HBRUSH>;
using Bitmap = GdiObject<HBITMAP>;

// `font` at `dpi`; Cyrillic characters either way.
HFONT MakeFont(const design::Font& font, UINT dpi);

// The advances of the font selected into `dc`, as GDI lays text out: each code page 1251
// character's own, characters another font stands in for included.
FontAdvances AdvancesOf(HDC dc);

// The window class of the program's windows, which are given their object in
// CREATESTRUCT::lpCreateParams and get their messages through `Window::Message`.
template <typename Window>
LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* object = reinterpret_cast<Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        object = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        object->hwnd_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
    }
    return object != nullptr ? object->Message(message, wParam, lParam)
                             : DefWindowProcW(window, message, wParam, lParam);
}

// The class of one of the program's windows with `procedure` and `name`: the program's
// icon, the arrow cursor and the button face behind.
WNDCLASSEXW FormClass(WNDPROC procedure, const wchar_t* name);

// The identifier of the control at `index` of its form's table.
inline int ControlId(std::size_t index) {
    return 100 + static_cast<int>(index);
}

// Creates the child window that `control`, one of `form`'s controls, stands for: its class
// and styles from its kind (with `style` added), its caption and its identifier; Place puts it
// in its place.
HWND CreateControl(HWND parent, const design::Form& form, const design::Control& control,
                   DWORD style = 0);

// Moves `window` to `control`'s place at `dpi`, `origin` added.
void Place(HWND window, const design::Control& control, UINT dpi, POINT origin = {});

// The picture of a button as a BitBtn shows it: its bottom-left pixel's colour transparent,
// and a greyed copy for the disabled button. The image list is the button's.
void SetButtonPicture(HWND button, design::Picture picture, int spacing, UINT dpi);

// The program's icon at `size` pixels.
HICON LoadProgramIcon(int size);

}  // namespace zv::win32
