#include <gtest/gtest.h>

#include "ui/Application.h"

// The windows need the application object, with its error box at event dispatch. Listing
// the tests needs no display, so it starts none.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    zv::Application application(argc, argv);
    return RUN_ALL_TESTS();
}
