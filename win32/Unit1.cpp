#include "win32/Unit1.h"

#include <commctrl.h>

#include "core/Design.h"
#include "win32/Unit2.h"

namespace zv::win32 {

namespace {

constexpr wchar_t kClassName[] = L"TForm1";
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_APPWINDOW | WS_EX_CONTROLPARENT;
// How a launched `net send` ended, posted by the runner's thread: LPARAM owns a LaunchEnd.
constexpr UINT kLaunchEnded = WM_APP + 1;

const design::Form& kForm = design::kForm1;

void RegisterClassOnce() {
    static const ATOM atom = [] {
        const WNDCLASSEXW windowClass = FormClass(WindowProcedure<TForm1>, kClassName);
        return RegisterClassExW(&windowClass);
    }();
    (void)atom;
}

HWND Create(HWND owner, TForm1* form) {
    RegisterClassOnce();
    return CreateWindowExW(kExStyle, kClassName, Wide(kForm.caption).c_str(), kStyle, CW_USEDEFAULT,
                           CW_USEDEFAULT, 0, 0, owner, nullptr, GetModuleHandleW(nullptr), form);
}

}  // namespace

TForm1::TForm1(Form1Services services)
    : services_(std::move(services)),
      presenter_(*this, *this, services_.programDir, services_.formats),
      // Compact from the start, as the start-up leaves it: one change of size less.
      clientHeight_(design::kCompactHeight - design::kDesignedFrameHeight),
      measureFont_(MakeFont(kForm["LBox_History"].font, USER_DEFAULT_SCREEN_DPI)),
      measureDc_(CreateCompatibleDC(nullptr)) {
    SelectObject(measureDc_, measureFont_.Get());
    // The window exists, titled but not shown, before the guard looks.
    Create(services_.application, this);
    dpi_ = GetDpiForWindow(hwnd_);
    // The guard, and the listing started, to run while the controls are made.
    presenter_.BeginFormCreate();
    SetupControls();
    presenter_.FormCreate();
}

TForm1::~TForm1() {
    DeleteDC(measureDc_);
}

void TForm1::SetupControls() {
    Lab_To = CreateControl(hwnd_, kForm, kForm["Lab_To"]);
    CBox_ToAll = CreateControl(hwnd_, kForm, kForm["CBox_ToAll"]);
    Lab_ToName = CreateControl(hwnd_, kForm, kForm["Lab_ToName"]);
    ComBox_To = CreateControl(hwnd_, kForm, kForm["ComBox_To"]);
    Lab_Msg = CreateControl(hwnd_, kForm, kForm["Lab_Msg"]);
    Memo_Msg = CreateControl(hwnd_, kForm, kForm["Memo_Msg"]);
    BitBtn_SendMsg = CreateControl(hwnd_, kForm, kForm["BitBtn_SendMsg"]);
    BitBtn_ClearMsg = CreateControl(hwnd_, kForm, kForm["BitBtn_ClearMsg"]);
    BitBtn_HistoryShow = CreateControl(hwnd_, kForm, kForm["BitBtn_HistoryShow"]);
    BitBtn_Help = CreateControl(hwnd_, kForm, kForm["BitBtn_Help"]);
    BitBtn_Close = CreateControl(hwnd_, kForm, kForm["BitBtn_Close"]);
    Lab_History = CreateControl(hwnd_, kForm, kForm["Lab_History"]);
    // The list keeps no copy of the entries, only their count, and draws them itself.
    LBox_History =
        CreateControl(hwnd_, kForm, kForm["LBox_History"], LBS_OWNERDRAWFIXED | LBS_NODATA);
    CBox_Save = CreateControl(hwnd_, kForm, kForm["CBox_Save"]);
    BitBtn_ClearHistory = CreateControl(hwnd_, kForm, kForm["BitBtn_ClearHistory"]);

    lightGrey_.Reset(CreateSolidBrush(Rgb(design::kLightGrey)));
    // The tab order is the order of the controls among their siblings.
    HWND previous = HWND_TOP;
    for (const design::Control* control : kForm.TabOrder()) {
        HWND window =
            GetDlgItem(hwnd_, ControlId(static_cast<std::size_t>(control - kForm.controls.data())));
        SetWindowPos(window, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        previous = window;
    }
    Layout();
}

// Places, fonts and pictures at the window's DPI.
void TForm1::Layout() {
    windowFont_.Reset(MakeFont(kForm.font, dpi_));
    messageFont_.Reset(MakeFont(design::kMessageFont, dpi_));
    for (std::size_t i = 0; i < kForm.controls.size(); ++i) {
        const design::Control& control = kForm.controls[i];
        HWND window = GetDlgItem(hwnd_, ControlId(i));
        Place(window, control, dpi_);
        const HFONT font = control.font.family.empty() ? windowFont_.Get() : messageFont_.Get();
        SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        if (control.picture != design::Picture::None)
            SetButtonPicture(window, control.picture, control.spacing, dpi_);
    }
    SendMessageW(ComBox_To, CB_SETITEMHEIGHT, 0, Scale(13, dpi_));
    SendMessageW(LBox_History, LB_SETITEMHEIGHT, 0, Scale(16, dpi_));
    // The list keeps to whole entries: placed again now that it knows their height.
    Place(LBox_History, kForm["LBox_History"], dpi_);
    SendMessageW(LBox_History, LB_SETHORIZONTALEXTENT,
                 static_cast<WPARAM>(Scale(scrollWidth_, dpi_)), 0);
    SetOuterHeight(OuterHeight());
    InvalidateRect(hwnd_, nullptr, TRUE);
}

void TForm1::Show() {
    RECT window{};
    GetWindowRect(hwnd_, &window);
    RECT desktop{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &desktop, 0);
    const int width = window.right - window.left, height = window.bottom - window.top;
    // The first control in the tab order has the focus as the window opens.
    focused_ = CBox_ToAll;
    // Moved and shown at once: each change of a top-level window costs a round trip to the
    // display under Wine.
    SetWindowPos(hwnd_, nullptr, desktop.left + (desktop.right - desktop.left - width) / 2,
                 desktop.top + (desktop.bottom - desktop.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
    UpdateWindow(hwnd_);
}

LRESULT TForm1::Message(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ACTIVATE:
            OnActivate(LOWORD(wParam) != WA_INACTIVE);
            return 0;
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_DRAWITEM:
            if (wParam != static_cast<WPARAM>(GetDlgCtrlID(LBox_History))) break;
            LBox_HistoryDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
            return OnControlColour(reinterpret_cast<HDC>(wParam));
        case WM_NEXTDLGCTL:
            // The message area asks for the next control on Tab, as in a dialog.
            SetFocus(GetNextDlgTabItem(hwnd_, GetFocus(), wParam != 0));
            return 0;
        case WM_DPICHANGED:
            OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
            return 0;
        case kLaunchEnded: {
            const std::unique_ptr<LaunchEnd> end(reinterpret_cast<LaunchEnd*>(lParam));
            OnLaunchEnded(*end);
            return 0;
        }
        case WM_CLOSE:
            FormClose();
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd_, message, wParam, lParam);
}

void TForm1::FormClose() {
    presenter_.FormClose();
    DestroyWindow(hwnd_);
}

void TForm1::OnActivate(bool active) {
    if (!active) {
        if (HWND focus = GetFocus(); focus != nullptr && IsChild(hwnd_, focus)) focused_ = focus;
        return;
    }
    if (focused_ != nullptr && IsWindowEnabled(focused_))
        SetFocus(focused_);
    else
        SetFocus(GetNextDlgTabItem(hwnd_, nullptr, FALSE));
}

void TForm1::OnCommand(int id, int notification) {
    const auto is = [&](HWND control) { return GetDlgCtrlID(control) == id; };
    if (notification == BN_CLICKED) {
        if (is(CBox_ToAll)) CBox_ToAllClick();
        if (is(BitBtn_SendMsg)) BitBtn_SendMsgClick();
        if (is(BitBtn_ClearMsg)) BitBtn_ClearMsgClick();
        if (is(BitBtn_HistoryShow)) BitBtn_HistoryShowClick();
        if (is(BitBtn_Help)) BitBtn_HelpClick();
        if (is(BitBtn_Close)) BitBtn_CloseClick();
        if (is(BitBtn_ClearHistory)) BitBtn_ClearHistoryClick();
    }
    if (notification == LBN_SELCHANGE && is(LBox_History)) LBox_HistoryClick();
}

// The drop-down, the message area and the history list are light grey.
LRESULT TForm1::OnControlColour(HDC dc) {
    SetBkColor(dc, Rgb(design::kLightGrey));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    return reinterpret_cast<LRESULT>(lightGrey_.Get());
}

// An entry drawn as a list box draws its own: the text a pixel in from the left, the selected
// entry in the highlight colours, the focus as a dotted frame.
void TForm1::LBox_HistoryDrawItem(const DRAWITEMSTRUCT& item) {
    if (item.itemAction == ODA_FOCUS) {
        DrawFocusRect(item.hDC, &item.rcItem);
        return;
    }
    if (item.itemID >= history_.Count()) return;
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    SetBkColor(item.hDC, selected ? GetSysColor(COLOR_HIGHLIGHT) : Rgb(design::kLightGrey));
    SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    const HGDIOBJ font = SelectObject(item.hDC, messageFont_.Get());
    const std::wstring text = Wide(history_[item.itemID]);
    ExtTextOutW(item.hDC, item.rcItem.left + Scale(1, dpi_), item.rcItem.top,
                ETO_OPAQUE | ETO_CLIPPED, &item.rcItem, text.c_str(),
                static_cast<UINT>(text.size()), nullptr);
    SelectObject(item.hDC, font);
    if ((item.itemState & ODS_FOCUS) != 0) DrawFocusRect(item.hDC, &item.rcItem);
}

void TForm1::OnDpiChanged(UINT dpi, const RECT& suggested) {
    dpi_ = dpi;
    SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    Layout();
}

// Its console window closed when it ended: what went wrong is told here.
void TForm1::OnLaunchEnded(const LaunchEnd& end) {
    std::string reason = Trim(end.errors);
    if (reason.empty())
        reason = "net.exe " +
                 std::string(end.started ? "ended with exit code " : "did not start: ") +
                 std::to_string(end.exitCode);
    ShowError(StandardErrorText(reason));
}

void TForm1::CBox_ToAllClick() {
    presenter_.CBox_ToAllClick();
}

void TForm1::BitBtn_SendMsgClick() {
    presenter_.BitBtn_SendMsgClick();
}

void TForm1::BitBtn_ClearMsgClick() {
    presenter_.BitBtn_ClearMsgClick();
}

void TForm1::BitBtn_HistoryShowClick() {
    presenter_.BitBtn_HistoryShowClick();
}

void TForm1::BitBtn_HelpClick() {
    if (form2_ == nullptr && makeForm2_) form2_ = makeForm2_();
    if (form2_ != nullptr) form2_->ShowInFront();
}

void TForm1::BitBtn_CloseClick() {
    SendMessageW(hwnd_, WM_CLOSE, 0, 0);
}

void TForm1::LBox_HistoryClick() {
    presenter_.LBox_HistoryClick();
}

void TForm1::BitBtn_ClearHistoryClick() {
    presenter_.BitBtn_ClearHistoryClick();
}

// --- Form1View ---

bool TForm1::ToAll() const {
    return SendMessageW(CBox_ToAll, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TForm1::SetToAll(bool checked) {
    SendMessageW(CBox_ToAll, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool TForm1::Save() const {
    return SendMessageW(CBox_Save, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TForm1::SetSave(bool checked) {
    SendMessageW(CBox_Save, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TForm1::SetRecipients(const std::vector<std::string>& entries) {
    SendMessageW(ComBox_To, CB_RESETCONTENT, 0, 0);
    for (const std::string& entry : entries)
        SendMessageW(ComBox_To, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(entry).c_str()));
}

std::string TForm1::RecipientText() const {
    return Narrow(WindowText(ComBox_To));
}

int TForm1::FindRecipient(std::string_view text) const {
    const LRESULT found = SendMessageW(ComBox_To, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(Wide(text).c_str()));
    return found == CB_ERR ? -1 : static_cast<int>(found);
}

void TForm1::EnableRecipients(bool enabled) {
    EnableWindow(ComBox_To, enabled);
}

void TForm1::SelectRecipient(int index) {
    SendMessageW(ComBox_To, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

std::string TForm1::MessageText() const {
    return Narrow(WindowText(Memo_Msg));
}

void TForm1::SetMessageText(std::string_view text) {
    SetWindowTextW(Memo_Msg, Wide(text).c_str());
}

const HistoryBuffer& TForm1::HistoryEntries() const {
    return history_;
}

void TForm1::SetHistoryEntries(HistoryBuffer entries) {
    history_ = std::move(entries);
    SendMessageW(LBox_History, LB_RESETCONTENT, 0, 0);
    SendMessageW(LBox_History, LB_SETCOUNT, history_.Count(), 0);
}

void TForm1::AddHistoryEntry(std::string entry) {
    history_.Append(std::move(entry));
    SendMessageW(LBox_History, LB_SETCOUNT, history_.Count(), 0);
}

void TForm1::RemoveLastHistoryEntry() {
    history_.RemoveLast();
    SendMessageW(LBox_History, LB_SETCOUNT, history_.Count(), 0);
}

void TForm1::ClearHistoryEntries() {
    history_.Clear();
    SendMessageW(LBox_History, LB_RESETCONTENT, 0, 0);
}

int TForm1::SelectedHistoryRow() const {
    const LRESULT row = SendMessageW(LBox_History, LB_GETCURSEL, 0, 0);
    return row == LB_ERR ? -1 : static_cast<int>(row);
}

void TForm1::SelectHistoryRow(int row) {
    SendMessageW(LBox_History, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
}

const FontAdvances& TForm1::Advances() const {
    if (!advances_) advances_ = AdvancesOf(measureDc_);
    return *advances_;
}

int TForm1::HistoryEntryWidth(int row) const {
    return zv::TextWidth(history_[static_cast<std::size_t>(row)], Advances());
}

int TForm1::WidestHistoryEntryWidth(const HistoryBuffer& entries) const {
    // No entry asks nothing of the font.
    if (entries.Count() == 0) return 0;
    return WidestLineWidth(entries, Advances());
}

int TForm1::HistoryScrollWidth() const {
    return scrollWidth_;
}

void TForm1::SetHistoryScrollWidth(int pixels) {
    scrollWidth_ = pixels;
    SendMessageW(LBox_History, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(Scale(pixels, dpi_)), 0);
}

int TForm1::OuterHeight() const {
    return clientHeight_ + design::kDesignedFrameHeight;
}

// The designed heights include a caption and borders of 27 pixels; this window's own frame
// is added to the client height instead, so that the compact height still ends just below
// the buttons.
void TForm1::SetOuterHeight(int height) {
    clientHeight_ = height - design::kDesignedFrameHeight;
    RECT rect{0, 0, Scale(kForm.clientWidth, dpi_), Scale(clientHeight_, dpi_)};
    AdjustWindowRectExForDpi(&rect, kStyle, FALSE, kExStyle, dpi_);
    // Even an unchanged size costs a round trip to the display under Wine.
    RECT current{};
    GetWindowRect(hwnd_, &current);
    if (current.right - current.left == rect.right - rect.left &&
        current.bottom - current.top == rect.bottom - rect.top)
        return;
    SetWindowPos(hwnd_, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm1::Repaint() {
    UpdateWindow(hwnd_);
}

int TForm1::BoxOf(std::string_view text, UINT flags) {
    return MessageBoxW(hwnd_, Wide(text).c_str(), Wide(design::kApplicationTitle).c_str(), flags);
}

void TForm1::ShowWarning(std::string_view text) {
    BoxOf(text, MB_ICONEXCLAMATION | MB_OK);
}

bool TForm1::Confirm(std::string_view text) {
    return BoxOf(text, MB_ICONQUESTION | MB_OKCANCEL) == IDOK;
}

void TForm1::ShowError(std::string_view text) {
    BoxOf(text, MB_ICONSTOP | MB_OK);
}

// --- Form1System ---

bool TForm1::AnotherCopyRuns() {
    return services_.guard.AnotherCopyRuns();
}

void TForm1::StartListing(const std::filesystem::path& output) {
    listing_ = services_.commands.Start({"net", "view"}, output);
}

void TForm1::WaitForListing(const std::function<void()>& whileWaiting) {
    if (!listing_) return;
    listing_->Wait(whileWaiting);
    listing_.reset();
}

void TForm1::Launch(const std::vector<std::string>& arguments) {
    HWND window = hwnd_;
    services_.commands.Launch(arguments, [window](const LaunchEnd& end) {
        if (!end.Failed()) return;
        auto copy = std::make_unique<LaunchEnd>(end);
        if (PostMessageW(window, kLaunchEnded, 0, reinterpret_cast<LPARAM>(copy.get())))
            copy.release();
    });
}

LocalDateTime TForm1::Now() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return {now.wYear,   now.wMonth,  now.wDay,         now.wHour,
            now.wMinute, now.wSecond, now.wMilliseconds};
}

void TForm1::EndProcess() {
    ExitProcess(0);
}

}  // namespace zv::win32
