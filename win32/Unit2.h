#pragma once

#include <string>

#include "win32/Controls.h"

namespace zv::win32 {

// A control without a window of its own, drawn by the control it lies on: a label or an image.
struct GraphicControl {
    const design::Control* design;
    std::wstring caption;
    RECT place;  // in its parent's client area, at the window's DPI
};

// The about window: help text in yellow on teal, under a banner with the title, the town and
// date, and two links. Created hidden; shown without being modal and hidden again by Escape
// or its close box, keeping its place.
class TForm2 final {
public:
    // `owner` is the application window.
    explicit TForm2(HWND owner);
    TForm2(const TForm2&) = delete;
    TForm2& operator=(const TForm2&) = delete;

    HWND Handle() const { return hwnd_; }

    // Shows the window and brings it to the front; a minimised window stays minimised.
    void ShowInFront();

    // Key preview: every key pressed in the window comes here first.
    void FormKeyDown(WPARAM key);

    LRESULT Message(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT PanelMessage(UINT message, WPARAM wParam, LPARAM lParam);

private:
    template <typename Window>
    friend LRESULT CALLBACK WindowProcedure(HWND, UINT, WPARAM, LPARAM);

    void SetupControls();
    void FormCreate();
    void Layout();
    void OnActivate(bool active);
    void PaintBanner(HDC dc) const;
    const GraphicControl* LinkAt(POINT point) const;
    void AddHint(const GraphicControl& link, const std::wstring& text);

    void Lab_SiteClick();
    void Lab_PostClick();

    HWND hwnd_ = nullptr;
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
    Font memoFont_;
    Font titleFont_;
    Font textFont_;
    Font linkFont_;
    Brush teal_;
    HWND hints_ = nullptr;
    HWND focused_ = nullptr;
    std::wstring siteHint_;
    std::wstring mailHint_;

    HWND Memo1;
    HWND Pan_Info;
    Bitmap Img_Info;
    GraphicControl Lab_PName;
    GraphicControl Lab_TownDate;
    GraphicControl Lab_Site;
    GraphicControl Lab_Post;
};

}  // namespace zv::win32
