#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/History.h"
#include "core/HistoryBuffer.h"
#include "core/Settings.h"

// The main window's rules, apart from any toolkit: the start-up sequence, what each command
// does and what is written at close. A front end's main window implements Form1View and
// calls the presenter from its handlers.
namespace zv {

// The main window's controls and boxes, as the rules see them. Texts are code page 1251;
// message texts end their lines with CR LF.
class Form1View {
public:
    virtual ~Form1View() = default;

    // Setting a check box from the program applies no rule; the presenter does that.
    virtual bool ToAll() const = 0;
    virtual void SetToAll(bool checked) = 0;
    virtual bool Save() const = 0;
    virtual void SetSave(bool checked) = 0;

    virtual void SetRecipients(const std::vector<std::string>& entries) = 0;
    virtual std::string RecipientText() const = 0;
    // The drop-down's own exact search, which ignores letter case; -1 when not found.
    virtual int FindRecipient(std::string_view text) const = 0;
    virtual void EnableRecipients(bool enabled) = 0;
    // Selecting past the entries leaves none selected.
    virtual void SelectRecipient(int index) = 0;

    virtual std::string MessageText() const = 0;
    virtual void SetMessageText(std::string_view text) = 0;

    virtual const HistoryBuffer& HistoryEntries() const = 0;
    virtual void SetHistoryEntries(HistoryBuffer entries) = 0;
    virtual void AddHistoryEntry(std::string entry) = 0;
    virtual void RemoveLastHistoryEntry() = 0;
    virtual void ClearHistoryEntries() = 0;
    // The selected row, or -1; selecting from the program raises no click.
    virtual int SelectedHistoryRow() const = 0;
    virtual void SelectHistoryRow(int row) = 0;
    // Widths in pixels in the list's font.
    virtual int HistoryEntryWidth(int row) const = 0;
    virtual int WidestHistoryEntryWidth(const HistoryBuffer& entries) const = 0;
    virtual int HistoryScrollWidth() const = 0;
    virtual void SetHistoryScrollWidth(int pixels) = 0;

    // The window's outer height at 96 dots per inch, caption and borders included.
    virtual int OuterHeight() const = 0;
    virtual void SetOuterHeight(int height) = 0;
    virtual void Repaint() = 0;

    // Boxes owned by the window, with the application title as caption: the exclamation icon
    // and OK; the question mark with OK and Cancel (true for OK); the standard error box.
    virtual void ShowWarning(std::string_view text) = 0;
    virtual bool Confirm(std::string_view text) = 0;
    virtual void ShowError(std::string_view text) = 0;
};

// What the rules reach beyond the window.
class Form1System {
public:
    virtual ~Form1System() = default;

    virtual bool AnotherCopyRuns() = 0;
    // Starts `net view` hidden with its standard output in `output` and returns at once.
    virtual void StartListing(const std::filesystem::path& output) = 0;
    // Waits for the listing to end, calling `whileWaiting` every 200 ms slice.
    virtual void WaitForListing(const std::function<void()>& whileWaiting) = 0;
    // Starts `net` with `arguments` without waiting.
    virtual void Launch(const std::vector<std::string>& arguments) = 0;
    virtual LocalDateTime Now() = 0;
    // Ends the process at once, writing nothing.
    virtual void EndProcess() = 0;
};

// The standard error box's text: the error's text, with a full stop added when its last byte
// sorts after the full stop.
std::string StandardErrorText(std::string_view what);

class Form1Presenter {
public:
    // The files live in `programDir`; stamps are rendered with `formats`.
    Form1Presenter(Form1View& view, Form1System& system, std::filesystem::path programDir,
                   RegionalFormats formats);

    // The start-up sequence. An error ends it and is shown; `net view`, once started, is
    // still waited for and its listing deleted.
    void FormCreate();
    // Its first steps, which need the window but none of its controls: the guard, and
    // `net view` started, to run while the controls are made. False when the start-up ended
    // there. FormCreate takes them itself when they were not taken before.
    bool BeginFormCreate();
    // Writes the settings; an error is shown and the window closes all the same.
    void FormClose();

    void CBox_ToAllClick();
    void BitBtn_SendMsgClick();
    void BitBtn_ClearMsgClick();
    void BitBtn_HistoryShowClick();
    void LBox_HistoryClick();
    void BitBtn_ClearHistoryClick();

private:
    bool RunStartUpBegin();
    void RunStartUpRest();
    void EndStartUp();
    void LoadHistoryList();
    void FillRecipientList();
    void EndListing();
    void RecordMessage(std::string_view token, std::string_view message);
    void Reported(const std::function<void()>& command);

    Form1View& view_;
    Form1System& system_;
    std::filesystem::path programDir_;
    RegionalFormats formats_;
    std::filesystem::path historyPath_;
    std::filesystem::path computersPath_;
    std::optional<IniFile> settingsFile_;
    bool listing_ = false;
    // Whether the start-up's first steps were taken, and went on.
    std::optional<bool> begun_;
};

}  // namespace zv
