#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Design.h"
#include "core/Form1Presenter.h"
#include "core/History.h"
#include "platform/Commands.h"
#include "platform/InstanceGuard.h"
#include "ui/MessageBoxes.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace zv {

class HistoryListBox;
class TForm2;

// What the main window needs from outside: the folder of its files, the `net` command, the
// single-instance guard, the message boxes, the clock and the regional formats.
struct Form1Services {
    std::filesystem::path programDir;
    CommandRunner& commands;
    InstanceGuard& guard;
    MessageBoxes& boxes;
    std::function<LocalDateTime()> now;
    RegionalFormats formats;
    // Ends the process at once, writing nothing (another copy is running).
    std::function<void()> endProcess;
};

// The main window: recipient row, message area, button row and, below it, the history
// area, which is shown by growing the window. Creating it runs the start-up sequence;
// an error there ends the sequence, is shown in the error box, and the window still opens.
// It holds the controls; the presenter holds the rules.
class TForm1 : public QWidget, private Form1View, private Form1System {
    Q_OBJECT

public:
    // Outer heights of the window as designed with a 27-pixel caption and border; the
    // client area is sized without that frame, which the window manager draws.
    static constexpr int CompactHeight = design::kCompactHeight;
    static constexpr int FullHeight = design::kFullHeight;

    explicit TForm1(Form1Services services);

    // Makes the about window the help button shows, the first time it is pressed.
    void SetAboutWindow(std::function<TForm2*()> make) { makeForm2_ = std::move(make); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void SetupControls();

    void BitBtn_HelpClick();
    void BitBtn_CloseClick();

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

    Form1Services services_;
    Form1Presenter presenter_;
    // `net view` while it runs, from the guard until the recipient list is filled.
    std::unique_ptr<StartedCommand> listing_;
    std::function<TForm2*()> makeForm2_;
    TForm2* form2_ = nullptr;

    QLabel* Lab_To;
    QCheckBox* CBox_ToAll;
    QLabel* Lab_ToName;
    QComboBox* ComBox_To;
    QLabel* Lab_Msg;
    QPlainTextEdit* Memo_Msg;
    QPushButton* BitBtn_SendMsg;
    QPushButton* BitBtn_ClearMsg;
    QPushButton* BitBtn_HistoryShow;
    QPushButton* BitBtn_Help;
    QPushButton* BitBtn_Close;
    QLabel* Lab_History;
    HistoryListBox* LBox_History;
    QCheckBox* CBox_Save;
    QPushButton* BitBtn_ClearHistory;
};

}  // namespace zv
