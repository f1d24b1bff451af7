#include <gtest/gtest.h>

#include <QApplication>

// The boxes need the application object. Listing the tests needs no display, so it
// starts none.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
