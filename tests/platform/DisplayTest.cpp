#include "platform/Display.h"

#include <gtest/gtest.h>

#include "Process.h"

namespace {

TEST(Display, OpensOnlyAnXServerThatRuns) {
    const zvtest::XServer server;
    EXPECT_TRUE(zv::DisplayOpens(server.Display()));
    EXPECT_FALSE(zv::DisplayOpens(""));
    // Display numbers this high are never handed out to a server.
    EXPECT_FALSE(zv::DisplayOpens(":65000"));
    EXPECT_FALSE(zv::DisplayOpens("not a display"));
}

}  // namespace
