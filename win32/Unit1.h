#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/Form1Presenter.h"
#include "platform/Commands.h"
#include "platform/InstanceGuard.h"
#include "win32/Controls.h"

namespace zv::win32 {

class TForm2;

// What the main window needs from outside.
struct Form1Services {
    std::filesystem::path programDir;
    CommandRunner& commands;
    InstanceGuard& guard;
    RegionalFormats formats;
    // The hidden application window, which owns the program's windows.
    HWND application;
};

// The main window: recipient row, message area, button row and, below it, the history area,
// shown by growing the window. Creating it runs the start-up sequence; it is shown after.
// It holds the controls; the presenter holds the rules.
class TForm1 final : private Form1View, private Form1System {
public:
    explicit TForm1(Form1Services services);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    HWND Handle() const { return hwnd_; }
    // How the about window is made, when first asked for.
    void SetAboutWindow(std::function<TForm2*()> make) { makeForm2_ = std::move(make); }
    // Centred on the desktop, as it opens.
    void Show();

    LRESULT Message(UINT message, WPARAM wParam, LPARAM lParam);

private:
    template <typename Window>
    friend LRESULT CALLBACK WindowProcedure(HWND, UINT, WPARAM, LPARAM);

    void SetupControls();
    void Layout();

    void FormClose();
    void OnActivate(bool active);
    void OnCommand(int id, int notification);
    LRESULT OnControlColour(HDC dc);
    void OnDpiChanged(UINT dpi, const RECT& suggested);
    void LBox_HistoryDrawItem(const DRAWITEMSTRUCT& item);
    void OnLaunchEnded(const LaunchEnd& end);

    void CBox_ToAllClick();
    void BitBtn_SendMsgClick();
    void BitBtn_ClearMsgClick();
    void BitBtn_HistoryShowClick();
    void BitBtn_HelpClick();
    void BitBtn_CloseClick();
    void LBox_HistoryClick();
    void BitBtn_ClearHistoryClick();

    // Form1View
    bool ToAll() const override;
    void SetToAll(bool checked) override;
    bool Save() const override;
    void SetSave(bool checked) override;
    void SetRecipients(const std::vector<std::string>& entries) override;
    std::string RecipientText() const override;
    int FindRecipient(std::string_view text) const override;
    void EnableRecipients(bool enabled) override;
    void SelectRecipient(int index) override;
    std::string MessageText() const override;
    void SetMessageText(std::string_view text) override;
    const HistoryBuffer& HistoryEntries() const override;
    void SetHistoryEntries(HistoryBuffer entries) override;
    void AddHistoryEntry(std::string entry) override;
    void RemoveLastHistoryEntry() override;
    void ClearHistoryEntries() override;
    int SelectedHistoryRow() const override;
    void SelectHistoryRow(int row) override;
    int HistoryEntryWidth(int row) const override;
    int WidestHistoryEntryWidth(const HistoryBuffer& entries) const override;
    int HistoryScrollWidth() const override;
    void SetHistoryScrollWidth(int pixels) override;
    int OuterHeight() const override;
    void SetOuterHeight(int height) override;
    void Repaint() override;
    void ShowWarning(std::string_view text) override;
    bool Confirm(std::string_view text) override;
    void ShowError(std::string_view text) override;

    // Form1System
    bool AnotherCopyRuns() override;
    void StartListing(const std::filesystem::path& output) override;
    void WaitForListing(const std::function<void()>& whileWaiting) override;
    void Launch(const std::vector<std::string>& arguments) override;
    LocalDateTime Now() override;
    void EndProcess() override;

    int BoxOf(std::string_view text, UINT flags);
    const FontAdvances& Advances() const;

    Form1Services services_;
    Form1Presenter presenter_;
    std::unique_ptr<StartedCommand> listing_;
    std::function<TForm2*()> makeForm2_;
    TForm2* form2_ = nullptr;
    HWND hwnd_ = nullptr;
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
    // The client height as designed, without the caption and borders.
    int clientHeight_;
    HistoryBuffer history_;
    // The control that had the focus when the window was last left, to have it again.
    HWND focused_ = nullptr;
    int scrollWidth_ = 0;

    Font windowFont_;
    Font messageFont_;
    Brush lightGrey_;
    // The list's font at 96 dots per inch in a device context of its own: widths are
    // measured as designed and scaled where they are set.
    Font measureFont_;
    HDC measureDc_;
    mutable std::optional<FontAdvances> advances_;

    HWND Lab_To;
    HWND CBox_ToAll;
    HWND Lab_ToName;
    HWND ComBox_To;
    HWND Lab_Msg;
    HWND Memo_Msg;
    HWND BitBtn_SendMsg;
    HWND BitBtn_ClearMsg;
    HWND BitBtn_HistoryShow;
    HWND BitBtn_Help;
    HWND BitBtn_Close;
    HWND Lab_History;
    HWND LBox_History;
    HWND CBox_Save;
    HWND BitBtn_ClearHistory;
};

}  // namespace zv::win32
