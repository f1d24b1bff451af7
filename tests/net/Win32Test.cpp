#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winsock2.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/Port.h"
#include "tools/ipmsg/Socket.h"
#include "tools/ipmsg/UserState.h"

// What the IP Messenger library does on Windows: the user's folder, and a port held
// exclusively, whose holder is named.
namespace zv::ipmsg {
namespace {

namespace fs = std::filesystem;

TEST(Win32UserFolder, MadeWhenMissingAndRefusedWhenAFile) {
    const fs::path folder = UserFolder();
    EXPECT_EQ(folder.filename(), "net");
    EXPECT_EQ(folder.parent_path().filename(), "Zavorora");
    EXPECT_TRUE(fs::is_directory(folder));

    fs::remove_all(folder);
    EXPECT_EQ(UserFolder(), folder);
    EXPECT_TRUE(fs::is_directory(folder));

    fs::remove_all(folder);
    CloseHandle(CreateFileW(folder.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(fs::is_regular_file(folder));
    EXPECT_THROW(UserFolder(), Error);
    fs::remove(folder);
}

// An ephemeral port stands in for 2425, which the tests leave alone.
class Win32Port : public ::testing::Test {
protected:
    void SetUp() override {
        socket_ = system::OpenPort(0);
        sockaddr_in bound{};
        int size = sizeof bound;
        ASSERT_EQ(
            getsockname(static_cast<SOCKET>(socket_), reinterpret_cast<sockaddr*>(&bound), &size),
            0);
        port_ = ntohs(bound.sin_port);
    }

    void TearDown() override { system::Close(socket_); }

    system::Socket socket_ = 0;
    std::uint16_t port_ = 0;
};

TEST_F(Win32Port, TakenPortNamesItsHolder) {
    try {
        system::Close(system::OpenPort(port_));
        FAIL() << "bound twice";
    } catch (const PortTaken& taken) {
        EXPECT_EQ(std::string(taken.what()),
                  "UDP port " + std::to_string(port_) +
                      " is in use by another program on this computer (an IP Messenger "
                      "client?): net_tests.exe, process " +
                      std::to_string(GetCurrentProcessId()) + ". Close it and try again.");
    }
}

// Not even a program that asks to share the address gets the port.
TEST_F(Win32Port, NobodySharesIt) {
    const SOCKET other = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(other, INVALID_SOCKET);
    const BOOL on = TRUE;
    setsockopt(other, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    EXPECT_NE(bind(other, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    closesocket(other);
}

}  // namespace
}  // namespace zv::ipmsg
