#include <gtest/gtest.h>

#include <QGuiApplication>

// The platform layer needs a Qt application; the offscreen one shows nothing and lists no
// other program's windows.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
