/*
 * Drives the MessageList dialog through its public methods and through input simulated with QTest,
 * finding its controls by object name. Each test builds a fresh list held by an Owned holder,
 * fills it with Add, and reads the rows back through Shown, which prints one line per row and
 * marks the current one. QSignalSpy watches Opened and QDialog::finished to tell which actions
 * open a message and which close the window. A list that closes is expected to delete itself,
 * which the QPointer in Owned detects once deferred deletes are delivered.
 */
#include "tools/messenger/qt/MessageList.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <stdexcept>

namespace zv::messenger {
namespace {

using namespace Qt::Literals::StringLiterals;

// Throws rather than returning null, so a renamed control fails the test with its name instead of
// crashing it.
template <typename Control>
Control& Get(QWidget& list, const char* name) {
    auto* control = list.findChild<Control*>(QString::fromLatin1(name));
    if (control == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return *control;
}

QTreeWidget& Rows(MessageList& list) {
    return Get<QTreeWidget>(list, "LView_Messages");
}

// Each row's three columns, a line each, "*" before the current row's.
QStringList Shown(MessageList& list) {
    QStringList shown;
    QTreeWidget& rows = Rows(list);
    for (int i = 0; i < rows.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = rows.topLevelItem(i);
        // A current row with columns a, b and c shows as "*a|b|c". Any other row shows as "a|b|c".
        shown << (item == rows.currentItem() ? u"*"_s : QString()) + item->text(0) + u"|"_s +
                     item->text(1) + u"|"_s + item->text(2);
    }
    return shown;
}

// Deletes a list that a test left open.
struct Owned {
    QPointer<MessageList> list;
    // The QPointer turns null when the dialog deletes itself, so delete then gets nothing to free.
    // Only a list still open is freed here.
    ~Owned() { delete list.data(); }
};

// A list of three rows, ids 11, 12 and 13, shown.
Owned ThreeRows() {
    Owned owned{new MessageList};
    owned.list->SetNote("Сообщения, пришедшие, когда на экране было слишком много окон.");
    owned.list->Add(11, {"buh-pc", "01.05.2026 09:15:02", "первое"});
    owned.list->Add(12, {"spoofed", "01.05.2026 09:15:03", "второе…"});
    owned.list->Add(13, {"hostb", "01.05.2026 09:15:04", "третье"});
    // The list is already shown when returned, so callers only wait for exposure before sending
    // input.
    owned.list->ShowInFront();
    return owned;
}

TEST(MessageList, ShowsItsControlsAndTheRowsInOrder) {
    Owned owned{new MessageList};
    MessageList& list = *owned.list;
    // A new list stays hidden until it is shown. It has a close box but no minimize button.
    EXPECT_FALSE(list.isVisible());
    EXPECT_TRUE(list.isWindow());
    EXPECT_EQ(list.windowTitle(), u"Служба сообщений — непрочитанные сообщения"_s);
    EXPECT_TRUE(list.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(list.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(Rows(list).topLevelItemCount(), 0);
    const QTreeWidgetItem* header = Rows(list).headerItem();
    EXPECT_EQ(header->text(0), u"Отправитель"_s);
    EXPECT_EQ(header->text(1), u"Получено"_s);
    EXPECT_EQ(header->text(2), u"Начало сообщения"_s);
    EXPECT_EQ(Get<QPushButton>(list, "Btn_Open").text(), u"Открыть"_s);
    EXPECT_TRUE(Get<QPushButton>(list, "Btn_Open").isDefault());
    EXPECT_EQ(Get<QPushButton>(list, "Btn_Close").text(), u"Закрыть"_s);
    // The list has exactly two buttons, Open and Close, and no others.
    EXPECT_EQ(list.findChildren<QPushButton*>().size(), 2);
    // Every direct child must carry an accessible name, so screen readers can announce each
    // control.
    for (QWidget* control : list.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();

    list.SetNote("пояснение\nжурнал");
    list.Add(11, {"buh-pc", "01.05.2026 09:15:02", "первое"});
    list.Add(12, {"spoofed", "01.05.2026 09:15:03", "второе…"});
    EXPECT_EQ(Get<QLabel>(list, "Lbl_Note").text(), u"пояснение\nжурнал"_s);
    // The first row added becomes current without any call to make it so.
    EXPECT_EQ(Shown(list), (QStringList{u"*buh-pc|01.05.2026 09:15:02|первое"_s,
                                        u"spoofed|01.05.2026 09:15:03|второе…"_s}));
}

// A row that leaves the list gives the current place to the one after it, or else to the
// one before; rows that are not there change nothing.
TEST(MessageList, ARemovedRowPassesTheCurrentPlaceOn) {
    Owned owned = ThreeRows();
    MessageList& list = *owned.list;
    // Removing the current first row passes the current place to the row after it.
    list.Remove(11);
    EXPECT_EQ(Shown(list), (QStringList{u"*spoofed|01.05.2026 09:15:03|второе…"_s,
                                        u"hostb|01.05.2026 09:15:04|третье"_s}));
    // An unknown id changes nothing and does not throw.
    list.Remove(99);
    // Makes the last row current, so that removing it must fall back to the row before.
    Rows(list).setCurrentItem(Rows(list).topLevelItem(1));
    list.Remove(13);
    EXPECT_EQ(Shown(list), (QStringList{u"*spoofed|01.05.2026 09:15:03|второе…"_s}));
    // The row that takes the current place must also be selected, not merely focused.
    EXPECT_TRUE(Rows(list).currentItem()->isSelected());
    list.Remove(12);
    EXPECT_TRUE(Shown(list).isEmpty());
}

TEST(MessageList, OpensTheCurrentRowByMouseAndByKeyboard) {
    using Action = std::function<void(MessageList&)>;
    const auto rowCenter = [](MessageList& l, int row) {
        // The centre of a row's rectangle in viewport coordinates, which is where the mouse events
        // are sent.
        return Rows(l).visualItemRect(Rows(l).topLevelItem(row)).center();
    };
    const struct {
        const char* name;
        Action act;
        QList<std::uint64_t> opened;
    } cases[] = {
        {"«Открыть» clicked",
         [](MessageList& l) {
             QTest::mouseClick(&Get<QPushButton>(l, "Btn_Open"), Qt::LeftButton);
         },
         {11}},
        {"Enter in the list",
         [](MessageList& l) { QTest::keyClick(&Rows(l), Qt::Key_Return); },
         {11}},
        {"Enter on the keypad",
         [](MessageList& l) { QTest::keyClick(&Rows(l), Qt::Key_Enter); },
         {11}},
        {"down, down, Enter",
         [](MessageList& l) {
             QTest::keyClick(&Rows(l), Qt::Key_Down);
             QTest::keyClick(&Rows(l), Qt::Key_Down);
             // Two Down presses from the first row reach id 13, so that is the row Enter opens.
             QTest::keyClick(&Rows(l), Qt::Key_Return);
         },
         {13}},
        {"a double click on a row",
         [&](MessageList& l) {
             // As a double click comes: a click, then the second press as a double click.
             QTest::mouseClick(Rows(l).viewport(), Qt::LeftButton, {}, rowCenter(l, 1));
             // QTest::mouseDClick sends only the double-click event. The click before it supplies
             // the press and release that a real double click begins with.
             QTest::mouseDClick(Rows(l).viewport(), Qt::LeftButton, {}, rowCenter(l, 1));
         },
         {12}},
        {"a single click on a row selects it only",
         [&](MessageList& l) {
             QTest::mouseClick(Rows(l).viewport(), Qt::LeftButton, {}, rowCenter(l, 1));
         },
         {}},
        {"a letter typed", [](MessageList& l) { QTest::keyClick(&Rows(l), Qt::Key_A); }, {}},
        {"«Открыть» with no row left",
         [](MessageList& l) {
             // With every row removed, Open has no current row and must emit nothing.
             for (const std::uint64_t id : {11u, 12u, 13u}) l.Remove(id);
             QTest::mouseClick(&Get<QPushButton>(l, "Btn_Open"), Qt::LeftButton);
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Owned owned = ThreeRows();
        // Input sent before the window is exposed could be lost, so each case waits for it first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(owned.list));
        QSignalSpy opened(owned.list.data(), &MessageList::Opened);
        QSignalSpy finished(owned.list.data(), &QDialog::finished);
        c.act(*owned.list);
        QList<std::uint64_t> ids;
        // Each Opened emission carries the row id as its first argument.
        for (const QList<QVariant>& signal : opened) ids << signal.at(0).value<std::uint64_t>();
        EXPECT_EQ(ids, c.opened);
        // Opening a message leaves the list open and visible; only closing ends the dialog.
        EXPECT_EQ(finished.count(), 0);
        EXPECT_TRUE(owned.list->isVisible());
    }
}

TEST(MessageList, EscapeCloseAndTheCloseBoxCloseItAndItGoes) {
    using Action = std::function<void(MessageList&)>;
    const struct {
        const char* name;
        Action act;
    } cases[] = {
        {"Escape in the list", [](MessageList& l) { QTest::keyClick(&Rows(l), Qt::Key_Escape); }},
        {"«Закрыть» clicked",
         [](MessageList& l) {
             QTest::mouseClick(&Get<QPushButton>(l, "Btn_Close"), Qt::LeftButton);
         }},
        {"the close box", [](MessageList& l) { l.close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Owned owned = ThreeRows();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(owned.list));
        QSignalSpy opened(owned.list.data(), &MessageList::Opened);
        QSignalSpy finished(owned.list.data(), &QDialog::finished);
        c.act(*owned.list);
        EXPECT_EQ(finished.count(), 1);
        EXPECT_EQ(opened.count(), 0);
        // Closing must schedule the dialog's own deletion. Delivering deferred deletes here lets
        // the QPointer turn null if it did.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(owned.list.isNull());
    }
}

// Text from the network, and the note, are shown as the characters they are made of.
TEST(MessageList, ShowsMarkupAsTheCharactersItIsMadeOf) {
    // The markup holds a tag, an image that refers to a local file, and an entity. Each would
    // render as something else if taken as rich text.
    const std::string markup = "<b>жирный</b> <img src=\"file:///etc/x.png\"> &amp;";
    Owned owned{new MessageList};
    owned.list->SetNote(markup);
    owned.list->Add(1, {markup, "01.05.2026 09:15:02", markup});
    const QLabel& note = Get<QLabel>(*owned.list, "Lbl_Note");
    // The plain-text format must be set explicitly, because a QLabel left to guess would take
    // these tags as rich text.
    EXPECT_EQ(note.textFormat(), Qt::PlainText);
    EXPECT_EQ(note.text(), QString::fromStdString(markup));
    const QTreeWidgetItem* row = Rows(*owned.list).topLevelItem(0);
    EXPECT_EQ(row->text(0), QString::fromStdString(markup));
    EXPECT_EQ(row->text(2), QString::fromStdString(markup));
    // The message column carries no tool tip.
    EXPECT_TRUE(row->toolTip(2).isEmpty());
}

TEST(MessageList, OpensOnTheScreenWithoutTakingTheKeyboard) {
    Owned owned = ThreeRows();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(owned.list));
    // The list appears without stealing focus from the window being typed in, stays above other
    // windows, and lies within the available desktop.
    EXPECT_TRUE(owned.list->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(owned.list->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    const QRect desktop = QApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(desktop.contains(owned.list->frameGeometry()));
}

}  // namespace
}  // namespace zv::messenger
