#include "tools/messenger/win32/MessageList.h"

#include <commctrl.h>

#include <algorithm>

#include "tools/ipmsg/Win32Text.h"
#include "tools/messenger/win32/Popup.h"

namespace zv::messenger {

namespace {

// In pixels at 96 dots per inch.
constexpr int kMargin = 11;
constexpr int kWidth = 600;
constexpr int kListHeight = 240;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 6;
constexpr int kColumns[] = {160, 130, 280};

// The timer that draws what changed since the list froze, and how long it waits.
constexpr UINT_PTR kThaw = 1;
constexpr UINT kThawAfterMs = 100;

constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_TOPMOST | WS_EX_CONTROLPARENT;

HWND MakeButton(HWND parent, const wchar_t* caption, int id, DWORD style, HFONT font) {
    const HWND button = CreateWindowExW(
        0, L"BUTTON", caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 0, 0, 0, 0, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return button;
}

}  // namespace

MessageList::MessageList(std::function<void(std::uint64_t id)> opened, std::function<void()> closed)
    : opened_(std::move(opened)), closed_(std::move(closed)) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    RegisterPopupClass(kClass, &MessageList::WindowProc,
                       ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES);
    font_ = MessageFont();
    window_ =
        CreateWindowExW(kExStyle, kClass, L"Служба сообщений — непрочитанные сообщения", kStyle,
                        CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance, this);
    if (window_ == nullptr) return;
    SetupControls();
    Arrange();
}

MessageList::~MessageList() {
    closed_ = nullptr;
    if (window_ != nullptr) DestroyWindow(window_);
    if (font_ != nullptr) DeleteObject(font_);
}

void MessageList::SetupControls() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    Lbl_Note = CreateWindowExW(0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                               0, 0, 0, 0, window_, nullptr, instance, nullptr);
    SendMessageW(Lbl_Note, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);

    LView_Messages = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, nullptr,
                                     WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT |
                                         LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
                                     0, 0, 0, 0, window_, nullptr, instance, nullptr);
    SendMessageW(LView_Messages, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    SendMessageW(LView_Messages, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT,
                 LVS_EX_FULLROWSELECT);
    const wchar_t* const captions[] = {L"Отправитель", L"Получено", L"Начало сообщения"};
    for (int i = 0; i < 3; ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.cx = Scaled(kColumns[i]);
        column.pszText = const_cast<wchar_t*>(captions[i]);
        SendMessageW(LView_Messages, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(&column));
    }

    Btn_Open = MakeButton(window_, L"Открыть", IDOK, BS_DEFPUSHBUTTON, font_);
    Btn_Close = MakeButton(window_, L"Закрыть", IDCANCEL, BS_PUSHBUTTON, font_);
    focus_ = LView_Messages;
}

// The note at the top, as tall as its lines, the rows below it, the buttons at the bottom
// right.
void MessageList::Arrange() {
    const int margin = Scaled(kMargin);
    const int width = Scaled(kWidth);
    RECT note{0, 0, width, 0};
    const HDC dc = GetDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, font_);
    DrawTextW(dc, note_.c_str(), static_cast<int>(note_.size()), &note,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    const int noteHeight = static_cast<int>(note.bottom);
    const int listTop = margin + noteHeight + (noteHeight > 0 ? margin : 0);
    const int buttonTop = listTop + Scaled(kListHeight) + margin;
    const int buttonWidth = Scaled(kButtonWidth);
    const int buttonHeight = Scaled(kButtonHeight);
    RECT client{0, 0, margin + width + margin, buttonTop + buttonHeight + margin};
    MoveWindow(Lbl_Note, margin, margin, width, noteHeight, TRUE);
    MoveWindow(LView_Messages, margin, listTop, width, Scaled(kListHeight), TRUE);
    const int closeLeft = margin + width - buttonWidth;
    MoveWindow(Btn_Close, closeLeft, buttonTop, buttonWidth, buttonHeight, TRUE);
    MoveWindow(Btn_Open, closeLeft - Scaled(kButtonGap) - buttonWidth, buttonTop, buttonWidth,
               buttonHeight, TRUE);
    AdjustWindowRectEx(&client, kStyle, FALSE, kExStyle);
    SetWindowPos(window_, nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MessageList::SetNote(const std::string& note) {
    if (window_ == nullptr) return;
    note_ = ipmsg::Utf16(note);
    SetWindowTextW(Lbl_Note, note_.c_str());
    Arrange();
}

// Rows that change within a tenth of a second are drawn together: under Wine a visible list
// view takes about 15 ms to draw a change, several times what a flood leaves between two
// datagrams.
void MessageList::Freeze() {
    if (frozen_) return;
    frozen_ = true;
    SendMessageW(LView_Messages, WM_SETREDRAW, FALSE, 0);
    SetTimer(window_, kThaw, kThawAfterMs, nullptr);
}

void MessageList::OnThaw() {
    KillTimer(window_, kThaw);
    frozen_ = false;
    SendMessageW(LView_Messages, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(LView_Messages, nullptr, TRUE);
}

void MessageList::Add(std::uint64_t id, const ListRow& row) {
    if (window_ == nullptr) return;
    Freeze();
    std::wstring columns[] = {ipmsg::Utf16(row.sender), ipmsg::Utf16(row.dateTime),
                              ipmsg::Utf16(row.beginning)};
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = Count();
    item.lParam = static_cast<LPARAM>(id);
    item.pszText = columns[0].data();
    const auto index = static_cast<WPARAM>(
        SendMessageW(LView_Messages, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    for (int column = 1; column < 3; ++column) {
        LVITEMW text{};
        text.iSubItem = column;
        text.pszText = columns[column].data();
        SendMessageW(LView_Messages, LVM_SETITEMTEXTW, index, reinterpret_cast<LPARAM>(&text));
    }
    if (Count() == 1) Select(0);
}

void MessageList::Remove(std::uint64_t id) {
    if (window_ == nullptr) return;
    LVFINDINFOW find{};
    find.flags = LVFI_PARAM;
    find.lParam = static_cast<LPARAM>(id);
    const auto index = static_cast<int>(SendMessageW(
        LView_Messages, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
    if (index < 0) return;
    Freeze();
    const auto selected = static_cast<int>(
        SendMessageW(LView_Messages, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    SendMessageW(LView_Messages, LVM_DELETEITEM, static_cast<WPARAM>(index), 0);
    if (selected == index && Count() > 0) Select(std::min(index, Count() - 1));
}

int MessageList::Count() const {
    return static_cast<int>(SendMessageW(LView_Messages, LVM_GETITEMCOUNT, 0, 0));
}

void MessageList::Select(int index) {
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(LView_Messages, LVM_SETITEMSTATE, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&state));
    SendMessageW(LView_Messages, LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), FALSE);
}

void MessageList::ShowInFront() {
    if (window_ == nullptr) return;
    const RECT desktop = WorkArea();
    SetWindowPos(window_, HWND_TOPMOST, desktop.left, desktop.top, 0, 0,
                 SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(window_, SW_SHOWNOACTIVATE);
}

// Enter opens the selected row, or closes the list on «Закрыть»; Escape closes it wherever
// its keyboard is; the rest is a dialog's.
bool MessageList::PreTranslate(MSG& message) {
    if (window_ == nullptr || GetAncestor(message.hwnd, GA_ROOT) != window_) return false;
    if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN) {
        if (message.hwnd == Btn_Close)
            OnBtnCloseClicked();
        else
            OnBtnOpenClicked();
        return true;
    }
    if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE) {
        OnBtnCloseClicked();
        return true;
    }
    return IsDialogMessageW(window_, &message) != 0;
}

void MessageList::Open(int index) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    if (SendMessageW(LView_Messages, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) && opened_)
        opened_(static_cast<std::uint64_t>(item.lParam));
}

void MessageList::OnBtnOpenClicked() {
    const auto selected = static_cast<int>(
        SendMessageW(LView_Messages, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (selected >= 0) Open(selected);
}

void MessageList::OnBtnCloseClicked() {
    DestroyWindow(window_);
}

void MessageList::OnLViewMessagesDoubleClicked(int item) {
    if (item >= 0) Open(item);
}

LRESULT CALLBACK MessageList::WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        auto* list = static_cast<MessageList*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
        list->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(list));
    }
    auto* list = reinterpret_cast<MessageList*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return list ? list->OnMessage(message, w, l) : DefWindowProcW(window, message, w, l);
}

LRESULT MessageList::OnMessage(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_COMMAND:
            if (LOWORD(w) == IDOK) OnBtnOpenClicked();
            if (LOWORD(w) == IDCANCEL) OnBtnCloseClicked();
            return 0;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(l);
            if (header->hwndFrom == LView_Messages && header->code == NM_DBLCLK)
                OnLViewMessagesDoubleClicked(reinterpret_cast<const NMITEMACTIVATE*>(l)->iItem);
            return 0;
        }
        case WM_TIMER:
            if (w == kThaw) OnThaw();
            return 0;
        case WM_ACTIVATE:
            KeepFocus(window_, w, focus_);
            return 0;
        case WM_CLOSE:
            OnBtnCloseClicked();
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
