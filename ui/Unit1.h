#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/History.h"
#include "core/Send.h"
#include "core/Settings.h"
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
class TForm1 : public QWidget {
    Q_OBJECT

public:
    // Outer heights of the window as designed with a 27-pixel caption and border; the
    // client area is sized without that frame, which the window manager draws.
    static constexpr int CompactHeight = 280;
    static constexpr int FullHeight = 536;

    explicit TForm1(Form1Services services);

    // Makes the about window the help button shows, the first time it is pressed.
    void SetAboutWindow(std::function<TForm2*()> make) { makeForm2_ = std::move(make); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void SetupControls();
    void FormCreate();
    void FormClose();

    void CBox_ToAllClick();
    void BitBtn_SendMsgClick();
    void BitBtn_ClearMsgClick();
    void BitBtn_HistoryShowClick();
    void BitBtn_HelpClick();
    void BitBtn_CloseClick();
    void LBox_HistoryClick();
    void BitBtn_ClearHistoryClick();

    int OuterHeight() const;
    void SetOuterHeight(int outerHeight);
    void LoadHistoryList();
    void StartListing();
    void FillRecipientList();
    void EndListing();
    void DeleteComputersFile() const;
    void RecordMessage(const SendCheck& check);

    Form1Services services_;
    std::filesystem::path historyPath_;
    std::filesystem::path computersPath_;
    std::filesystem::path settingsPath_;
    std::optional<IniFile> settingsFile_;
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
