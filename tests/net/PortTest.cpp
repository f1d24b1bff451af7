#include "tools/ipmsg/Port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "tools/ipmsg/Sending.h"

// UDP 2425 on a real network: run by port.sh inside a network namespace of one network with
// nobody at its highest addresses, where nothing else holds the port.
namespace zv::ipmsg {
namespace {

using namespace std::chrono_literals;

class PortTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto& broadcasts = port_.Broadcasts();
        const auto local = std::ranges::find_if(
            broadcasts, [](std::uint32_t address) { return address != 0xffffffff; });
        ASSERT_NE(local, broadcasts.end()) << "no network with a broadcast address";
        broadcast_ = *local;
    }

    Port port_;
    std::uint32_t broadcast_ = 0;
};

// Answers to an address nobody holds wait for it in the system for seconds; once they fill
// the socket's buffer, the next ones are dropped rather than waited for.
TEST_F(PortTest, NeverWaitsToSendToAnAddressNobodyHolds) {
    const std::uint32_t nobody = broadcast_ - 4;
    const std::string datagram = Encode(Entry(1, {"root", "hosta", "Root"}, kAnsEntry));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 2000; ++i) ASSERT_NO_THROW(port_.SendTo(nobody, datagram));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
}  // namespace zv::ipmsg
