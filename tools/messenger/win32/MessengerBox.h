#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <functional>
#include <string>

#include "tools/messenger/Screen.h"

namespace zv::messenger {

// The pop-up of the messenger service, one per box: caption "Служба сообщений", an icon,
// the text in a read-only area that scrolls when it does not fit the screen, and OK. OK,
// Enter, Escape and the close box close it, and `closed` is told once its window is gone.
class MessengerBox {
public:
    static constexpr wchar_t kClass[] = L"Zavorora.MessengerBox";

    // The warning icon for a failure, else information; the details, when there are any,
    // as the box's tooltip. Nothing of the texts is read as markup or as a mnemonic.
    MessengerBox(const BoxText& box, std::function<void()> closed);
    // Closes the box, if the user has not, without telling anyone.
    ~MessengerBox();
    MessengerBox(const MessengerBox&) = delete;
    MessengerBox& operator=(const MessengerBox&) = delete;

    // Shows the box in front of other windows without taking the keyboard from the one the
    // user types into. Boxes of successive slots cascade down and right from the middle of
    // the screen, so each one's caption stays in sight.
    void ShowInFront(int slot);

    // Handles `message` when it is a key that closes the box or moves within it, as a
    // dialog's; the message loop calls it for every message before dispatching it.
    bool PreTranslate(MSG& message);

    HWND Window() const { return window_; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT OnMessage(UINT message, WPARAM w, LPARAM l);
    // The text area's size, and whether its text scrolls.
    struct Fit {
        int width = 0;
        int height = 0;
        bool scrolls = false;
    };

    void SetupControls(bool warning, const std::wstring& details, bool scrolls);
    Fit FitToText(const std::wstring& text) const;
    void Arrange(const Fit& fit);
    void OnBtnOkClicked();

    HWND window_ = nullptr;
    HWND Img_Icon = nullptr;
    HWND Memo_Text = nullptr;
    HWND Btn_OK = nullptr;
    HWND tips_ = nullptr;
    HFONT font_ = nullptr;
    HWND focus_ = nullptr;  // the control that had the keyboard when the box lost it
    std::function<void()> closed_;
};

}  // namespace zv::messenger
