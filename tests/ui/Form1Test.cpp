#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QWindow>
#include <cstring>
#include <memory>
#include <optional>

#include "Fakes.h"
#include "core/Text.h"
#include "tests/HistoryLines.h"
#include "ui/HistoryListBox.h"
#include "ui/QtText.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace zv {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::ReadBytes;
using test::RecordingMessageBoxes;
using test::WriteBytes;
using Kind = RecordingMessageBoxes::Kind;
namespace fs = std::filesystem;

std::string Cp(std::string_view text) {
    return std::string(text);
}

const std::string kListing =
    "Server Name            Remark\r\n"
    "\r\n"
    "-------------------------------------------\r\n"
    "\\\\ALPHA                 first floor\r\n"
    "\\\\Beta\r\n"
    "The command completed successfully.\r\n";

const QStringList kRecipients = {u"<Не выбран>"_s, u"<Всем>"_s, u"ALPHA"_s, u"Beta"_s};

// 13 December 2026, 09:05:07, rendered as 13.12.2026_09:05:07 with the default formats.
constexpr LocalDateTime kNow{2026, 12, 13, 9, 5, 7, 0};
const std::string kStamp = "13.12.2026_09:05:07";

// One run of the program: a folder of its own, fake services and the main window.
class Program {
public:
    Program() : folder_(fs::path(dir_.path().toStdString()) / "") { commands.listing = kListing; }

    ~Program() {
        errors_.reset();
        form.reset();
    }

    fs::path File(const char* name) const { return folder_ / name; }
    void Write(const char* name, std::string_view bytes) const { WriteBytes(File(name), bytes); }
    std::string Read(const char* name) const { return ReadBytes(File(name)); }
    bool Exists(const char* name) const { return fs::exists(File(name)); }

    TForm1& Start() {
        form = std::make_unique<TForm1>(Form1Services{folder_, commands, guard, boxes,
                                                      [] { return kNow; }, RegionalFormats{},
                                                      [this] { ++ended; }});
        errors_.emplace(boxes, form.get());
        return *form;
    }

    // Shown at full height, so that every control can be clicked.
    void ShowAll() {
        Click("BitBtn_HistoryShow");
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    template <typename Control>
    Control& Get(const char* name) const {
        auto* control = form->findChild<Control*>(QString::fromLatin1(name));
        if (control == nullptr) throw std::runtime_error(std::string("no control ") + name);
        return *control;
    }

    void Click(const char* button) const {
        QTest::mouseClick(&Get<QPushButton>(button), Qt::LeftButton);
    }

    void ClickEntry(int row, Qt::MouseButton button = Qt::LeftButton,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        auto& list = Get<HistoryListBox>("LBox_History");
        const QRect place = list.visualRect(list.model()->index(row, 0));
        QTest::mouseClick(list.viewport(), button, modifiers, place.center());
    }

    // Key by key, as typed; QTest::keyClicks knows only ASCII.
    void Type(const QString& text) const {
        auto& memo = Get<QPlainTextEdit>("Memo_Msg");
        memo.setFocus();
        memo.moveCursor(QTextCursor::End);
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, &memo, static_cast<Qt::Key>(c.toUpper().unicode()),
                                QString(c), Qt::NoModifier);
    }

    QStringList Entries(const char* name) const {
        QStringList entries;
        if (const auto* list = form->findChild<HistoryListBox*>(QString::fromLatin1(name)))
            for (const std::string& entry : test::Lines(list->Entries()))
                entries << FromCp1251(entry);
        if (const auto* combo = form->findChild<QComboBox*>(QString::fromLatin1(name)))
            for (int row = 0; row < combo->count(); ++row) entries << combo->itemText(row);
        return entries;
    }

    // Every character as typed: the plain text would turn a no-break space into a space.
    QString Message() const {
        return Get<QPlainTextEdit>("Memo_Msg")
            .document()
            ->toRawText()
            .replace(QChar::ParagraphSeparator, u'\n')
            .replace(QChar::LineSeparator, u'\n');
    }
    bool ToAll() const { return Get<QCheckBox>("CBox_ToAll").isChecked(); }
    QString Recipient() const { return Get<QComboBox>("ComBox_To").currentText(); }
    bool RecipientEnabled() const { return Get<QComboBox>("ComBox_To").isEnabled(); }
    int SelectedEntry() const { return Get<HistoryListBox>("LBox_History").SelectedRow(); }
    int HistoryCount() const { return Get<HistoryListBox>("LBox_History").Count(); }

    test::RecordingCommandRunner commands;
    test::FakeInstanceGuard guard;
    RecordingMessageBoxes boxes;
    int ended = 0;
    std::unique_ptr<TForm1> form;

private:
    QTemporaryDir dir_;
    fs::path folder_;
    std::optional<test::ErrorBoxesFor> errors_;
};

TForm1* FindForm1() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == u"Form1"_s) return static_cast<TForm1*>(window);
    return nullptr;
}

std::string HistoryLine(std::string_view line) {
    return std::string(line) + "\r\n";
}

// --- Layout ---

TEST(Form1Test, StartsWithEveryControlInItsPlace) {
    Program program;
    TForm1& form = program.Start();

    EXPECT_EQ(form.windowTitle(), u"Zavorora  ver 1.0"_s);
    EXPECT_EQ(form.size(), QSize(392, 253));
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));

    struct Control {
        const char* name;
        QRect place;
        QString caption;
    };
    const Control controls[] = {
        {"Lab_To", {8, 16, 29, 13}, u"Кому:"_s},
        {"CBox_ToAll", {8, 40, 57, 21}, u"Всем"_s},
        {"Lab_ToName", {88, 44, 61, 13}, u"Имя/Адрес:"_s},
        {"ComBox_To", {160, 40, 224, 21}, {}},
        {"Lab_Msg", {8, 72, 61, 13}, u"Сообщение:"_s},
        {"Memo_Msg", {8, 88, 376, 113}, {}},
        {"BitBtn_SendMsg", {8, 216, 88, 28}, u"Отправить"_s},
        {"BitBtn_ClearMsg", {96, 216, 72, 28}, u"Очистить"_s},
        {"BitBtn_HistoryShow", {168, 216, 72, 28}, u"История"_s},
        {"BitBtn_Help", {240, 216, 72, 28}, u"Помощь"_s},
        {"BitBtn_Close", {312, 216, 72, 28}, u"Выход"_s},
        {"Lab_History", {8, 264, 106, 13}, u"История сообщений:"_s},
        {"LBox_History", {8, 280, 376, 180}, {}},
        {"CBox_Save", {8, 472, 153, 28}, u"Сохранять историю"_s},
        {"BitBtn_ClearHistory", {224, 472, 160, 28}, u"Очистить историю"_s},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        const auto& widget = program.Get<QWidget>(c.name);
        EXPECT_EQ(widget.geometry(), c.place);
        EXPECT_FALSE(widget.accessibleName().isEmpty());
        if (c.caption.isEmpty()) continue;
        EXPECT_EQ(widget.accessibleName(), c.caption);
        if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
            EXPECT_EQ(label->text(), c.caption);
        }
        if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
            EXPECT_EQ(button->text(), c.caption);
        }
    }

    // The history area lies below the compact window's client area.
    EXPECT_GE(program.Get<QWidget>("Lab_History").y(), form.height());

    for (const char* name : {"BitBtn_SendMsg", "BitBtn_ClearMsg", "BitBtn_HistoryShow",
                             "BitBtn_Help", "BitBtn_Close", "BitBtn_ClearHistory"}) {
        SCOPED_TRACE(name);
        const QImage picture = program.Get<QPushButton>(name).icon().pixmap(16, 16).toImage();
        ASSERT_EQ(picture.size(), QSize(16, 16));
        EXPECT_EQ(picture.pixelColor(0, 15).alpha(), 0) << "background not transparent";
        EXPECT_GT(picture.pixelColor(8, 8).alpha(), 0) << "picture lost";
    }

    const QColor lightGrey(224, 224, 224);
    for (const char* name : {"ComBox_To", "Memo_Msg", "LBox_History"})
        EXPECT_EQ(program.Get<QWidget>(name).palette().color(QPalette::Base), lightGrey) << name;
    const QFont memoFont = program.Get<QWidget>("Memo_Msg").font();
    EXPECT_EQ(memoFont.family(), u"Courier New"_s);
    EXPECT_EQ(memoFont.pixelSize(), 13);
    EXPECT_EQ(program.Get<QWidget>("LBox_History").font(), memoFont);
    EXPECT_EQ(form.font().family(), u"MS Sans Serif"_s);
    EXPECT_EQ(form.font().pixelSize(), 11);
}

TEST(Form1Test, TabVisitsTheControlsInOrderAlsoBelowTheCompactHeight) {
    Program program;
    program.Write("Zavorora.ini", "[Option]\r\nToAll=0\r\n");
    TForm1& form = program.Start();
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    program.Get<QWidget>("CBox_ToAll").setFocus();

    QStringList visited{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < 11; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(visited,
              QStringList({u"CBox_ToAll"_s, u"ComBox_To"_s, u"Memo_Msg"_s, u"BitBtn_SendMsg"_s,
                           u"BitBtn_ClearMsg"_s, u"BitBtn_HistoryShow"_s, u"BitBtn_Help"_s,
                           u"BitBtn_Close"_s, u"LBox_History"_s, u"CBox_Save"_s,
                           u"BitBtn_ClearHistory"_s, u"CBox_ToAll"_s}));
}

// --- Start-up and shutdown ---

TEST(Form1Test, StartUpRunsItsStepsInOrder) {
    Program program;
    program.Write("Zavorora.ini", "[Option]\r\nToAll=0\r\nSaveHistory=0\r\n");
    program.Write("History.txt", "first\r\nsecond\r\n");
    program.Write("Comps.txt", "left over");
    bool guardAsked = false;
    program.guard.onAsk = [&] {
        guardAsked = true;
        const TForm1* form = FindForm1();
        ASSERT_NE(form, nullptr);
        // A copy started from now on finds this one: its window exists, titled, not shown.
        EXPECT_TRUE(form->testAttribute(Qt::WA_WState_Created));
        ASSERT_NE(form->windowHandle(), nullptr);
        EXPECT_EQ(form->windowHandle()->title(), u"Zavorora  ver 1.0"_s);
        EXPECT_FALSE(form->isVisible());
    };
    // The listing is made while the settings and the history load.
    bool listingStarted = false;
    program.commands.onStart = [&] {
        listingStarted = true;
        TForm1* form = FindForm1();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(program.guard.asked, 1);
        EXPECT_TRUE(form->findChild<QCheckBox*>(u"CBox_ToAll"_s)->isChecked());
        EXPECT_EQ(form->findChild<HistoryListBox*>(u"LBox_History"_s)->Count(), 0);
        EXPECT_FALSE(program.Exists("Comps.txt")) << "the left-over listing was not deleted";
    };
    bool listingWaitedFor = false;
    program.commands.onWait = [&] {
        listingWaitedFor = true;
        TForm1* form = FindForm1();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->height(), TForm1::CompactHeight - 27);
        EXPECT_FALSE(form->findChild<QCheckBox*>(u"CBox_ToAll"_s)->isChecked());
        EXPECT_FALSE(form->findChild<QCheckBox*>(u"CBox_Save"_s)->isChecked());
        EXPECT_EQ(form->findChild<HistoryListBox*>(u"LBox_History"_s)->Count(), 2);
        EXPECT_EQ(form->findChild<QComboBox*>(u"ComBox_To"_s)->count(), 0);
    };

    program.Start();

    EXPECT_TRUE(guardAsked);
    EXPECT_TRUE(listingStarted);
    EXPECT_TRUE(listingWaitedFor);
    EXPECT_EQ(program.commands.started, (std::vector<std::vector<std::string>>{{"net", "view"}}));
    EXPECT_EQ(program.commands.waited, 1);
    EXPECT_EQ(program.commands.outputs, std::vector<fs::path>{program.File("Comps.txt")});
    EXPECT_FALSE(program.Exists("Comps.txt"));
    EXPECT_EQ(program.Entries("ComBox_To"), kRecipients);
    EXPECT_TRUE(program.RecipientEnabled());
    EXPECT_EQ(program.Recipient(), u"<Не выбран>"_s);
    EXPECT_EQ(program.Entries("LBox_History"), QStringList({u"first"_s, u"second"_s}));
    EXPECT_EQ(program.SelectedEntry(), 1);
    EXPECT_EQ(program.Message(), u""_s);
    EXPECT_TRUE(program.boxes.shown.empty());
    EXPECT_EQ(program.ended, 0);
}

TEST(Form1Test, ListingsGiveTheRecipients) {
    struct Case {
        const char* name;
        std::optional<std::string> listing;
        QStringList recipients;
        bool errorShown;
    };
    const Case cases[] = {
        {"normal", kListing, kRecipients, false},
        {"empty", std::string(), {u"<Не выбран>"_s, u"<Всем>"_s}, false},
        {"missing", std::nullopt, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program program;
        program.commands.listing = c.listing;
        TForm1& form = program.Start();

        EXPECT_EQ(program.Entries("ComBox_To"), c.recipients);
        ASSERT_EQ(program.boxes.shown.size(), c.errorShown ? 1u : 0u);
        if (c.errorShown) {
            const auto& box = program.boxes.shown.front();
            EXPECT_EQ(box.kind, Kind::Error);
            EXPECT_EQ(box.owner, &form);
            EXPECT_TRUE(box.text.contains(u"Comps.txt"_s)) << box.text.toStdString();
            EXPECT_TRUE(box.text.endsWith(u'.')) << box.text.toStdString();
        }
        EXPECT_FALSE(program.Exists("Comps.txt"));
    }
}

TEST(Form1Test, AFailedStepEndsTheSequenceAndTheWindowStillWorks) {
    Program program;
    program.commands.listing.reset();
    program.Write("History.txt", "kept\r\n");
    program.Start();
    program.ShowAll();

    // The steps before the failure took effect; the reset after it did not run.
    EXPECT_EQ(program.Entries("LBox_History"), QStringList{u"kept"_s});
    EXPECT_TRUE(program.ToAll());
    EXPECT_TRUE(program.RecipientEnabled());
    EXPECT_EQ(program.form->height(), TForm1::FullHeight - 27);
}

TEST(Form1Test, AHistoryThatCannotBeReadEndsTheSequenceOnceTheListingIsDone) {
    Program program;
    program.Write("Zavorora.ini", "[Option]\r\nToAll=0\r\n");
    program.Write("Comps.txt", "left over");
    // A socket is found and is no folder, but opening it fails, even for root.
    const int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, program.File("History.txt").c_str(),
                 sizeof address.sun_path - 1);
    ASSERT_EQ(bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    TForm1& form = program.Start();
    close(socketFd);

    ASSERT_EQ(program.boxes.shown.size(), 1u);
    EXPECT_EQ(program.boxes.shown[0].kind, Kind::Error);
    EXPECT_EQ(program.boxes.shown[0].owner, &form);
    EXPECT_TRUE(program.boxes.shown[0].text.contains(u"History.txt"_s));
    // `net view` ran and was waited for; its listing went, unread.
    EXPECT_EQ(program.commands.started.size(), 1u);
    EXPECT_EQ(program.commands.waited, 1);
    EXPECT_FALSE(program.Exists("Comps.txt"));
    EXPECT_EQ(program.Entries("ComBox_To"), QStringList{});
    // The steps before the failure took effect; the reset after it did not run.
    EXPECT_FALSE(program.ToAll());
    EXPECT_EQ(form.height(), TForm1::CompactHeight - 27);
    EXPECT_EQ(program.HistoryCount(), 0);
    EXPECT_EQ(program.ended, 0);
}

TEST(Form1Test, AnotherCopyRunningShowsTheWarningAndEndsAtOnce) {
    Program program;
    program.guard.anotherCopy = true;
    program.Write("Zavorora.ini", "[Option]\r\nToAll=5\r\n");
    program.Write("Comps.txt", "left over");
    TForm1& form = program.Start();

    ASSERT_EQ(program.boxes.shown.size(), 1u);
    EXPECT_EQ(program.boxes.shown[0].kind, Kind::Warning);
    EXPECT_EQ(program.boxes.shown[0].text, u"Программа уже запущена."_s);
    EXPECT_EQ(program.boxes.shown[0].owner, &form);
    EXPECT_EQ(program.ended, 1);
    EXPECT_TRUE(program.commands.started.empty());
    EXPECT_EQ(program.Read("Comps.txt"), "left over");

    form.close();
    EXPECT_EQ(program.Read("Zavorora.ini"), "[Option]\r\nToAll=5\r\n");
    EXPECT_FALSE(program.Exists("History.txt"));
}

TEST(Form1Test, SettingsAreReadAtStart) {
    struct Case {
        std::optional<std::string> ini;
        bool toAll;
        bool save;
    };
    const Case cases[] = {
        {std::nullopt, true, true},
        {"[Option]\r\nToAll=0\r\n", false, true},
        {"[Option]\r\nToAll=1\r\nSaveHistory=0\r\n", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini.value_or("no file"));
        Program program;
        if (c.ini) program.Write("Zavorora.ini", *c.ini);
        program.Start();
        EXPECT_EQ(program.ToAll(), c.toAll);
        EXPECT_EQ(program.Get<QCheckBox>("CBox_Save").isChecked(), c.save);
        EXPECT_EQ(program.RecipientEnabled(), !c.toAll);
        EXPECT_EQ(program.Recipient(), c.toAll ? u"<Всем>"_s : u"<Не выбран>"_s);
    }
}

TEST(Form1Test, ClosingWritesTheSettings) {
    Program program;
    program.Start();
    program.ShowAll();
    QTest::mouseClick(&program.Get<QCheckBox>("CBox_Save"), Qt::LeftButton);

    program.Click("BitBtn_Close");

    EXPECT_FALSE(program.form->isVisible());
    EXPECT_EQ(program.Read("Zavorora.ini"), "[Option]\r\nToAll=1\r\nSaveHistory=0\r\n");
    EXPECT_TRUE(program.boxes.shown.empty());
}

TEST(Form1Test, SettingsThatCannotBeWrittenAreReportedAndTheWindowClosesAnyway) {
    Program program;
    const std::string ini = "[Option]\r\nToAll=0\r\n";
    program.Write("Zavorora.ini", ini);
    fs::permissions(program.File("Zavorora.ini"), fs::perms::owner_read);
    program.Start();
    program.ShowAll();

    EXPECT_TRUE(program.form->close());

    EXPECT_FALSE(program.form->isVisible());
    ASSERT_EQ(program.boxes.shown.size(), 1u);
    EXPECT_EQ(program.boxes.shown[0].kind, Kind::Error);
    EXPECT_EQ(program.boxes.shown[0].text,
              u"Unable to write to "_s +
                  QString::fromStdString(program.File("Zavorora.ini").string()) + u"."_s);
    EXPECT_EQ(program.Read("Zavorora.ini"), ini);
}

// --- Commands ---

TEST(Form1Test, ToAllBoxDrivesTheDropDown) {
    Program program;
    program.Start();
    program.ShowAll();
    auto& toAll = program.Get<QCheckBox>("CBox_ToAll");
    ASSERT_TRUE(toAll.isChecked());

    QTest::mouseClick(&toAll, Qt::LeftButton);
    EXPECT_TRUE(program.RecipientEnabled());
    EXPECT_EQ(program.Recipient(), u"<Не выбран>"_s);

    program.Get<QComboBox>("ComBox_To").setCurrentIndex(3);
    QTest::mouseClick(&toAll, Qt::LeftButton);
    EXPECT_FALSE(program.RecipientEnabled());
    EXPECT_EQ(program.Recipient(), u"<Всем>"_s);

    QTest::mouseClick(&toAll, Qt::LeftButton);
    EXPECT_TRUE(program.RecipientEnabled());
    EXPECT_EQ(program.Recipient(), u"<Не выбран>"_s) << "the computer chosen before is forgotten";
}

TEST(Form1Test, SendRejectsInvalidInputWithOneWarning) {
    struct Case {
        bool toAll;
        QString message;
        QString warning;
    };
    const Case cases[] = {
        {false, u"hi"_s, u"Получатель не выбран."_s},
        {false, u""_s, u"Не введен текст сообщения."_s},
        {true, u"  \n\t \n"_s, u"Не введен текст сообщения."_s},
        {true, u"say \"hi\""_s, u"Недопустимый символ кавычки в тексте сообщения."_s},
    };
    Program program;
    program.Start();
    program.ShowAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning.toStdString());
        program.boxes.shown.clear();
        program.Get<QCheckBox>("CBox_ToAll").setChecked(c.toAll);
        program.Get<QPlainTextEdit>("Memo_Msg").setPlainText(c.message);

        program.Click("BitBtn_SendMsg");

        ASSERT_EQ(program.boxes.shown.size(), 1u);
        EXPECT_EQ(program.boxes.shown[0].kind, Kind::Warning);
        EXPECT_EQ(program.boxes.shown[0].text, c.warning);
        EXPECT_EQ(program.boxes.shown[0].owner, program.form.get());
        EXPECT_EQ(program.Message(), c.message);
    }
    EXPECT_TRUE(program.commands.launched.empty());
    EXPECT_EQ(program.HistoryCount(), 0);
    EXPECT_FALSE(program.Exists("History.txt"));
}

TEST(Form1Test, SendToEveryoneRecordsAndLaunchesWhatWasTyped) {
    struct Case {
        const char* name;
        QStringList lines;    // typed, with Enter between them
        std::string message;  // as launched
        std::string body;     // as recorded
        Qt::KeyboardModifiers enter = Qt::NoModifier;
    };
    const Case cases[] = {
        {"trimmed lines",
         {u"  Привет"_s, u"мир "_s},
         Cp(u8"Привет\r\nмир"_cp1251),
         Cp(u8"Привет\\nмир"_cp1251)},
        {"no-break spaces only", {u"\u00a0\u00a0"_s}, "\xa0\xa0", "\xa0\xa0"},
        {"a no-break space inside",
         {u"a\u00a0b"_s},
         "a\xa0"
         "b",
         "a\xa0"
         "b"},
        {"a line break typed with Shift", {u"a"_s, u"b"_s}, "a\r\nb", "a\\nb", Qt::ShiftModifier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program program;
        program.Start();
        program.ShowAll();
        for (qsizetype i = 0; i < c.lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(&program.Get<QPlainTextEdit>("Memo_Msg"), Qt::Key_Return, c.enter);
            program.Type(c.lines[i]);
        }
        ASSERT_EQ(program.Message(), c.lines.join(u'\n')) << "Enter starts a new line";

        program.Click("BitBtn_SendMsg");

        EXPECT_EQ(program.commands.launched,
                  (std::vector<std::vector<std::string>>{{"net", "send", "*", c.message}}));
        EXPECT_EQ(program.Read("History.txt"), HistoryLine(kStamp + " * \"" + c.body + "\""));
        EXPECT_EQ(program.Entries("LBox_History"),
                  QStringList{FromCp1251(kStamp + " * \"" + c.body + "\"")});
        EXPECT_EQ(program.SelectedEntry(), 0);
        EXPECT_EQ(program.Message(), c.lines.join(u'\n'));
        EXPECT_EQ(program.Recipient(), u"<Всем>"_s);
        EXPECT_TRUE(program.boxes.shown.empty());
    }
}

TEST(Form1Test, SendToAComputerAppendsToTheHistoryFile) {
    Program program;
    const std::string old = HistoryLine("13.12.2026_08:00:00 ALPHA \"earlier\"");
    program.Write("History.txt", old);
    program.Start();
    program.ShowAll();
    QTest::mouseClick(&program.Get<QCheckBox>("CBox_ToAll"), Qt::LeftButton);
    program.Get<QComboBox>("ComBox_To").setCurrentIndex(3);
    program.Type(u"hi"_s);

    program.Click("BitBtn_SendMsg");

    EXPECT_EQ(program.commands.launched,
              (std::vector<std::vector<std::string>>{{"net", "send", "Beta", "hi"}}));
    EXPECT_EQ(program.Read("History.txt"), old + HistoryLine(kStamp + " Beta \"hi\""));
    EXPECT_EQ(program.SelectedEntry(), 1);
    EXPECT_EQ(program.Recipient(), u"Beta"_s);
}

TEST(Form1Test, SendWithSavingOffLeavesTheHistoryAlone) {
    Program program;
    program.Start();
    program.ShowAll();
    QTest::mouseClick(&program.Get<QCheckBox>("CBox_Save"), Qt::LeftButton);
    program.Type(u"hi"_s);

    program.Click("BitBtn_SendMsg");

    EXPECT_EQ(program.commands.launched.size(), 1u);
    EXPECT_EQ(program.HistoryCount(), 0);
    EXPECT_FALSE(program.Exists("History.txt"));
}

TEST(Form1Test, AFailedHistoryWriteTakesTheRecordOutAndSendsNothing) {
    Program program;
    const std::string history =
        HistoryLine("13.12.2026_08:00:00 * \"one\"") + HistoryLine("13.12.2026_08:01:00 * \"two\"");
    program.Write("History.txt", history);
    fs::permissions(program.File("History.txt"), fs::perms::owner_read);
    program.Start();
    program.ShowAll();
    program.ClickEntry(0);
    program.Type(u" again"_s);

    program.Click("BitBtn_SendMsg");

    ASSERT_EQ(program.boxes.shown.size(), 1u);
    EXPECT_EQ(program.boxes.shown[0].kind, Kind::Error);
    EXPECT_EQ(program.boxes.shown[0].owner, program.form.get());
    EXPECT_TRUE(program.boxes.shown[0].text.contains(u"History.txt"_s));
    EXPECT_TRUE(program.commands.launched.empty());
    EXPECT_EQ(program.Read("History.txt"), history);
    EXPECT_EQ(program.HistoryCount(), 2);
    EXPECT_EQ(program.SelectedEntry(), 0);
    EXPECT_EQ(program.Message(), u"one again"_s) << "selecting again must not recall";
}

TEST(Form1Test, ClearButtonResetsRecipientAndMessage) {
    Program program;
    program.Write("History.txt", "kept\r\n");
    program.Start();
    program.ShowAll();
    QTest::mouseClick(&program.Get<QCheckBox>("CBox_ToAll"), Qt::LeftButton);
    program.Get<QComboBox>("ComBox_To").setCurrentIndex(2);
    program.Type(u"draft"_s);

    program.Click("BitBtn_ClearMsg");

    EXPECT_EQ(program.Recipient(), u"<Не выбран>"_s);
    EXPECT_TRUE(program.RecipientEnabled());
    EXPECT_EQ(program.Message(), u""_s);
    EXPECT_EQ(program.Entries("LBox_History"), QStringList{u"kept"_s});
    EXPECT_FALSE(program.ToAll());
}

TEST(Form1Test, HistoryButtonTogglesBetweenTheTwoHeights) {
    Program program;
    TForm1& form = program.Start();
    const int compact = TForm1::CompactHeight - 27;
    const int full = TForm1::FullHeight - 27;
    ASSERT_EQ(form.height(), compact);

    program.Click("BitBtn_HistoryShow");
    EXPECT_EQ(form.size(), QSize(392, full));
    program.Click("BitBtn_HistoryShow");
    EXPECT_EQ(form.height(), compact);

    form.setFixedHeight(compact + 40);
    program.Click("BitBtn_HistoryShow");
    EXPECT_EQ(form.height(), compact) << "any height other than compact becomes compact";
}

TEST(Form1Test, ClickingAHistoryEntryRecallsIt) {
    Program program;
    program.Write("History.txt", Cp(u8"13.12.2026_09:00:00 * \"всем\\nпривет\"\r\n"
                                    u8"13.12.2026_09:01:00 alpha \"to alpha\"\r\n"
                                    u8"13.12.2026_09:02:00 GAMMA \"gone\"\r\n"
                                    u8"заметка себе\r\n"
                                    u8"13.12.2026_09:03:00 Beta \"bye\"\r\n"_cp1251));
    program.Start();
    program.ShowAll();

    struct Case {
        int row;
        bool toAll;
        QString recipient;
        QString message;
        Qt::MouseButton button = Qt::LeftButton;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    };
    const Case cases[] = {
        {1, false, u"ALPHA"_s, u"to alpha"_s},
        {0, true, u"<Всем>"_s, u"всем\nпривет"_s},
        {2, false, u"<Не выбран>"_s, u"gone"_s},
        {4, false, u"Beta"_s, u"bye"_s},
        {3, false, u"Beta"_s, u"заметка себе"_s},
        {0, true, u"<Всем>"_s, u"всем\nпривет"_s},
        {3, true, u"<Всем>"_s, u"заметка себе"_s},
        // Only the left button selects and recalls, and no click leaves none selected.
        {1, true, u"<Всем>"_s, u"заметка себе"_s, Qt::RightButton},
        {1, true, u"<Всем>"_s, u"заметка себе"_s, Qt::MiddleButton},
        {3, true, u"<Всем>"_s, u"заметка себе"_s, Qt::LeftButton, Qt::ControlModifier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << " " << c.button);
        const int before = program.SelectedEntry();
        program.ClickEntry(c.row, c.button, c.modifiers);
        EXPECT_EQ(program.SelectedEntry(), c.button == Qt::LeftButton ? c.row : before);
        EXPECT_EQ(program.ToAll(), c.toAll);
        EXPECT_EQ(program.RecipientEnabled(), !c.toAll);
        EXPECT_EQ(program.Recipient(), c.recipient);
        EXPECT_EQ(program.Message(), c.message);
    }
    EXPECT_TRUE(program.commands.launched.empty()) << "a recall sends nothing";
}

TEST(Form1Test, TheUserSelectingAgainOrByKeyboardRecalls) {
    Program program;
    program.Write("History.txt",
                  "13.12.2026_09:00:00 * \"first\"\r\n"
                  "13.12.2026_09:01:00 * \"second\"\r\n");
    program.Start();
    program.ShowAll();
    auto& list = program.Get<HistoryListBox>("LBox_History");
    ASSERT_EQ(program.SelectedEntry(), 1);
    EXPECT_EQ(program.Message(), u""_s) << "the selection made at start-up recalls nothing";

    program.ClickEntry(1);
    EXPECT_EQ(program.Message(), u"second"_s) << "a click on the selected entry counts";

    QTest::keyClick(&list, Qt::Key_Up);
    EXPECT_EQ(program.Message(), u"first"_s);

    program.Get<QPlainTextEdit>("Memo_Msg").clear();
    QTest::keyClick(&list, Qt::Key_Up);
    EXPECT_EQ(program.Message(), u""_s) << "a key that does not move the selection recalls nothing";

    QTest::keyClick(&list, Qt::Key_End);
    EXPECT_EQ(program.Message(), u"second"_s) << "End goes to the last entry";
    QTest::keyClick(&list, Qt::Key_Home);
    EXPECT_EQ(program.Message(), u"first"_s) << "Home goes to the first entry";

    QTest::keyClick(&list, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(program.SelectedEntry(), 0) << "no key leaves none selected";
}

TEST(Form1Test, ClearingTheHistoryAsksFirst) {
    struct Case {
        bool ok;
        bool cleared;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.ok ? "OK" : "Cancel");
        Program program;
        program.Write("History.txt", "kept\r\n");
        program.boxes.answer = c.ok;
        program.Start();
        program.ShowAll();

        program.Click("BitBtn_ClearHistory");

        ASSERT_EQ(program.boxes.shown.size(), 1u);
        EXPECT_EQ(program.boxes.shown[0].kind, Kind::Question);
        EXPECT_EQ(program.boxes.shown[0].text, u"Очистить историю сообщений?"_s);
        EXPECT_EQ(program.boxes.shown[0].owner, program.form.get());
        EXPECT_EQ(program.Exists("History.txt"), !c.cleared);
        EXPECT_EQ(program.HistoryCount(), c.cleared ? 0 : 1);
    }
}

TEST(Form1Test, ClearingWithoutAHistoryFileChangesNothing) {
    Program program;
    program.Write("History.txt", "kept\r\n");
    program.Start();
    program.ShowAll();
    fs::remove(program.File("History.txt"));

    program.Click("BitBtn_ClearHistory");

    EXPECT_EQ(program.Entries("LBox_History"), QStringList{u"kept"_s});
    EXPECT_FALSE(program.Exists("History.txt"));
}

TEST(Form1Test, AHistoryFileThatCannotBeDeletedIsReportedAndTheListKept) {
    Program program;
    program.Write("History.txt", "kept\r\n");
    fs::permissions(program.File("History.txt"), fs::perms::owner_read);
    program.Start();
    program.ShowAll();

    program.Click("BitBtn_ClearHistory");

    ASSERT_EQ(program.boxes.shown.size(), 2u);
    EXPECT_EQ(program.boxes.shown[1].kind, Kind::Error);
    EXPECT_TRUE(program.boxes.shown[1].text.contains(u"History.txt"_s));
    EXPECT_EQ(program.Entries("LBox_History"), QStringList{u"kept"_s});
    EXPECT_EQ(program.Read("History.txt"), "kept\r\n");
}

TEST(Form1Test, TheHistoryScrollsSidewaysAsFarAsTheWidestEntry) {
    const std::string shortEntry = "13.12.2026_08:00:00 * \"short\"";
    const std::string longEntry =
        "13.12.2026_08:01:00 * \"" + std::string(60, 'w') + Cp(u8"Широкая строка"_cp1251) + "\"";
    Program program;
    program.Write("History.txt", HistoryLine(shortEntry) + HistoryLine(longEntry));
    program.Start();
    program.ShowAll();
    auto& list = program.Get<HistoryListBox>("LBox_History");
    const QFontMetrics metrics(list.font());
    const int loaded = metrics.horizontalAdvance(FromCp1251(longEntry)) + 16;

    EXPECT_EQ(list.ScrollWidth(), loaded);
    EXPECT_EQ(list.horizontalScrollBar()->maximum(), loaded - list.viewport()->width());

    program.Type(u"hi"_s);
    program.Click("BitBtn_SendMsg");
    EXPECT_EQ(list.ScrollWidth(), loaded) << "a narrower record never shrinks it";

    program.Get<QPlainTextEdit>("Memo_Msg").setPlainText(QString(100, u'W'));
    program.Click("BitBtn_SendMsg");
    const int widened =
        metrics.horizontalAdvance(FromCp1251(list.Entries()[list.Entries().Count() - 1])) + 16;
    EXPECT_GT(widened, loaded);
    EXPECT_EQ(list.ScrollWidth(), widened);

    program.Click("BitBtn_ClearHistory");
    ASSERT_EQ(list.Count(), 0);
    program.Get<QPlainTextEdit>("Memo_Msg").setPlainText(u"hi"_s);
    program.Click("BitBtn_SendMsg");
    EXPECT_EQ(list.ScrollWidth(), widened) << "clearing the history keeps the extent";
    EXPECT_EQ(list.horizontalScrollBar()->maximum(), widened - list.viewport()->width());
}

TEST(Form1Test, AnEmptyHistoryFileGivesAnEmptyListAndTheMargin) {
    Program program;
    program.Write("History.txt", "");
    program.Start();
    const auto& list = program.Get<HistoryListBox>("LBox_History");
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.SelectedRow(), -1);
    EXPECT_EQ(list.ScrollWidth(), 16);
}

TEST(Form1Test, AShortEntryIsHighlightedAcrossTheList) {
    Program program;
    program.Write("History.txt", "13.12.2026_08:00:00 * \"a\"\r\n");
    program.Start();
    program.ShowAll();
    const auto& list = program.Get<HistoryListBox>("LBox_History");
    EXPECT_EQ(list.visualRect(list.model()->index(0, 0)).width(), list.viewport()->width());
    EXPECT_EQ(list.horizontalScrollBar()->maximum(), 0);
}

TEST(Form1Test, HelpButtonMakesTheAboutWindowOnceAndShowsItWithoutBlocking) {
    Program program;
    TForm1& form = program.Start();
    TForm2* form2 = nullptr;
    int made = 0;
    form.SetAboutWindow([&] {
        ++made;
        return form2 = new TForm2(&form, [](const QUrl&) {});
    });
    program.ShowAll();
    EXPECT_EQ(made, 0) << "made before it was needed";

    program.Click("BitBtn_Help");
    ASSERT_EQ(made, 1);
    EXPECT_TRUE(form2->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(form.isEnabled());

    form2->showMinimized();
    program.Click("BitBtn_Help");
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(form2->isMinimized()) << "a minimised about window stays minimised";
    EXPECT_TRUE(form2->isVisible());
}

}  // namespace
}  // namespace zv
