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

// A message to everyone is not one to ourselves, however it was addressed, and comes back
// to no box of ours; a message to this computer's own address does. 255.255.255.255 reaches
// the local networks even where, without a default route, the system refuses it.
TEST_F(PortTest, OnlyWhatWasSentToThisComputerComesBack) {
    const std::uint32_t own = port_.Addresses().at(0);
    const struct {
        const char* name;
        std::uint32_t to;
        bool back;
    } cases[] = {
        {"the network's broadcast", broadcast_, false},
        {"everyone", 0xffffffff, false},
        {"this computer", own, true},
        {"loopback", 0x7f000002, true},
    };
    const Identity me{"root", "hosta", "Root"};
    std::uint32_t packetNo = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_THROW(port_.SendTo(c.to, Encode(Message(++packetNo, me, c.name, kBroadcastOpt))));
        // Datagrams come in the order sent: once this one is in, that one would have been.
        const std::string marker = "after " + std::string(c.name);
        port_.SendTo(own, Encode(Message(++packetNo, me, marker, 0)));
        bool back = false;
        EXPECT_TRUE(
            port_.ReceiveUntil(std::chrono::steady_clock::now() + 2s, [&](const Incoming& in) {
                back |= FirstString(in.packet.extra) == c.name;
                return FirstString(in.packet.extra) == marker;
            }));
        EXPECT_EQ(back, c.back);
    }
}

}  // namespace
}  // namespace zv::ipmsg
