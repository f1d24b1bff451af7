#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "Fakes.h"
#include "core/Text.h"
#include "ui/Application.h"

namespace zv {
namespace {

using namespace Qt::Literals::StringLiterals;

TEST(ApplicationTest, AnErrorEscapingAHandlerIsShownAndTheProgramCarriesOn) {
    test::RecordingMessageBoxes boxes;
    QPushButton button(u"Go"_s);
    const test::ErrorBoxesFor errors(boxes, &button);
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, &button, [&clicks] {
        ++clicks;
        throw Error(std::string(u8"Нет файла"_cp1251));
    });
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));

    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);

    EXPECT_EQ(clicks, 2);
    ASSERT_EQ(boxes.shown.size(), 2u);
    for (const auto& box : boxes.shown) {
        EXPECT_EQ(box.kind, test::RecordingMessageBoxes::Kind::Error);
        EXPECT_EQ(box.text, u"Нет файла."_s);
        EXPECT_EQ(box.owner, &button);
    }
}

}  // namespace
}  // namespace zv
