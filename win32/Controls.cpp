#include "win32/Controls.h"

#include <commctrl.h>

#include <array>
#include <climits>
#include <stdexcept>
#include <vector>

#include "core/Text.h"

namespace zv::win32 {

std::wstring Wide(std::string_view text) {
    const std::u16string utf16 = Cp1251ToUtf16(text);
    return {utf16.begin(), utf16.end()};
}

std::string Narrow(std::wstring_view text) {
    return Utf16ToCp1251(std::u16string(text.begin(), text.end()));
}

std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

HFONT MakeFont(const design::Font& font, UINT dpi) {
    LOGFONTW log{};
    log.lfHeight = -Scale(font.height, dpi);
    log.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
    log.lfUnderline = font.underline ? TRUE : FALSE;
    log.lfCharSet = RUSSIAN_CHARSET;
    log.lfQuality = DEFAULT_QUALITY;
    const std::wstring family = Wide(font.family);
    wcsncpy(log.lfFaceName, family.c_str(), LF_FACESIZE - 1);
    return CreateFontIndirectW(&log);
}

// All 256 characters are measured with one call. A fixed-pitch face keeps its pitch, and the
// characters whose advance differs from it are the odd ones; otherwise every character is
// looked up.
FontAdvances AdvancesOf(HDC dc) {
    std::string bytes(256, '\0');
    for (std::size_t byte = 0; byte < bytes.size(); ++byte) bytes[byte] = static_cast<char>(byte);
    const std::wstring characters = Wide(bytes);
    std::array<int, 256> ends{};
    SIZE size{};
    if (characters.size() != ends.size() ||
        !GetTextExtentExPointW(dc, characters.c_str(), static_cast<int>(ends.size()), INT_MAX,
                               nullptr, ends.data(), &size))
        throw std::runtime_error("The history list's font cannot be measured.");
    std::array<int, 256> advances{};
    for (std::size_t byte = 0; byte < ends.size(); ++byte)
        advances[byte] = (ends[byte] - (byte == 0 ? 0 : ends[byte - 1])) * 64;

    FontAdvances font;
    font.measure = [advances](unsigned char byte) { return advances[byte]; };
    TEXTMETRICW metrics{};
    // The flag, despite its name, is set for a variable pitch.
    if (!GetTextMetricsW(dc, &metrics) || (metrics.tmPitchAndFamily & TMPF_FIXED_PITCH) != 0)
        return font;
    font.fixedPitch = advances['0'];
    for (std::size_t byte = 0; byte < advances.size(); ++byte)
        if (advances[byte] != font.fixedPitch) font.odd.push_back(static_cast<unsigned char>(byte));
    return font;
}

namespace {

struct Class {
    const wchar_t* name;
    DWORD style;
};

Class ClassOf(const design::Control& control) {
    using design::Kind;
    switch (control.kind) {
        case Kind::CheckBox:
            return {WC_BUTTONW, BS_AUTOCHECKBOX | WS_TABSTOP};
        case Kind::DropDown:
            return {WC_COMBOBOXW, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP};
        case Kind::Memo:
            return {WC_EDITW, ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_TABSTOP};
        case Kind::Button:
            return {WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP};
        case Kind::ListBox:
            return {WC_LISTBOXW, LBS_NOTIFY | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP};
        case Kind::Label:
        case Kind::Link:
        case Kind::Panel:
        case Kind::Image:
            break;
    }
    return {WC_STATICW, SS_LEFT | SS_NOPREFIX};
}

// The drop-down's height is its list's too: room for a dozen entries.
constexpr int kDropDownListHeight = 200;

}  // namespace

WNDCLASSEXW FormClass(WNDPROC procedure, const wchar_t* name) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadProgramIcon(32);
    windowClass.hIconSm = LoadProgramIcon(16);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszClassName = name;
    return windowClass;
}

HWND CreateControl(HWND parent, const design::Form& form, const design::Control& control,
                   DWORD style) {
    const Class kind = ClassOf(control);
    const std::wstring caption = control.captioned ? Wide(control.caption) : std::wstring();
    const auto index = static_cast<std::size_t>(&control - form.controls.data());
    HWND window = CreateWindowExW(
        control.kind == design::Kind::Memo || control.kind == design::Kind::ListBox
            ? WS_EX_CLIENTEDGE
            : 0,
        kind.name, caption.c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | kind.style | style, 0,
        0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlId(index))),
        GetModuleHandleW(nullptr), nullptr);
    if (control.kind == design::Kind::CheckBox)
        SendMessageW(window, BM_SETCHECK, control.checked ? BST_CHECKED : BST_UNCHECKED, 0);
    return window;
}

void Place(HWND window, const design::Control& control, UINT dpi, POINT origin) {
    const design::Rect& r = control.place;
    const int height = control.kind == design::Kind::DropDown ? kDropDownListHeight : r.height;
    SetWindowPos(window, nullptr, Scale(r.left + origin.x, dpi), Scale(r.top + origin.y, dpi),
                 Scale(r.width, dpi), Scale(height, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

const wchar_t* ResourceOf(design::Picture picture) {
    switch (picture) {
        case design::Picture::Send:
            return L"BTN_SEND";
        case design::Picture::Clear:
            return L"BTN_CLEAR";
        case design::Picture::History:
            return L"BTN_HISTORY";
        case design::Picture::Help:
            return L"BTN_HELP";
        case design::Picture::Close:
            return L"BTN_CLOSE";
        case design::Picture::ClearHistory:
        case design::Picture::None:
            break;
    }
    return L"BTN_CLEARHISTORY";
}

// Premultiplied top-down pixels 0xAARRGGBB.
using Pixels = std::vector<std::uint32_t>;

// The picture's pixels at `size`, nearest neighbour, so that it stays crisp; the colour of
// its bottom-left pixel is left out.
Pixels LoadGlyph(design::Picture picture, int size) {
    Bitmap bitmap(static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), ResourceOf(picture),
                                                  IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    BITMAP info{};
    GetObjectW(bitmap.Get(), sizeof info, &info);
    const int width = info.bmWidth, height = info.bmHeight;
    BITMAPINFO header{};
    header.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    Pixels source(static_cast<std::size_t>(width * height));
    HDC screen = GetDC(nullptr);
    GetDIBits(screen, bitmap.Get(), 0, static_cast<UINT>(height), source.data(), &header,
              DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    const std::uint32_t key = source[static_cast<std::size_t>((height - 1) * width)] & 0xFFFFFFu;

    Pixels glyph(static_cast<std::size_t>(size * size));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const std::uint32_t pixel =
                source[static_cast<std::size_t>(y * height / size * width + x * width / size)] &
                0xFFFFFFu;
            glyph[static_cast<std::size_t>(y * size + x)] = pixel == key ? 0u : pixel | 0xFF000000u;
        }
    return glyph;
}

// The disabled look: each pixel's brightness, lightened towards the button face.
Pixels Greyed(Pixels pixels) {
    for (std::uint32_t& pixel : pixels) {
        if (pixel == 0) continue;
        const std::uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
        const std::uint32_t grey = 128 + (r * 30 + g * 59 + b * 11) / 100 / 2;
        pixel = 0xFF000000u | grey << 16 | grey << 8 | grey;
    }
    return pixels;
}

// The button's six images side by side, as one bitmap: normal, hot, pressed, disabled,
// default, stylus hot.
HBITMAP MakeStrip(const Pixels& normal, const Pixels& disabled, int size) {
    constexpr int kStates = 6;
    BITMAPINFO header{};
    header.bmiHeader = {sizeof(BITMAPINFOHEADER), size * kStates, -size, 1, 32, BI_RGB, 0, 0, 0,
                        0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &header, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr) return nullptr;
    auto* out = static_cast<std::uint32_t*>(bits);
    const auto width = static_cast<std::size_t>(size);
    for (int state = 0; state < kStates; ++state) {
        const Pixels& image = state == 3 ? disabled : normal;
        for (std::size_t y = 0; y < width; ++y)
            std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(y * width), width,
                        out + y * width * kStates + static_cast<std::size_t>(state) * width);
    }
    return bitmap;
}

}  // namespace

void SetButtonPicture(HWND button, design::Picture picture, int spacing, UINT dpi) {
    const int size = Scale(16, dpi);
    const Pixels normal = LoadGlyph(picture, size);
    HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR32, 6, 0);
    const Bitmap strip(MakeStrip(normal, Greyed(normal), size));
    ImageList_Add(list, strip.Get(), nullptr);
    BUTTON_IMAGELIST images{list, {0, 0, Scale(spacing, dpi), 0}, BUTTON_IMAGELIST_ALIGN_LEFT};
    BUTTON_IMAGELIST old{};
    if (SendMessageW(button, BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&old)) &&
        old.himl != nullptr)
        ImageList_Destroy(old.himl);
    SendMessageW(button, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&images));
}

HICON LoadProgramIcon(int size) {
    return static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON, size, size, LR_SHARED));
}

}  // namespace zv::win32
