/*
 * Drives MessengerBox, the window for one message or one failed send, with simulated input, and
 * checks what it draws. A BoxText holds a failed-send flag, which picks the warning or the
 * information icon, the text, and the details shown as a tool tip. Tests find controls by object
 * name, keep each box in an Owned holder whose QPointer notices self-deletion, and call
 * ShowInFront with a slot number before sending input. Several tests read the QTextDocument layout
 * directly. They show that a sender's name cannot forge the header paragraph, that text wraps
 * rather than scrolling sideways, and that cascaded boxes stay on screen.
 */
#include "tools/messenger/qt/MessengerBox.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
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
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "tools/ipmsg/Received.h"
#include "tools/messenger/Inbox.h"

namespace zv::messenger {
namespace {

using namespace Qt::Literals::StringLiterals;

// Each field of the header is wrapped in U+2068 first strong isolate and U+2069 pop directional
// isolate. These isolates keep right-to-left characters in a name from reordering the text around
// it.
const BoxText kMessage = {false,
                          "Сообщение от \u2068buh-pc\u2069 для \u2068root\u2069 от "
                          "\u206801.05.2026 9:15:02\u2069\n\nДобрый день!\nОтчёт готов.",
                          "Бухгалтерия\nivanova\n192.168.1.20"};

template <typename Control>
Control& Get(QWidget& box, const char* name) {
    auto* control = box.findChild<Control*>(QString::fromLatin1(name));
    if (control == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return *control;
}

QString Text(QWidget& box) {
    return Get<QTextEdit>(box, "Memo_Text").toPlainText();
}

// Renders the style's standard icon at the message-box icon size, so it can be compared pixel for
// pixel with the label's pixmap.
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
    // OK is the only button and the default, so Enter reaches it from anywhere in the box.
    EXPECT_EQ(buttons.front(), &Get<QPushButton>(box, "Btn_OK"));
    EXPECT_EQ(buttons.front()->text(), u"OK"_s);
    EXPECT_TRUE(buttons.front()->isDefault());
    for (QWidget* control : box.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
}

TEST(MessengerBox, ShowsAMessageWithInformationIconAndOK) {
    Owned owned{new MessengerBox(kMessage)};
    ExpectItsControls(*owned.box, QStyle::SP_MessageBoxInformation);
    EXPECT_EQ(Text(*owned.box), QString::fromStdString(kMessage.text));
}

TEST(MessengerBox, ShowsAFailedSendWithWarningIconAndOK) {
    const std::string reason = "Сообщение для PC-7 не было доставлено: ответа нет.";
    Owned owned{new MessengerBox(BoxText{true, reason, {}})};
    ExpectItsControls(*owned.box, QStyle::SP_MessageBoxWarning);
    EXPECT_EQ(Text(*owned.box), QString::fromStdString(reason));
    // A failed send has no details, so it gets no tool tip.
    EXPECT_TRUE(owned.box->toolTip().isEmpty());
}

// Each string would display differently as rich text: bold, a large local image, a link, a
// heading, decoded entities, a hidden comment, a style sheet and a table.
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
        const std::string text = (markup + u"\n"_s + markup).toStdString();
        Owned received{new MessengerBox(BoxText{false, text, markup.toStdString()})};
        EXPECT_EQ(Text(*received.box), QString::fromStdString(text));
        QTextDocument toolTip;
        toolTip.setHtml(received.box->toolTip());
        EXPECT_EQ(toolTip.toPlainText(), markup);
        // The tool tip is itself rich text, so it must escape the details. Parsing it as HTML must
        // give back the exact markup characters.
        EXPECT_TRUE(Qt::mightBeRichText(received.box->toolTip()));

        Owned failure{new MessengerBox(BoxText{true, markup.toStdString(), {}})};
        EXPECT_EQ(Text(*failure.box), markup);
    }
}

TEST(MessengerBox, ItsToolTipShowsNicknameUserAndAddressOverTheMessage) {
    // The nickname has a double space and tags. Read back as plain text, both must survive, so
    // spaces are kept and tags are escaped.
    const BoxText message = {false, "text", "Иван  <i>Петров</i>\nivan\n10.0.0.5"};
    Owned owned{new MessengerBox(message)};
    owned.box->ShowInFront(0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(owned.box));
    QWidget* over = Get<QTextEdit>(*owned.box, "Memo_Text").viewport();
    const QPoint place(5, 5);
    // A ToolTip help event at a point inside the text viewport, as sent when the mouse rests
    // there. The box's details must show even over the message text.
    QHelpEvent help(QEvent::ToolTip, place, over->mapToGlobal(place));
    QApplication::sendEvent(over, &help);
    ASSERT_TRUE(QToolTip::isVisible());
    QTextDocument shown;
    shown.setHtml(QToolTip::text());
    EXPECT_EQ(shown.toPlainText(), QString::fromStdString(message.details));
    QToolTip::hideText();
}

// Checks the box as drawn: one header paragraph, `header`, with the sender standing apart
// from what follows it, and the message in sight below it without scrolling.
void ExpectTheHeaderAsDrawn(MessengerBox& box, const std::string& header) {
    const QTextEdit& memo = Get<QTextEdit>(box, "Memo_Text");
    QTextDocument& shown = *memo.document();
    // The text is the header, an empty line and the body, giving three blocks. Any character in
    // the sender that opened a new block would raise the count.
    EXPECT_EQ(shown.blockCount(), 3);
    const QTextBlock first = shown.firstBlock();
    EXPECT_EQ(first.text().toStdString(), header);
    // No U+202E right-to-left override may survive into the header.
    EXPECT_FALSE(first.text().contains(QChar(0x202E)));
    const QRectF last = shown.documentLayout()->blockBoundingRect(shown.lastBlock());
    // The last block's bottom must lie within the viewport: a long name must not push the body
    // below the visible area.
    EXPECT_LE(last.bottom(), memo.viewport()->height()) << "the message is out of sight";
    // Everything of the sender on the line of " для root", which follows it, is drawn left
    // of it: right-to-left letters and the digits after them, at the sender's end, stay
    // within the sender.
    const QString text = first.text();
    // senderEnd is the U+2069 that closes the sender's isolate just before " для".
    const int senderEnd = static_cast<int>(text.indexOf(u"\u2069 для"_s));
    ASSERT_GT(senderEnd, 0);
    QTextLayout* layout = first.layout();
    // senderEnd + 2 skips the U+2069 and the space, landing on the first letter of "для", whose x
    // position becomes the bound.
    const QTextLine line = layout->lineForTextPosition(senderEnd + 2);
    ASSERT_TRUE(line.isValid());
    const qreal after = line.cursorToX(senderEnd + 2);
    int compared = 0;
    // Starts at the line's start or the opening isolate, whichever comes later, so only sender
    // characters on that same line are compared.
    for (int i = std::max(line.textStart(), static_cast<int>(text.indexOf(u"\u2068"_s)));
         i < senderEnd; ++i, ++compared)
        EXPECT_LT(line.cursorToX(i), after) << i;
    // Requiring at least one comparison keeps the check from passing vacuously, as it would if no
    // sender character shared the line.
    EXPECT_GT(compared, 0);
}

// Names made to forge the header: a character that starts a line or a paragraph ends the
// name and starts a header of its own, then a right-to-left override turns the real one
// around; or a name long enough to push the real header out of sight. The pictures are left
// in the test's output folder.
TEST(MessengerBox, ANameCannotForgeTheHeaderAsDrawn) {
    // A fake header that mimics the real one but names another sender and time.
    const std::string fake = "Сообщение от hostb для root от 13.12.2026 09.00.00";
    // The override would flip the text after it. The Hebrew letters followed by a space and a
    // digit check that numbers after right-to-left letters stay inside the sender.
    const std::string rtl = "\u202E\u05D0\u05D1 1";
    std::string spaces;
    // No-break spaces offer no break opportunity, so this name forms one very long run, long
    // enough to push the rest out of sight.
    for (int i = 0; i < 4000; ++i) spaces += "\u00A0";
    const struct {
        const char* name;
        std::string sender;
    } cases[] = {
        {"paragraph-separator", "hosta\u2029" + fake + "\u2029" + rtl},
        {"line-separator", "hosta\u2028" + fake + "\u2028" + rtl},
        {"beginning-of-frame", "hosta\uFDD0" + fake + "\uFDD0" + rtl},
        {"end-of-frame", "hosta\uFDD1" + fake + "\uFDD1" + rtl},
        {"noncharacter-FDEF", "hosta\uFDEF" + fake + "\uFDEF" + rtl},
        {"noncharacter-FFFF", "hosta\uFFFF" + fake + "\uFFFE" + rtl},
        {"noncharacter-10FFFF", "hosta\U0010FFFF" + fake + "\U0001FFFE" + rtl},
        {"object-replacement", "hosta\uFFFC" + fake + "\uFFFC" + rtl},
        {"line-feed", "hosta\n" + fake + "\r\n" + rtl},
        {"next-line", "hosta\u0085" + fake + "\u0085" + rtl},
        {"no-break-spaces", "hosta" + spaces + fake},
    };
    const std::filesystem::path output(ZAVORORA_TEST_OUTPUT);
    std::filesystem::create_directories(output);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string header =
            BoxHeader(ipmsg::PeerName(c.sender, true), "root", "01.05.2026 9:15:02");
        Owned owned{new MessengerBox(BoxText{false, header + "\n\nтекст", {}})};
        owned.box->ShowInFront(0);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(owned.box));
        const std::string picture = std::string("forged-header-") + c.name + ".png";
        // The grabbed picture is saved under ZAVORORA_TEST_OUTPUT for inspection by eye, and a
        // failed save fails the case.
        EXPECT_TRUE(owned.box->grab().save(QString::fromStdString((output / picture).string())));
        ExpectTheHeaderAsDrawn(*owned.box, header);
    }
}

TEST(MessengerBox, OKEnterEscapeAndTheCloseBoxCloseItAndItGoes) {
    using Action = std::function<void(MessengerBox&)>;
    const struct {
        const char* name;
        Action act;
        // Enter and Escape close the box from the text as well as from OK. A letter typed or a
        // click in the text must not close it.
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
        // Delivers the box's scheduled deletion. Only boxes that closed must then be gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(owned.box.isNull(), c.closes);
        if (!c.closes) {
            EXPECT_TRUE(owned.box->isVisible());
        }
    }
}

TEST(MessengerBox, LongTextScrollsWithinABoxThatFitsTheScreen) {
    QString manyLines;
    // Two thousand lines are far more than the screen holds, so the box must scroll vertically.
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
        BoxText message = kMessage;
        message.text += "\n" + c.text.toStdString();
        Owned owned{new MessengerBox(message)};
        // Slot 9 is an arbitrary cascade position. The frame must still stay within the available
        // desktop.
        owned.box->ShowInFront(9);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(owned.box));
        EXPECT_TRUE(desktop.contains(owned.box->frameGeometry()))
            << owned.box->frameGeometry().width() << 'x' << owned.box->frameGeometry().height();

        auto& memo = Get<QTextEdit>(*owned.box, "Memo_Text");
        EXPECT_TRUE(Text(*owned.box).endsWith(c.text));
        // The header fits on its line; a short message is not wrapped at all.
        for (QTextBlock b = memo.document()->begin(); b != memo.document()->end(); b = b.next()) {
            // The header must stay on one line in every case. In the short message, every block
            // must.
            if (b.blockNumber() == 0 || !c.scrolls) {
                EXPECT_EQ(b.layout()->lineCount(), 1) << b.text().toStdString();
            }
        }
        // A maximum of zero on the horizontal bar means nothing can be scrolled to sideways.
        EXPECT_EQ(memo.horizontalScrollBar()->maximum(), 0) << "never sideways";
        EXPECT_EQ(memo.verticalScrollBar()->maximum() > 0, c.scrolls);
        // The end can be scrolled to: the last line is reachable.
        memo.verticalScrollBar()->setValue(memo.verticalScrollBar()->maximum());
        // After scrolling to the bottom, the position two pixels above the viewport's lower edge
        // must fall in the last block. That proves the end of the text can be reached.
        const QTextCursor last = memo.cursorForPosition(
            QPoint(memo.viewport()->width() / 2, memo.viewport()->height() - 2));
        EXPECT_EQ(last.block(), memo.document()->lastBlock());
    }
}

TEST(MessengerBox, BoxesCascadeSoThatEachStaysInSightAndOnTheScreen) {
    const QRect desktop = QApplication::primaryScreen()->availableGeometry();
    // Forty boxes, each in its own slot, and every one must stay within the available desktop.
    std::vector<Owned> boxes(40);
    QPoint previous;
    for (int slot = 0; slot < 40; ++slot) {
        SCOPED_TRACE(slot);
        boxes[static_cast<std::size_t>(slot)].box = new MessengerBox(kMessage);
        MessengerBox& box = *boxes[static_cast<std::size_t>(slot)].box;
        box.ShowInFront(slot);
        EXPECT_TRUE(desktop.contains(box.frameGeometry()));
        // The first slots each step at least 16 pixels right and down from the previous box, so
        // every title bar stays visible. Later slots are checked only for staying on the screen.
        if (slot > 0 && slot < 5) {
            EXPECT_GE(box.pos().x() - previous.x(), 16);
            EXPECT_GE(box.pos().y() - previous.y(), 16);
        }
        previous = box.pos();
    }
}

}  // namespace
}  // namespace zv::messenger
