#include "tools/messenger/MessengerBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QToolTip>
#include <functional>
#include <stdexcept>

namespace zv::messenger {
namespace {

using namespace Qt::Literals::StringLiterals;

const BoxMessage kMessage = {u"buh-pc"_s, u"Бухгалтерия\nivanova\n192.168.1.20"_s, u"root"_s,
                             u"01.05.2026 9:15:02"_s, u"Добрый день!\nОтчёт готов."_s};

template <typename Control>
Control& Get(QWidget& box, const char* name) {
    auto* control = box.findChild<Control*>(QString::fromLatin1(name));
    if (control == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return *control;
}

QString Text(QWidget& box) {
    return Get<QTextEdit>(box, "Memo_Text").toPlainText();
}

QImage StandardIcon(QStyle::StandardPixmap icon) {
    QStyle* style = QApplication::style();
    const int size = style->pixelMetric(QStyle::PM_MessageBoxIconSize);
    return style->standardIcon(icon).pixmap(size).toImage();
}

// Deletes a box that a test left open.
struct Owned {
    QPointer<MessengerBox> box;
    ~Owned() { delete box.data(); }
};

void ExpectItsControls(MessengerBox& box, QStyle::StandardPixmap icon) {
    EXPECT_FALSE(box.isVisible());
    EXPECT_TRUE(box.isWindow());
    EXPECT_EQ(box.windowTitle(), u"Служба сообщений"_s);
    EXPECT_TRUE(box.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(box.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(Get<QLabel>(box, "Img_Icon").pixmap().toImage(), StandardIcon(icon));
    EXPECT_TRUE(Get<QTextEdit>(box, "Memo_Text").isReadOnly());
    const auto buttons = box.findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.front(), &Get<QPushButton>(box, "Btn_OK"));
    EXPECT_EQ(buttons.front()->text(), u"OK"_s);
    EXPECT_TRUE(buttons.front()->isDefault());
    for (QWidget* control : box.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
}

TEST(MessengerBox, ShowsAMessageUnderItsHeaderWithInformationIconAndOK) {
    Owned owned{new MessengerBox(kMessage)};
    ExpectItsControls(*owned.box, QStyle::SP_MessageBoxInformation);
    EXPECT_EQ(
        Text(*owned.box),
        u"Сообщение от buh-pc для root от 01.05.2026 9:15:02\n\nДобрый день!\nОтчёт готов."_s);
}

TEST(MessengerBox, ShowsAFailedSendWithWarningIconAndOK) {
    const QString reason = u"Сообщение для PC-7 не было доставлено: ответа нет."_s;
    Owned owned{new MessengerBox(reason)};
    ExpectItsControls(*owned.box, QStyle::SP_MessageBoxWarning);
    EXPECT_EQ(Text(*owned.box), reason);
    EXPECT_TRUE(owned.box->toolTip().isEmpty());
}

const QString kMarkup[] = {
    u"<b>bold</b>"_s,
    u"<img src=\"file:///usr/share/pixmaps/debian-logo.png\" width=900>"_s,
    u"<a href=\"http://example.org/\">click</a>"_s,
    u"<html><body><h1>Big</h1></body></html>"_s,
    u"&lt; &amp; &#x41;"_s,
    u"<!-- hidden --> <style>*{color:red}</style> <table><tr><td>x</td></tr></table>"_s,
};

TEST(MessengerBox, ShowsMarkupAsTheCharactersItIsMadeOf) {
    for (const QString& markup : kMarkup) {
        SCOPED_TRACE(markup.toStdString());
        const BoxMessage message = {markup, markup, markup, u"01.05.2026 9:15:02"_s,
                                    markup + u"\n"_s + markup};
        Owned received{new MessengerBox(message)};
        EXPECT_EQ(Text(*received.box),
                  u"Сообщение от %1 для %1 от 01.05.2026 9:15:02\n\n%1\n%1"_s.arg(markup));
        QTextDocument toolTip;
        toolTip.setHtml(received.box->toolTip());
        EXPECT_EQ(toolTip.toPlainText(), markup);
        EXPECT_TRUE(Qt::mightBeRichText(received.box->toolTip()));

        Owned failure{new MessengerBox(markup)};
        EXPECT_EQ(Text(*failure.box), markup);
    }
}

TEST(MessengerBox, ItsToolTipShowsNicknameUserAndAddressOverTheMessage) {
    const BoxMessage message = {u"pc"_s, u"Иван  <i>Петров</i>\nivan\n10.0.0.5"_s, u"root"_s,
                                u"01.05.2026 9:15:02"_s, u"text"_s};
    Owned owned{new MessengerBox(message)};
    owned.box->ShowInFront(0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(owned.box));
    QWidget* over = Get<QTextEdit>(*owned.box, "Memo_Text").viewport();
    const QPoint place(5, 5);
    QHelpEvent help(QEvent::ToolTip, place, over->mapToGlobal(place));
    QApplication::sendEvent(over, &help);
    ASSERT_TRUE(QToolTip::isVisible());
    QTextDocument shown;
    shown.setHtml(QToolTip::text());
    EXPECT_EQ(shown.toPlainText(), message.details);
    QToolTip::hideText();
}

TEST(MessengerBox, OKEnterEscapeAndTheCloseBoxCloseItAndItGoes) {
    using Action = std::function<void(MessengerBox&)>;
    const struct {
        const char* name;
        Action act;
        bool closes;
    } cases[] = {
        {"OK clicked",
         [](MessengerBox& b) { QTest::mouseClick(&Get<QPushButton>(b, "Btn_OK"), Qt::LeftButton); },
         true},
        {"Enter on OK",
         [](MessengerBox& b) { QTest::keyClick(&Get<QPushButton>(b, "Btn_OK"), Qt::Key_Return); },
         true},
        {"Enter on the keypad",
         [](MessengerBox& b) { QTest::keyClick(&Get<QPushButton>(b, "Btn_OK"), Qt::Key_Enter); },
         true},
        {"Enter in the text",
         [](MessengerBox& b) { QTest::keyClick(&Get<QTextEdit>(b, "Memo_Text"), Qt::Key_Return); },
         true},
        {"Escape on OK",
         [](MessengerBox& b) { QTest::keyClick(&Get<QPushButton>(b, "Btn_OK"), Qt::Key_Escape); },
         true},
        {"Escape in the text",
         [](MessengerBox& b) { QTest::keyClick(&Get<QTextEdit>(b, "Memo_Text"), Qt::Key_Escape); },
         true},
        {"the close box", [](MessengerBox& b) { b.close(); }, true},
        {"a letter typed in the text",
         [](MessengerBox& b) { QTest::keyClick(&Get<QTextEdit>(b, "Memo_Text"), Qt::Key_A); },
         false},
        {"a click in the text",
         [](MessengerBox& b) {
             QTest::mouseClick(Get<QTextEdit>(b, "Memo_Text").viewport(), Qt::LeftButton);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Owned owned{new MessengerBox(kMessage)};
        QSignalSpy finished(owned.box.data(), &QDialog::finished);
        owned.box->ShowInFront(0);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(owned.box));
        c.act(*owned.box);
        EXPECT_EQ(finished.count(), c.closes ? 1 : 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(owned.box.isNull(), c.closes);
        if (!c.closes) {
            EXPECT_TRUE(owned.box->isVisible());
        }
    }
}

TEST(MessengerBox, LongTextScrollsWithinABoxThatFitsTheScreen) {
    QString manyLines;
    for (int i = 1; i <= 2000; ++i) manyLines += u"Строка %1\n"_s.arg(i);
    const struct {
        const char* name;
        QString text;
        bool scrolls;
    } cases[] = {
        {"a short message", u"Добрый день!\nОтчёт готов, проверьте его до конца недели."_s, false},
        {"many lines", manyLines + u"конец"_s, true},
        {"one word of a whole datagram", QString(8000, u'ж') + u"конец"_s, true},
        {"long words and spaces", (QString(300, u'x') + u' ').repeated(30) + u"конец"_s, true},
    };
    const QRect desktop = QApplication::primaryScreen()->availableGeometry();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoxMessage message = kMessage;
        message.text = c.text;
        Owned owned{new MessengerBox(message)};
        owned.box->ShowInFront(9);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(owned.box));
        EXPECT_TRUE(desktop.contains(owned.box->frameGeometry()))
            << owned.box->frameGeometry().width() << 'x' << owned.box->frameGeometry().height();

        auto& memo = Get<QTextEdit>(*owned.box, "Memo_Text");
        EXPECT_TRUE(Text(*owned.box).endsWith(c.text));
        // The header fits on its line; a short message is not wrapped at all.
        for (QTextBlock b = memo.document()->begin(); b != memo.document()->end(); b = b.next()) {
            if (b.blockNumber() == 0 || !c.scrolls) {
                EXPECT_EQ(b.layout()->lineCount(), 1) << b.text().toStdString();
            }
        }
        EXPECT_EQ(memo.horizontalScrollBar()->maximum(), 0) << "never sideways";
        EXPECT_EQ(memo.verticalScrollBar()->maximum() > 0, c.scrolls);
        // The end can be scrolled to: the last line is reachable.
        memo.verticalScrollBar()->setValue(memo.verticalScrollBar()->maximum());
        const QTextCursor last = memo.cursorForPosition(
            QPoint(memo.viewport()->width() / 2, memo.viewport()->height() - 2));
        EXPECT_EQ(last.block(), memo.document()->lastBlock());
    }
}

TEST(MessengerBox, BoxesCascadeSoThatEachStaysInSightAndOnTheScreen) {
    const QRect desktop = QApplication::primaryScreen()->availableGeometry();
    std::vector<Owned> boxes(40);
    QPoint previous;
    for (int slot = 0; slot < 40; ++slot) {
        SCOPED_TRACE(slot);
        boxes[static_cast<std::size_t>(slot)].box = new MessengerBox(kMessage);
        MessengerBox& box = *boxes[static_cast<std::size_t>(slot)].box;
        box.ShowInFront(slot);
        EXPECT_TRUE(desktop.contains(box.frameGeometry()));
        if (slot > 0 && slot < 5) {
            EXPECT_GE(box.pos().x() - previous.x(), 16);
            EXPECT_GE(box.pos().y() - previous.y(), 16);
        }
        previous = box.pos();
    }
}

}  // namespace
}  // namespace zv::messenger
