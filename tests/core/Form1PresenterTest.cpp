#include "core/Form1Presenter.h"

#include <gtest/gtest.h>

#include <optional>

#include "TestFolder.h"
#include "core/Design.h"
#include "tests/HistoryLines.h"

namespace zv {
namespace {

using test::ReadBytes;
using test::WriteBytes;
namespace fs = std::filesystem;

const std::string kListing =
    "Server Name            Remark\r\n"
    "\r\n"
    "\\\\ALPHA                 first floor\r\n"
    "\\\\Beta\r\n"
    "The command completed successfully.\r\n";

constexpr LocalDateTime kNow{2026, 12, 13, 9, 5, 7, 0};
const std::string kStamp = "13.12.2026_09:05:07";

// The controls as plain values; every call that matters to the order of things is logged.
class FakeView final : public Form1View {
public:
    bool ToAll() const override { return toAll; }
    void SetToAll(bool checked) override { toAll = checked; }
    bool Save() const override { return save; }
    void SetSave(bool checked) override { save = checked; }
    void SetRecipients(const std::vector<std::string>& entries) override {
        log.push_back("recipients");
        recipients = entries;
        selected = -1;
    }
    std::string RecipientText() const override {
        return selected >= 0 && selected < static_cast<int>(recipients.size())
                   ? recipients[static_cast<std::size_t>(selected)]
                   : std::string();
    }
    // Letter case ignored, as the drop-downs do it (ASCII is enough here).
    int FindRecipient(std::string_view text) const override {
        for (std::size_t i = 0; i < recipients.size(); ++i) {
            const std::string& entry = recipients[i];
            if (entry.size() == text.size() &&
                std::equal(entry.begin(), entry.end(), text.begin(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) ==
                           std::tolower(static_cast<unsigned char>(b));
                }))
                return static_cast<int>(i);
        }
        return -1;
    }
    void EnableRecipients(bool enabled) override { recipientsEnabled = enabled; }
    void SelectRecipient(int index) override {
        selected = index < static_cast<int>(recipients.size()) ? index : -1;
    }
    std::string MessageText() const override { return message; }
    void SetMessageText(std::string_view text) override { message = text; }
    const HistoryBuffer& HistoryEntries() const override { return history; }
    void SetHistoryEntries(HistoryBuffer entries) override {
        log.push_back("history");
        history = std::move(entries);
    }
    void AddHistoryEntry(std::string entry) override { history.Append(std::move(entry)); }
    void RemoveLastHistoryEntry() override { history.RemoveLast(); }
    void ClearHistoryEntries() override { history.Clear(); }
    int SelectedHistoryRow() const override { return historyRow; }
    void SelectHistoryRow(int row) override { historyRow = row; }
    // One pixel a byte.
    int HistoryEntryWidth(int row) const override {
        return static_cast<int>(history[static_cast<std::size_t>(row)].size());
    }
    int WidestHistoryEntryWidth(const HistoryBuffer& entries) const override {
        return static_cast<int>(entries.LongestLine());
    }
    int HistoryScrollWidth() const override { return scrollWidth; }
    void SetHistoryScrollWidth(int pixels) override { scrollWidth = pixels; }
    int OuterHeight() const override { return height; }
    void SetOuterHeight(int outer) override {
        log.push_back("height " + std::to_string(outer));
        height = outer;
    }
    void Repaint() override { log.push_back("repaint"); }
    void ShowWarning(std::string_view text) override {
        log.push_back("warning " + std::string(text));
    }
    bool Confirm(std::string_view text) override {
        log.push_back("confirm " + std::string(text));
        return answer;
    }
    void ShowError(std::string_view text) override { log.push_back("error " + std::string(text)); }

    bool toAll = true;
    bool save = true;
    std::vector<std::string> recipients;
    bool recipientsEnabled = true;
    int selected = -1;
    std::string message;
    HistoryBuffer history;
    int historyRow = -1;
    int scrollWidth = 0;
    int height = 536;
    bool answer = true;
    std::vector<std::string> log;
};

// `net view` writes `listing` when it is waited for, after two slices; unset, it writes
// nothing, as a listing file that could not be made.
class FakeSystem final : public Form1System {
public:
    explicit FakeSystem(std::vector<std::string>& log) : log_(log) {}

    bool AnotherCopyRuns() override {
        log_.push_back("guard");
        return anotherCopy;
    }
    void StartListing(const fs::path& output) override {
        log_.push_back(fs::exists(output) ? "listing over an old file" : "listing");
        output_ = output;
    }
    void WaitForListing(const std::function<void()>& whileWaiting) override {
        log_.push_back("wait");
        whileWaiting();
        whileWaiting();
        if (listing) WriteBytes(output_, *listing);
    }
    void Launch(const std::vector<std::string>& arguments) override {
        launched.push_back(arguments);
    }
    LocalDateTime Now() override { return kNow; }
    void EndProcess() override { log_.push_back("end"); }

    bool anotherCopy = false;
    std::optional<std::string> listing = kListing;
    std::vector<std::vector<std::string>> launched;

private:
    std::vector<std::string>& log_;
    fs::path output_;
};

// One run of the program in `folder`.
struct Program {
    explicit Program(const fs::path& folder) : presenter(view, system, folder, RegionalFormats{}) {}

    FakeView view;
    FakeSystem system{view.log};
    Form1Presenter presenter;
};

class Form1PresenterTest : public test::TestFolder {
protected:
    fs::path File(const char* name) const { return folder_ / name; }
    void Write(const char* name, std::string_view bytes) const { WriteBytes(File(name), bytes); }
    std::string Read(const char* name) const { return ReadBytes(File(name)); }

    // A folder of its own for a case of a table.
    fs::path Folder(const char* name) const {
        fs::create_directory(folder_ / name);
        return folder_ / name;
    }

    // Started in the test's folder.
    Program& Start() {
        program_.emplace(folder_);
        program_->presenter.FormCreate();
        return *program_;
    }

    std::optional<Program> program_;
};

const std::string kNoRecipient(u8"<Не выбран>"_cp1251);
const std::string kEveryone(u8"<Всем>"_cp1251);

TEST_F(Form1PresenterTest, StartUpRunsItsStepsInOrder) {
    Write("Zavorora.ini", "[Option]\r\nToAll=0\r\nSaveHistory=0\r\n");
    Write("History.txt", "first\r\nsecond entry\r\n");
    Write("Comps.txt", "left over");
    Program& r = Start();

    EXPECT_EQ(r.view.log, (std::vector<std::string>{"guard", "listing", "height 280", "history",
                                                    "wait", "repaint", "repaint", "recipients"}));
    EXPECT_FALSE(fs::exists(File("Comps.txt")));
    EXPECT_EQ(r.view.recipients,
              (std::vector<std::string>{kNoRecipient, kEveryone, "ALPHA", "Beta"}));
    EXPECT_FALSE(r.view.toAll);
    EXPECT_FALSE(r.view.save);
    EXPECT_TRUE(r.view.recipientsEnabled);
    EXPECT_EQ(r.view.RecipientText(), kNoRecipient);
    EXPECT_EQ(test::Lines(r.view.history), (std::vector<std::string>{"first", "second entry"}));
    EXPECT_EQ(r.view.historyRow, 1);
    EXPECT_EQ(r.view.scrollWidth, 12 + design::kScrollWidthMargin);
}

TEST_F(Form1PresenterTest, AFailedStepEndsTheSequenceAndShowsTheError) {
    Write("History.txt", "kept\r\n");
    program_.emplace(folder_);
    Program& r = *program_;
    r.system.listing.reset();
    r.presenter.FormCreate();

    ASSERT_EQ(r.view.log.back().substr(0, 6), "error ");
    EXPECT_NE(r.view.log.back().find("Comps.txt"), std::string::npos) << r.view.log.back();
    EXPECT_EQ(r.view.log.back().back(), '.');
    EXPECT_EQ(std::count(r.view.log.begin(), r.view.log.end(), "wait"), 1);
    // The steps before the failure took effect; the reset after it did not run.
    EXPECT_EQ(test::Lines(r.view.history), std::vector<std::string>{"kept"});
    EXPECT_TRUE(r.view.recipients.empty());
    EXPECT_TRUE(r.view.recipientsEnabled) << "the box kept its state, so no mode was applied";
}

TEST_F(Form1PresenterTest, AnotherCopyShowsTheWarningEndsAndWritesNothing) {
    Write("Comps.txt", "left over");
    program_.emplace(folder_);
    Program& r = *program_;
    r.system.anotherCopy = true;
    r.presenter.FormCreate();
    r.presenter.FormClose();

    EXPECT_EQ(r.view.log,
              (std::vector<std::string>{
                  "guard", "warning " + std::string(u8"Программа уже запущена."_cp1251), "end"}));
    EXPECT_EQ(Read("Comps.txt"), "left over");
    EXPECT_FALSE(fs::exists(File("Zavorora.ini")));
}

// A front end may take the guard and the listing's start before it makes its controls; the
// rest of the start-up then follows without taking them again, or not at all after a refusal.
TEST_F(Form1PresenterTest, TheFirstStepsTakenEarlyAreNotTakenAgain) {
    const std::string warning = "warning " + std::string(u8"Программа уже запущена."_cp1251);
    const struct {
        bool anotherCopy;
        bool goesOn;
        std::vector<std::string> early;
        std::vector<std::string> whole;
    } cases[] = {
        {false,
         true,
         {"guard", "listing"},
         {"guard", "listing", "height 280", "wait", "repaint", "repaint", "recipients"}},
        {true, false, {"guard", warning, "end"}, {"guard", warning, "end"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.anotherCopy ? "another copy" : "alone");
        Program r(Folder(c.anotherCopy ? "refused" : "alone"));
        r.system.anotherCopy = c.anotherCopy;
        EXPECT_EQ(r.presenter.BeginFormCreate(), c.goesOn);
        EXPECT_EQ(r.view.log, c.early);
        r.presenter.FormCreate();
        EXPECT_EQ(r.view.log, c.whole);
    }
}

TEST_F(Form1PresenterTest, SendChecksRecordsAndLaunches) {
    struct Case {
        const char* name;
        bool toAll;
        int recipient;  // entry of the drop-down when not to all
        std::string message;
        bool save;
        std::string warning;  // empty when accepted
        std::vector<std::string> launched;
        std::string record;  // appended to the history, after the stamp
    };
    const std::string multiLine(u8"Привет\r\nмир"_cp1251);
    const Case cases[] = {
        {"to everyone", true, 0, "  hi \r\n", true, "", {"net", "send", "*", "hi"}, " * \"hi\""},
        {"to a computer, two lines",
         false,
         2,
         multiLine,
         true,
         "",
         {"net", "send", "ALPHA", multiLine},
         std::string(u8" ALPHA \"Привет\\nмир\""_cp1251)},
        {"saving off", false, 3, "x", false, "", {"net", "send", "Beta", "x"}, ""},
        {"no recipient",
         false,
         0,
         "x",
         true,
         std::string(u8"Получатель не выбран."_cp1251),
         {},
         ""},
        {"no message",
         true,
         0,
         " \r\n ",
         true,
         std::string(u8"Не введен текст сообщения."_cp1251),
         {},
         ""},
        {"a quote",
         true,
         0,
         "a\"b",
         true,
         std::string(u8"Недопустимый символ кавычки в тексте сообщения."_cp1251),
         {},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = Folder(c.name);
        WriteBytes(folder / "History.txt", "old\r\n");
        Program r(folder);
        r.presenter.FormCreate();
        r.view.toAll = c.toAll;
        r.presenter.CBox_ToAllClick();
        if (!c.toAll) r.view.SelectRecipient(c.recipient);
        r.view.message = c.message;
        r.view.save = c.save;
        r.view.log.clear();

        r.presenter.BitBtn_SendMsgClick();

        EXPECT_EQ(r.view.log, c.warning.empty() ? std::vector<std::string>{}
                                                : std::vector<std::string>{"warning " + c.warning});
        EXPECT_EQ(r.system.launched.size(), c.launched.empty() ? 0u : 1u);
        if (!c.launched.empty()) {
            EXPECT_EQ(r.system.launched[0], c.launched);
        }
        const std::string file =
            c.record.empty() ? "old\r\n" : "old\r\n" + kStamp + c.record + "\r\n";
        EXPECT_EQ(ReadBytes(folder / "History.txt"), file);
        EXPECT_EQ(test::Lines(r.view.history).size(), c.record.empty() ? 1u : 2u);
        EXPECT_EQ(r.view.historyRow, c.record.empty() ? 0 : 1);
        // The form stays as it was, for the same message to go again.
        EXPECT_EQ(r.view.message, c.message);
    }
}

TEST_F(Form1PresenterTest, AFailedHistoryWriteTakesTheRecordOutAndLaunchesNothing) {
    Write("History.txt", "old\r\n");
    Program& r = Start();
    r.view.scrollWidth = 5;
    r.view.message = "hi";
    // A folder in the file's place: the save cannot replace it.
    fs::remove(File("History.txt"));
    fs::create_directory(File("History.txt"));
    r.view.log.clear();

    r.presenter.BitBtn_SendMsgClick();

    ASSERT_EQ(r.view.log.size(), 1u);
    EXPECT_TRUE(r.view.log[0].starts_with("error ")) << r.view.log[0];
    EXPECT_NE(r.view.log[0].find("History.txt"), std::string::npos) << r.view.log[0];
    EXPECT_EQ(test::Lines(r.view.history), std::vector<std::string>{"old"});
    EXPECT_EQ(r.view.historyRow, 0);
    EXPECT_EQ(r.view.scrollWidth, 5) << "widened for a record that is not there";
    EXPECT_TRUE(r.system.launched.empty());
}

TEST_F(Form1PresenterTest, TheScrollWidthGrowsForAWideRecordOnly) {
    Program& r = Start();
    r.view.message = "hi";
    r.view.scrollWidth = 1000;
    r.presenter.BitBtn_SendMsgClick();
    EXPECT_EQ(r.view.scrollWidth, 1000);

    r.view.scrollWidth = 0;
    r.presenter.BitBtn_SendMsgClick();
    EXPECT_EQ(r.view.scrollWidth,
              static_cast<int>((kStamp + " * \"hi\"").size()) + design::kScrollWidthMargin);
}

TEST_F(Form1PresenterTest, RecallPutsTheRecordBackIntoTheForm) {
    struct Case {
        std::string entry;
        bool toAllBefore;
        bool toAll;
        std::string recipient;
        std::string message;
    };
    const Case cases[] = {
        {kStamp + " * \"a\\nb\"", false, true, kEveryone, "a\r\nb"},
        {kStamp + " alpha \"x\"", true, false, "ALPHA", "x"},
        {kStamp + " gamma \"x\"", true, false, kNoRecipient, "x"},
        // Not a record: the whole line, the recipient controls left alone.
        {"  just text  ", true, true, kEveryone, "just text"},
        {kStamp + " onlyonespace", false, false, "Beta", kStamp + " onlyonespace"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        Write("History.txt", c.entry + "\r\n");
        Program r(folder_);
        r.presenter.FormCreate();
        r.view.toAll = c.toAllBefore;
        r.presenter.CBox_ToAllClick();
        if (!c.toAllBefore) r.view.SelectRecipient(3);

        r.presenter.LBox_HistoryClick();

        EXPECT_EQ(r.view.toAll, c.toAll);
        EXPECT_EQ(r.view.recipientsEnabled, !c.toAll);
        EXPECT_EQ(r.view.RecipientText(), c.recipient);
        EXPECT_EQ(r.view.message, c.message);
    }
}

TEST_F(Form1PresenterTest, ClearingTheHistoryAsksAndNeedsAFile) {
    struct Case {
        const char* name;
        bool file;
        bool answer;
        bool cleared;
    };
    const Case cases[] = {
        {"OK", true, true, true},
        {"Cancel", true, false, false},
        {"no file", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("History.txt", "kept\r\n");
        Program& r = Start();
        if (!c.file) fs::remove(File("History.txt"));
        r.view.answer = c.answer;
        r.view.log.clear();

        r.presenter.BitBtn_ClearHistoryClick();

        EXPECT_EQ(r.view.log,
                  std::vector<std::string>{"confirm " +
                                           std::string(u8"Очистить историю сообщений?"_cp1251)});
        EXPECT_EQ(r.view.history.Count(), c.cleared ? 0u : 1u);
        EXPECT_EQ(fs::exists(File("History.txt")), c.file && !c.cleared);
    }
}

TEST_F(Form1PresenterTest, TheHistoryButtonTogglesTheHeight) {
    Program& r = Start();
    r.presenter.BitBtn_HistoryShowClick();
    EXPECT_EQ(r.view.height, design::kFullHeight);
    r.presenter.BitBtn_HistoryShowClick();
    EXPECT_EQ(r.view.height, design::kCompactHeight);
}

TEST_F(Form1PresenterTest, ClosingWritesBothOptions) {
    Program& r = Start();
    r.view.toAll = false;
    r.presenter.FormClose();
    EXPECT_EQ(Read("Zavorora.ini"), "[Option]\r\nToAll=0\r\nSaveHistory=1\r\n");
}

TEST(StandardErrorTextTest, AddsAFullStopWhenTheLastByteSortsAfterIt) {
    struct Case {
        std::string what;
        std::string shown;
    };
    const Case cases[] = {
        {"", ""},
        {"Disk full", "Disk full."},
        {"Done.", "Done."},
        {"Really!", "Really!"},
        {"(see log)", "(see log)"},
        {"a/b/", "a/b/."},
        {"404", "404."},
        {std::string(u8"Нет файла"_cp1251), std::string(u8"Нет файла."_cp1251)},
    };
    for (const Case& c : cases) EXPECT_EQ(StandardErrorText(c.what), c.shown) << c.what;
}

}  // namespace
}  // namespace zv
