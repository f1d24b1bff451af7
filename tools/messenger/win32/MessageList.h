#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "tools/messenger/Screen.h"

namespace zv::messenger {

// The list of messages that wait to be opened, one window for all of them: caption
// "Служба сообщений — непрочитанные сообщения", a note, a row per message (sender, time,
// beginning) and «Открыть», «Закрыть». A double click, Enter or «Открыть» asks for the
// selected row's message (`opened` is told its id); the arrows move between rows. Escape,
// «Закрыть» and the close box close it, and `closed` is told once its window is gone.
class MessageList {
public:
    static constexpr wchar_t kClass[] = L"Zavorora.MessageList";

    MessageList(std::function<void(std::uint64_t id)> opened, std::function<void()> closed);
    // Closes the list, if the user has not, without telling anyone.
    ~MessageList();
    MessageList(const MessageList&) = delete;
    MessageList& operator=(const MessageList&) = delete;

    // Nothing of the note or the rows is read as a mnemonic.
    void SetNote(const std::string& note);
    // Adds row `id` at the end; the first row is selected.
    void Add(std::uint64_t id, const ListRow& row);
    // Removes row `id`; when it was selected, the row after it, or else the one before, is.
    void Remove(std::uint64_t id);

    // Shows the list in front of other windows without taking the keyboard from the one the
    // user types into, at the top left of the screen, where the cascade of boxes covers the
    // least of it.
    void ShowInFront();

    // Handles `message` when it is a key that opens a row, closes the list or moves within
    // it, as a dialog's; the message loop calls it for every message before dispatching it.
    bool PreTranslate(MSG& message);

    HWND Window() const { return window_; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT OnMessage(UINT message, WPARAM w, LPARAM l);
    void SetupControls();
    void Arrange();
    int Count() const;
    void Select(int index);
    void Freeze();
    void OnThaw();
    void Open(int index);
    void OnBtnOpenClicked();
    void OnBtnCloseClicked();
    void OnLViewMessagesDoubleClicked(int item);

    HWND window_ = nullptr;
    HWND Lbl_Note = nullptr;
    HWND LView_Messages = nullptr;
    HWND Btn_Open = nullptr;
    HWND Btn_Close = nullptr;
    HFONT font_ = nullptr;
    HWND focus_ = nullptr;  // the control that had the keyboard when the list lost it
    bool frozen_ = false;   // rows change undrawn until the timer kThaw goes off
    std::wstring note_;
    std::function<void(std::uint64_t id)> opened_;
    std::function<void()> closed_;
};

}  // namespace zv::messenger
