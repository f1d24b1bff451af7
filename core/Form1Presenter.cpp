#include "core/Form1Presenter.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "core/Design.h"
#include "core/Recipients.h"
#include "core/Send.h"
#include "core/Text.h"

namespace zv {

namespace {

void DeleteIfExists(const std::filesystem::path& path) {
    std::error_code ignored;
    if (FileExists(path)) std::filesystem::remove(path, ignored);
}

}  // namespace

std::string StandardErrorText(std::string_view what) {
    std::string text(what);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
    return text;
}

Form1Presenter::Form1Presenter(Form1View& view, Form1System& system,
                               std::filesystem::path programDir, RegionalFormats formats)
    : view_(view),
      system_(system),
      programDir_(std::move(programDir)),
      formats_(std::move(formats)) {}

bool Form1Presenter::BeginFormCreate() {
    begun_ = false;
    Reported([this] { begun_ = RunStartUpBegin(); });
    if (!*begun_) EndStartUp();
    return *begun_;
}

void Form1Presenter::FormCreate() {
    if (!begun_) BeginFormCreate();
    if (!*begun_) return;
    Reported([this] { RunStartUpRest(); });
    EndStartUp();
}

// A start-up that ended before the recipient list leaves neither `net view` running nor its
// listing behind.
void Form1Presenter::EndStartUp() {
    if (!listing_) return;
    EndListing();
    DeleteIfExists(computersPath_);
}

bool Form1Presenter::RunStartUpBegin() {
    if (system_.AnotherCopyRuns()) {
        view_.ShowWarning(u8"Программа уже запущена."_cp1251);
        system_.EndProcess();
        return false;
    }
    historyPath_ = programDir_ / "History.txt";
    computersPath_ = programDir_ / "Comps.txt";
    // The listing is made while the window, the settings and the history load.
    DeleteIfExists(computersPath_);
    system_.StartListing(computersPath_);
    listing_ = true;
    return true;
}

void Form1Presenter::RunStartUpRest() {
    view_.SetOuterHeight(design::kCompactHeight);
    settingsFile_.emplace(programDir_ / "Zavorora.ini");
    const Options options = ReadOptions(*settingsFile_);
    // Only a change of the box applies the recipient mode, as a click would.
    if (view_.ToAll() != options.toAll) {
        view_.SetToAll(options.toAll);
        CBox_ToAllClick();
    }
    view_.SetSave(options.saveHistory);

    LoadHistoryList();
    FillRecipientList();
    BitBtn_ClearMsgClick();
    DeleteIfExists(computersPath_);
}

void Form1Presenter::FormClose() {
    // Without a settings file the start-up ended in the guard: nothing may be written.
    if (!settingsFile_) return;
    // A settings file that cannot be written must not keep the window open: report it, close.
    Reported([this] { WriteOptions(*settingsFile_, {view_.ToAll(), view_.Save()}); });
}

void Form1Presenter::CBox_ToAllClick() {
    const RecipientMode mode = RecipientModeFor(view_.ToAll());
    view_.EnableRecipients(mode.enabled);
    view_.SelectRecipient(mode.selected);
}

void Form1Presenter::BitBtn_SendMsgClick() {
    Reported([this] {
        const SendCheck check = CheckSend(view_.RecipientText(), view_.MessageText());
        if (!check.error.empty()) {
            view_.ShowWarning(check.error);
            return;
        }
        if (view_.Save()) RecordMessage(check.token, check.message);
        system_.Launch(NetSendArguments(check.token, check.message));
    });
}

void Form1Presenter::BitBtn_ClearMsgClick() {
    CBox_ToAllClick();
    view_.SetMessageText({});
}

void Form1Presenter::BitBtn_HistoryShowClick() {
    view_.SetOuterHeight(view_.OuterHeight() == design::kCompactHeight ? design::kFullHeight
                                                                       : design::kCompactHeight);
}

void Form1Presenter::LBox_HistoryClick() {
    const int row = view_.SelectedHistoryRow();
    if (row < 0) return;
    const std::optional<Recall> recall =
        RecallRecord(view_.HistoryEntries()[static_cast<std::size_t>(row)]);
    if (!recall) return;
    if (!recall->token.empty()) {
        view_.SetToAll(recall->token == kEveryoneToken);
        CBox_ToAllClick();
        if (recall->token != kEveryoneToken)
            view_.SelectRecipient(std::max(view_.FindRecipient(recall->token), 0));
    }
    view_.SetMessageText(recall->message);
}

void Form1Presenter::BitBtn_ClearHistoryClick() {
    if (!view_.Confirm(u8"Очистить историю сообщений?"_cp1251)) return;
    Reported([this] {
        if (ClearHistory(historyPath_)) view_.ClearHistoryEntries();
    });
}

void Form1Presenter::LoadHistoryList() {
    std::optional<HistoryBuffer> records = LoadHistory(historyPath_);
    if (!records) return;
    // Measured while the file's bytes are still in the processor's caches.
    const int widest = view_.WidestHistoryEntryWidth(*records);
    const auto count = static_cast<int>(records->Count());
    view_.SetHistoryEntries(std::move(*records));
    view_.SelectHistoryRow(count - 1);
    view_.SetHistoryScrollWidth(widest + design::kScrollWidthMargin);
}

void Form1Presenter::FillRecipientList() {
    EndListing();
    view_.SetRecipients(RecipientList(ReadLines(computersPath_)));
}

void Form1Presenter::EndListing() {
    listing_ = false;
    system_.WaitForListing([this] { view_.Repaint(); });
}

// A failed write takes the record out again, so that the list keeps matching the file, and
// ends the send before the launch.
void Form1Presenter::RecordMessage(std::string_view token, std::string_view message) {
    const int previous = view_.SelectedHistoryRow();
    view_.AddHistoryEntry(HistoryRecord(HistoryStamp(system_.Now(), formats_), token, message));
    const auto added = static_cast<int>(view_.HistoryEntries().Count()) - 1;
    view_.SelectHistoryRow(added);
    try {
        SaveHistory(historyPath_, view_.HistoryEntries());
    } catch (...) {
        view_.RemoveLastHistoryEntry();
        view_.SelectHistoryRow(previous);
        throw;
    }
    const int width = view_.HistoryEntryWidth(added) + design::kScrollWidthMargin;
    if (view_.HistoryScrollWidth() < width) view_.SetHistoryScrollWidth(width);
}

void Form1Presenter::Reported(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& error) {
        view_.ShowError(StandardErrorText(error.what()));
    }
}

}  // namespace zv
