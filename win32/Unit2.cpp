#include "win32/Unit2.h"

#include <commctrl.h>
#include <shellapi.h>

#include "core/Design.h"

namespace zv::win32 {

namespace {

constexpr wchar_t kClassName[] = L"TForm2";
constexpr wchar_t kPanelClassName[] = L"TPanel";
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

const design::Form& kForm = design::kForm2;

LRESULT CALLBACK PanelProcedure(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* form = reinterpret_cast<TForm2*>(GetWindowLongPtrW(panel, GWLP_USERDATA));
    return form != nullptr ? form->PanelMessage(message, wParam, lParam)
                           : DefWindowProcW(panel, message, wParam, lParam);
}

void RegisterClassesOnce() {
    static const bool registered = [] {
        WNDCLASSEXW windowClass = FormClass(WindowProcedure<TForm2>, kClassName);
        RegisterClassExW(&windowClass);
        windowClass.lpfnWndProc = PanelProcedure;
        windowClass.hIcon = windowClass.hIconSm = nullptr;
        windowClass.hbrBackground = nullptr;
        windowClass.lpszClassName = kPanelClassName;
        RegisterClassExW(&windowClass);
        return true;
    }();
    (void)registered;
}

std::wstring HelpText() {
    std::wstring text;
    const auto lines = design::HelpLines();
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i > 0 ? L"\r\n" : L"") + Wide(lines[i]);
    return text;
}

GraphicControl Graphic(std::string_view name) {
    const design::Control& control = kForm[name];
    return {&control, Wide(control.caption), {}};
}

void Open(HWND owner, const std::string& url) {
    ShellExecuteW(owner, nullptr, Wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace

TForm2::TForm2(HWND owner) {
    RegisterClassesOnce();
    CreateWindowExW(kExStyle, kClassName, Wide(kForm.caption).c_str(), kStyle, CW_USEDEFAULT,
                    CW_USEDEFAULT, 0, 0, owner, nullptr, GetModuleHandleW(nullptr), this);
    dpi_ = GetDpiForWindow(hwnd_);
    SetupControls();
    FormCreate();

    // Centred on the desktop as it is first shown; afterwards it stays where it was.
    RECT window{};
    GetWindowRect(hwnd_, &window);
    RECT desktop{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &desktop, 0);
    SetWindowPos(hwnd_, nullptr,
                 desktop.left + (desktop.right - desktop.left - (window.right - window.left)) / 2,
                 desktop.top + (desktop.bottom - desktop.top - (window.bottom - window.top)) / 2, 0,
                 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm2::SetupControls() {
    Memo1 = CreateControl(hwnd_, kForm, kForm["Memo1"], ES_READONLY | WS_VSCROLL);
    SetWindowTextW(Memo1, HelpText().c_str());

    // The banner lies over the top of the help text.
    Pan_Info = CreateWindowExW(0, kPanelClassName, L"",
                               WS_CHILD | WS_VISIBLE | WS_BORDER | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                               hwnd_, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(Pan_Info, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowPos(Pan_Info, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    Lab_PName = Graphic("Lab_PName");
    Lab_TownDate = Graphic("Lab_TownDate");
    Lab_Site = Graphic("Lab_Site");
    Lab_Post = Graphic("Lab_Post");

    teal_.Reset(CreateSolidBrush(Rgb(design::kTeal)));
    hints_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
    // A width makes the hints break at their CR LF.
    SendMessageW(hints_, TTM_SETMAXTIPWIDTH, 0, 600);
    Layout();
}

void TForm2::FormCreate() {
    Lab_PName.caption = Wide(design::kApplicationTitle);
    Lab_Site.caption = Wide(design::kSiteHost);
    siteHint_ = Wide(design::kSiteHint) + L"\r\n" + Wide(design::kSiteHost);
    mailHint_ = Wide(design::kMailHint) + L"\r\n" + Wide(design::kMailAddress);
    AddHint(Lab_Site, siteHint_);
    AddHint(Lab_Post, mailHint_);

    // The banner sits just inside the help text's sunken border and stops at its scroll bar.
    // Its picture keeps the size the image has now.
    const int edge = GetSystemMetricsForDpi(SM_CYEDGE, dpi_);
    const int scrollBar = GetSystemMetricsForDpi(SM_CXVSCROLL, dpi_);
    RECT memo{};
    GetWindowRect(Memo1, &memo);
    MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&memo), 2);
    const design::Rect& panel = kForm["Pan_Info"].place;
    SetWindowPos(Pan_Info, nullptr, edge + memo.left - 1, Scale(panel.top, dpi_),
                 memo.right - memo.left - scrollBar - 2 * edge + 1, Scale(panel.height, dpi_),
                 SWP_NOZORDER | SWP_NOACTIVATE);

    const int width = Scale(design::kBannerWidth, dpi_),
              height = Scale(design::kBannerHeight, dpi_);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    Img_Info.Reset(CreateCompatibleBitmap(screen, width, height));
    ReleaseDC(nullptr, screen);
    const HGDIOBJ old = SelectObject(dc, Img_Info.Get());
    // Rows 0 to H, H + 1 of them; the last falls outside the picture.
    for (int y = 0; y <= height; ++y) {
        const Brush row(CreateSolidBrush(Rgb(design::BannerRowColour(y, height))));
        const RECT line{0, y, width, y + 1};
        FillRect(dc, &line, row.Get());
    }
    SelectObject(dc, old);
    DeleteDC(dc);
}

void TForm2::Layout() {
    RECT client{0, 0, Scale(kForm.clientWidth, dpi_), Scale(kForm.clientHeight, dpi_)};
    AdjustWindowRectExForDpi(&client, kStyle, FALSE, kExStyle, dpi_);
    SetWindowPos(hwnd_, nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    memoFont_.Reset(MakeFont(kForm["Memo1"].font, dpi_));
    titleFont_.Reset(MakeFont(kForm["Lab_PName"].font, dpi_));
    textFont_.Reset(MakeFont(kForm["Lab_TownDate"].font, dpi_));
    linkFont_.Reset(MakeFont(kForm["Lab_Site"].font, dpi_));
    Place(Memo1, kForm["Memo1"], dpi_);
    SendMessageW(Memo1, WM_SETFONT, reinterpret_cast<WPARAM>(memoFont_.Get()), TRUE);
    for (GraphicControl* control : {&Lab_PName, &Lab_TownDate, &Lab_Site, &Lab_Post}) {
        const design::Rect& r = control->design->place;
        control->place = {Scale(r.left, dpi_), Scale(r.top, dpi_), Scale(r.left + r.width, dpi_),
                          Scale(r.top + r.height, dpi_)};
    }
}

void TForm2::AddHint(const GraphicControl& link, const std::wstring& text) {
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = Pan_Info;
    tool.uId = reinterpret_cast<UINT_PTR>(&link);
    tool.rect = link.place;
    tool.lpszText = const_cast<wchar_t*>(text.c_str());
    SendMessageW(hints_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void TForm2::ShowInFront() {
    if (!IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_SHOW);
    if (IsIconic(hwnd_)) return;
    SetForegroundWindow(hwnd_);
    BringWindowToTop(hwnd_);
}

void TForm2::FormKeyDown(WPARAM key) {
    if (key == VK_ESCAPE) ShowWindow(hwnd_, SW_HIDE);
}

LRESULT TForm2::Message(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CTLCOLORSTATIC:
            // The read-only help text.
            SetBkColor(reinterpret_cast<HDC>(wParam), Rgb(design::kTeal));
            SetTextColor(reinterpret_cast<HDC>(wParam), Rgb(design::kYellow));
            return reinterpret_cast<LRESULT>(teal_.Get());
        case WM_ACTIVATE:
            OnActivate(LOWORD(wParam) != WA_INACTIVE);
            return 0;
        case WM_CLOSE:
            ShowWindow(hwnd_, SW_HIDE);
            return 0;
        default:
            return DefWindowProcW(hwnd_, message, wParam, lParam);
    }
}

// The help text has the focus, or what had it when the window was last left.
void TForm2::OnActivate(bool active) {
    if (!active) {
        if (HWND focus = GetFocus(); focus != nullptr && IsChild(hwnd_, focus)) focused_ = focus;
        return;
    }
    if (focused_ != nullptr) {
        SetFocus(focused_);
        return;
    }
    // The first time, at the top of the text, with nothing selected.
    SetFocus(Memo1);
    SendMessageW(Memo1, EM_SETSEL, 0, 0);
    SendMessageW(Memo1, WM_VSCROLL, SB_TOP, 0);
}

LRESULT TForm2::PanelMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(Pan_Info, &paint);
            PaintBanner(dc);
            EndPaint(Pan_Info, &paint);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_SETCURSOR: {
            POINT point{};
            GetCursorPos(&point);
            ScreenToClient(Pan_Info, &point);
            if (LinkAt(point) == nullptr) break;
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
        case WM_LBUTTONUP: {
            const POINT point{static_cast<short>(LOWORD(lParam)),
                              static_cast<short>(HIWORD(lParam))};
            const GraphicControl* link = LinkAt(point);
            if (link == &Lab_Site) Lab_SiteClick();
            if (link == &Lab_Post) Lab_PostClick();
            return 0;
        }
        default:
            break;
    }
    return DefWindowProcW(Pan_Info, message, wParam, lParam);
}

// The panel's teal, the gradient picture at its top left, and the labels over it.
void TForm2::PaintBanner(HDC dc) const {
    RECT client{};
    GetClientRect(Pan_Info, &client);
    FillRect(dc, &client, teal_.Get());
    HDC picture = CreateCompatibleDC(dc);
    const HGDIOBJ old = SelectObject(picture, Img_Info.Get());
    BITMAP size{};
    GetObjectW(Img_Info.Get(), sizeof size, &size);
    BitBlt(dc, 0, 0, size.bmWidth, size.bmHeight, picture, 0, 0, SRCCOPY);
    SelectObject(picture, old);
    DeleteDC(picture);

    SetBkMode(dc, TRANSPARENT);
    const struct {
        const GraphicControl& label;
        HFONT font;
        UINT alignment;
    } labels[] = {{Lab_PName, titleFont_.Get(), DT_CENTER},
                  {Lab_TownDate, textFont_.Get(), DT_LEFT},
                  {Lab_Site, linkFont_.Get(), DT_CENTER},
                  {Lab_Post, linkFont_.Get(), DT_CENTER}};
    for (const auto& label : labels) {
        SelectObject(dc, label.font);
        SetTextColor(dc, Rgb(label.label.design->textColour));
        RECT place = label.label.place;
        DrawTextW(dc, label.label.caption.c_str(), static_cast<int>(label.label.caption.size()),
                  &place, label.alignment | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    }
}

const GraphicControl* TForm2::LinkAt(POINT point) const {
    for (const GraphicControl* link : {&Lab_Site, &Lab_Post})
        if (PtInRect(&link->place, point)) return link;
    return nullptr;
}

void TForm2::Lab_SiteClick() {
    Open(hwnd_, design::SiteUrl());
}

void TForm2::Lab_PostClick() {
    Open(hwnd_, design::MailUrl(design::kApplicationTitle));
}

}  // namespace zv::win32
