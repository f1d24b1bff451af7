#include "tools/messenger/win32/MessengerBox.h"

#include <commctrl.h>

#include <algorithm>

#include "tools/ipmsg/Win32Text.h"
#include "tools/messenger/win32/Popup.h"

namespace zv::messenger {

namespace {

// In pixels at 96 dots per inch, as a message box is laid out.
constexpr int kMargin = 11;
constexpr int kMinTextWidth = 240;
constexpr int kTextMargin = 2;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
// About a caption's height: each box of a cascade shows the caption of the one behind.
constexpr int kCascadeStep = 24;

constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_TOPMOST | WS_EX_CONTROLPARENT;

bool Isolate(wchar_t c) {
    return c >= 0x2066 && c <= 0x2069;
}

// Edit controls break lines at CR LF. Wine's draws a space beside a bidirectional isolate
// without width (its Uniscribe shapes the space with the isolate, as a control character):
// such a space becomes a no-break space, which Wine draws as Windows does.
std::wstring EditText(const std::string& text) {
    const std::wstring utf16 = ipmsg::Utf16(text);
    std::wstring lines;
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        wchar_t c = utf16[i];
        if (c == L'\n') lines += L'\r';
        if (c == L' ' &&
            ((i > 0 && Isolate(utf16[i - 1])) || (i + 1 < utf16.size() && Isolate(utf16[i + 1]))))
            c = 0x00A0;
        lines += c;
    }
    return lines;
}

}  // namespace

MessengerBox::MessengerBox(const BoxText& box, std::function<void()> closed)
    : closed_(std::move(closed)) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    RegisterPopupClass(kClass, &MessengerBox::WindowProc, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES);
    font_ = MessageFont();
    window_ = CreateWindowExW(kExStyle, kClass, L"Служба сообщений", kStyle, CW_USEDEFAULT,
                              CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance, this);
    if (window_ == nullptr) return;
    const std::wstring text = EditText(box.text);
    const Fit fit = FitToText(text);
    SetupControls(box.warning, EditText(box.details), fit.scrolls);
    Arrange(fit);
    // Only once the text area has its width: with none, it would lay a long word out a letter
    // a line, which costs seconds.
    SetWindowTextW(Memo_Text, text.c_str());
}

MessengerBox::~MessengerBox() {
    closed_ = nullptr;
    if (window_ != nullptr) DestroyWindow(window_);
    if (font_ != nullptr) DeleteObject(font_);
}

void MessengerBox::SetupControls(bool warning, const std::wstring& details, bool scrolls) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    Img_Icon = CreateWindowExW(0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON, 0, 0, 0, 0,
                               window_, nullptr, instance, nullptr);
    SendMessageW(
        Img_Icon, STM_SETICON,
        reinterpret_cast<WPARAM>(LoadIconW(nullptr, warning ? IDI_WARNING : IDI_INFORMATION)), 0);

    // Looks like a message box's text, but scrolls, and its text can be selected and copied.
    Memo_Text = CreateWindowExW(0, L"EDIT", nullptr,
                                WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_READONLY |
                                    (scrolls ? WS_VSCROLL : 0),
                                0, 0, 0, 0, window_, nullptr, instance, nullptr);
    SendMessageW(Memo_Text, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    SendMessageW(Memo_Text, EM_SETLIMITTEXT, 0, 0);
    SendMessageW(Memo_Text, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN,
                 MAKELPARAM(Scaled(kTextMargin), Scaled(kTextMargin)));

    Btn_OK =
        CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                        0, 0, 0, 0, window_, reinterpret_cast<HMENU>(IDOK), instance, nullptr);
    SendMessageW(Btn_OK, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    focus_ = Btn_OK;

    if (details.empty()) return;
    tips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                            WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, instance, nullptr);
    // Wide enough for any line, so that the lines break where the details do.
    const RECT desktop = WorkArea();
    SendMessageW(tips_, TTM_SETMAXTIPWIDTH, 0, desktop.right - desktop.left);
    for (const HWND over : {window_, Memo_Text, Btn_OK}) {
        TOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = window_;
        tool.uId = reinterpret_cast<UINT_PTR>(over);
        tool.lpszText = const_cast<wchar_t*>(details.c_str());
        SendMessageW(tips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

// As wide as the longest line needs and as tall as the text, up to a part of the screen
// that leaves room for a cascade; longer text scrolls.
MessengerBox::Fit MessengerBox::FitToText(const std::wstring& text) const {
    const RECT desktop = WorkArea();
    const int maxWidth =
        std::max<int>(Scaled(kMinTextWidth), static_cast<int>(desktop.right - desktop.left) / 2);
    const int maxHeight = static_cast<int>(desktop.bottom - desktop.top) / 2;
    // The text's margins, and the edit control's own pixel on each side.
    const int inner = 2 * Scaled(kTextMargin) + 2;

    const HDC dc = GetDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, font_);
    constexpr UINT kFormat = DT_NOPREFIX | DT_EXPANDTABS | DT_CALCRECT;
    int longest = 0;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(L"\r\n", start), text.size());
        RECT line{};
        DrawTextW(dc, text.data() + start, static_cast<int>(end - start), &line,
                  kFormat | DT_SINGLELINE);
        longest = std::max<int>(longest, line.right);
        start = end + 2;
    }
    Fit fit;
    fit.width = std::clamp(longest + inner, Scaled(kMinTextWidth), maxWidth);
    RECT all{0, 0, fit.width - inner, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &all,
              kFormat | DT_WORDBREAK | DT_EDITCONTROL);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);

    fit.height = static_cast<int>(all.bottom) + 2;
    if (fit.height > maxHeight) {
        fit.height = maxHeight;
        fit.scrolls = true;
        fit.width += GetSystemMetrics(SM_CXVSCROLL);
    }
    return fit;
}

// The icon at the top left, the text to its right, OK centred below.
void MessengerBox::Arrange(const Fit& fit) {
    const int margin = Scaled(kMargin);
    const int icon = GetSystemMetrics(SM_CXICON);
    const int buttonWidth = Scaled(kButtonWidth);
    const int buttonHeight = Scaled(kButtonHeight);
    const int textLeft = margin + icon + margin;
    const int contentHeight = std::max(icon, fit.height);
    RECT client{0, 0, std::max(textLeft + fit.width + margin, buttonWidth + 2 * margin),
                margin + contentHeight + margin + buttonHeight + margin};
    MoveWindow(Img_Icon, margin, margin, icon, icon, FALSE);
    MoveWindow(Memo_Text, textLeft, margin, fit.width, fit.height, FALSE);
    MoveWindow(Btn_OK, (client.right - buttonWidth) / 2, margin + contentHeight + margin,
               buttonWidth, buttonHeight, FALSE);
    AdjustWindowRectEx(&client, kStyle, FALSE, kExStyle);
    SetWindowPos(window_, nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MessengerBox::ShowInFront(int slot) {
    if (window_ == nullptr) return;
    // Boxes of every size start from one corner, where the largest box is centred.
    const RECT desktop = WorkArea();
    RECT frame{};
    GetWindowRect(window_, &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const int firstX = desktop.left + (desktop.right - desktop.left) / 4;
    const int firstY = desktop.top + (desktop.bottom - desktop.top) / 4;
    const int step = Scaled(kCascadeStep);
    const int room = std::min(desktop.right - (firstX + width), desktop.bottom - (firstY + height));
    const int places = std::max(0, room) / step + 1;
    const int offset = step * (std::max(0, slot) % places);
    const int x = std::clamp(firstX + offset, static_cast<int>(desktop.left),
                             std::max<int>(desktop.left, desktop.right - width));
    const int y = std::clamp(firstY + offset, static_cast<int>(desktop.top),
                             std::max<int>(desktop.top, desktop.bottom - height));
    SetWindowPos(window_, HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(window_, SW_SHOWNOACTIVATE);
}

// Enter and Escape close the box wherever its keyboard is, as the text area has nothing to
// do with them; the rest is a dialog's.
bool MessengerBox::PreTranslate(MSG& message) {
    if (window_ == nullptr || GetAncestor(message.hwnd, GA_ROOT) != window_) return false;
    if (message.message == WM_KEYDOWN &&
        (message.wParam == VK_RETURN || message.wParam == VK_ESCAPE)) {
        OnBtnOkClicked();
        return true;
    }
    return IsDialogMessageW(window_, &message) != 0;
}

void MessengerBox::OnBtnOkClicked() {
    DestroyWindow(window_);
}

LRESULT CALLBACK MessengerBox::WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        auto* box = static_cast<MessengerBox*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
        box->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(box));
    }
    auto* box = reinterpret_cast<MessengerBox*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return box ? box->OnMessage(message, w, l) : DefWindowProcW(window, message, w, l);
}

LRESULT MessengerBox::OnMessage(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_COMMAND:
            if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) OnBtnOkClicked();
            return 0;
        case WM_ACTIVATE:
            KeepFocus(window_, w, focus_);
            return 0;
        case WM_CLOSE:
            OnBtnOkClicked();
            return 0;
        case WM_NCDESTROY: {
            const HWND window = window_;
            window_ = nullptr;
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            if (closed_) closed_();
            return DefWindowProcW(window, message, w, l);
        }
    }
    return DefWindowProcW(window_, message, w, l);
}

}  // namespace zv::messenger
