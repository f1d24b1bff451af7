#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTest>
#include <QUrl>
#include <vector>

#include "ui/Unit2.h"

namespace zv {
namespace {

using namespace Qt::Literals::StringLiterals;

class Form2Test : public testing::Test {
protected:
    Form2Test() : form2(&owner, [this](const QUrl& url) { opened.push_back(url); }) {}

    template <typename Control>
    Control& Get(const char* name) {
        auto* control = form2.findChild<Control*>(QString::fromLatin1(name));
        if (control == nullptr) throw std::runtime_error(std::string("no control ") + name);
        return *control;
    }

    void Show() {
        form2.ShowInFront();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form2));
    }

    QWidget owner;
    std::vector<QUrl> opened;
    TForm2 form2;
};

TEST_F(Form2Test, StartsHiddenWithItsControlsInPlace) {
    EXPECT_FALSE(form2.isVisible());
    EXPECT_TRUE(form2.isWindow());
    EXPECT_EQ(form2.parentWidget(), &owner);
    EXPECT_EQ(form2.windowTitle(), u"Помощь"_s);
    EXPECT_EQ(form2.size(), QSize(392, 423));
    EXPECT_EQ(form2.minimumSize(), form2.maximumSize());
    EXPECT_FALSE(form2.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    auto& memo = Get<QPlainTextEdit>("Memo1");
    EXPECT_EQ(memo.geometry(), QRect(0, 0, 392, 423));
    EXPECT_TRUE(memo.isReadOnly());
    EXPECT_EQ(memo.palette().color(QPalette::Base), QColor(0, 128, 128));
    EXPECT_EQ(memo.palette().color(QPalette::Text), QColor(255, 255, 0));
    EXPECT_EQ(memo.font().family(), u"Tahoma"_s);
    EXPECT_EQ(memo.font().pixelSize(), 12);

    const QStringList help = {
        u""_s,
        u""_s,
        u""_s,
        u""_s,
        u""_s,
        u""_s,
        u"   Программа для отправки сообщений в локальной сети через "_s,
        u"сетевую команду net send."_s,
        u""_s,
        u"   Для отправки сообщения:"_s,
        u" - Выберите получателя сообщения с помощью флажка "_s,
        u"«Всем» или окна выбора «Имя/Адрес»;"_s,
        u" - Введите текст сообщения;"_s,
        u" - Нажмите кнопку «Отправить» для отправки сообщения."_s,
        u""_s,
        u"   Для просмотра истории отправленных сообщений нажмите "_s,
        u"кнопку «История». Выбрав любое сообщение из списка "_s,
        u"истории можно его просмотреть, отредактировать и "_s,
        u"отправить повторно."_s,
        u""_s,
        u""_s,
        u""_s,
    };
    const QStringList lines = memo.toPlainText().split(u'\n');
    EXPECT_EQ(lines.mid(0, help.size()), help);
    EXPECT_LE(lines.size(), help.size() + 1) << "only a copyright line may follow";

    // The banner sits inside the text's border and stops at its scroll bar.
    const int edge = memo.frameWidth();
    const int scrollBar = form2.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &memo);
    EXPECT_EQ(Get<QFrame>("Pan_Info").geometry(),
              QRect(edge - 1, 1, 392 - scrollBar - 2 * edge + 1, 74));

    const QPoint inside = Get<QFrame>("Pan_Info").contentsRect().topLeft();
    struct Label {
        const char* name;
        QRect place;
        QString text;
        QString hint;
    };
    const Label labels[] = {
        {"Lab_PName", {0, 8, 371, 24}, u"Zavorora  ver 1.0"_s, {}},
        {"Lab_TownDate", {8, 40, 353, 14}, {}, {}},
        {"Lab_Site",
         {96, 32, 176, 16},
         u"Zavorora.Example.org"_s,
         u"Посетить сайт автора:\r\nZavorora.Example.org"_s},
        {"Lab_Post", {96, 52, 176, 16}, {}, u"Написать автору:\r\nAuthor@Zavorora.Example.org"_s},
    };
    for (const Label& l : labels) {
        SCOPED_TRACE(l.name);
        auto& label = Get<QLabel>(l.name);
        EXPECT_EQ(label.geometry(), l.place.translated(inside));
        EXPECT_FALSE(label.text().isEmpty());
        if (!l.text.isEmpty()) {
            EXPECT_EQ(label.text(), l.text);
        }
        EXPECT_EQ(label.toolTip(), l.hint);
    }
    for (const QWidget* control : form2.findChildren<QWidget*>()) {
        if (control == &Get<QLabel>("Lab_Site") || control == &Get<QLabel>("Lab_Post")) continue;
        EXPECT_TRUE(control->toolTip().isEmpty()) << control->objectName().toStdString();
    }
}

TEST_F(Form2Test, TheBannerIsAGradientFromPurpleToTeal) {
    const QImage picture = Get<QLabel>("Img_Info").pixmap().toImage();
    ASSERT_EQ(picture.size(), QSize(371, 72));
    struct Row {
        int y;
        QColor colour;
    };
    for (const Row& row : {Row{0, QColor(127, 1, 128)}, Row{36, QColor(64, 64, 128)},
                           Row{71, QColor(2, 126, 128)}}) {
        SCOPED_TRACE(row.y);
        EXPECT_EQ(picture.pixelColor(0, row.y), row.colour);
        EXPECT_EQ(picture.pixelColor(370, row.y), row.colour);
    }
    for (int y = 1; y < picture.height(); ++y) {
        const QColor above = picture.pixelColor(0, y - 1);
        const QColor colour = picture.pixelColor(0, y);
        EXPECT_EQ(colour.red() + colour.green(), 128) << y;
        EXPECT_LE(colour.red(), above.red()) << y;
    }
}

TEST_F(Form2Test, EscapeFromAnyControlHidesTheWindow) {
    struct Case {
        const char* control;
        Qt::KeyboardModifiers modifiers;
    };
    for (const Case& c : {Case{"Memo1", Qt::NoModifier}, Case{"Memo1", Qt::ShiftModifier},
                          Case{"Lab_Site", Qt::NoModifier}}) {
        SCOPED_TRACE(c.control);
        Show();
        auto& control = Get<QWidget>(c.control);
        QTest::keyClick(&control, Qt::Key_A);
        EXPECT_TRUE(form2.isVisible()) << "only Escape hides it";
        QTest::keyClick(&control, Qt::Key_Escape, c.modifiers);
        EXPECT_FALSE(form2.isVisible());
    }
}

TEST_F(Form2Test, TheLinksOpenTheSiteAndANewMail) {
    Show();
    QTest::mouseClick(&Get<QLabel>("Lab_Site"), Qt::LeftButton);
    QTest::mouseClick(&Get<QLabel>("Lab_Post"), Qt::LeftButton);

    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].toEncoded(), "http://zavorora.example.org");
    EXPECT_EQ(opened[1].toEncoded(),
              "mailto:author@zavorora.example.org?subject=Zavorora%20%20ver%201.0");
    EXPECT_EQ(Get<QLabel>("Lab_Site").cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(Form2Test, ReappearsWhereItWasLeft) {
    Show();
    form2.move(40, 50);
    const QPoint place = form2.pos();
    form2.close();
    ASSERT_FALSE(form2.isVisible());

    Show();
    EXPECT_EQ(form2.pos(), place);
}

}  // namespace
}  // namespace zv
