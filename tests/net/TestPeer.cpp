// A scripted IP Messenger peer for the end-to-end tests of `net`, for what iptux does not
// do: answering late, acknowledging to the source port from another port, or never.
//
//   ipmsg_test_peer --log FILE [--host NAME]... [--nickname TEXT] [--caputf8]
//                   [--answer-delay MS] [--garbage] [--ack 2425|source|never] [--ack-on N]
//                   [--log-sender]
//
// Answers BR_ENTRY with one ANSENTRY per --host, with the nickname TEXT (written with the
// escapes of tests/net/Unescaped.h; "ScriptedNick" without), after --answer-delay (preceded
// by malformed datagrams with --garbage), acknowledges the --ack-on'th copy of each checked
// SENDMSG, and logs every datagram it receives to FILE as one line: the command name and the
// datagram with "\n" and "\0" written out (and with --log-sender " from" and the sender's address).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/net/Unescaped.h"
#include "tools/ipmsg/Ipmsg.h"

namespace {

using namespace zv::ipmsg;

struct Options {
    std::string log;
    std::vector<std::string> hosts;
    std::string nickname = "ScriptedNick";
    bool caputf8 = false;
    bool garbage = false;
    bool logSender = false;
    int answerDelayMs = 0;
    std::string ack = "2425";
    int ackOn = 1;
};

Options Parse(int argc, char* argv[]) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (++i >= argc) throw std::invalid_argument(arg + " needs a value");
            return argv[i];
        };
        if (arg == "--log")
            options.log = value();
        else if (arg == "--host")
            options.hosts.push_back(value());
        else if (arg == "--nickname")
            options.nickname = zv::test::Unescaped(value());
        else if (arg == "--caputf8")
            options.caputf8 = true;
        else if (arg == "--garbage")
            options.garbage = true;
        else if (arg == "--log-sender")
            options.logSender = true;
        else if (arg == "--answer-delay")
            options.answerDelayMs = std::stoi(value());
        else if (arg == "--ack")
            options.ack = value();
        else if (arg == "--ack-on")
            options.ackOn = std::stoi(value());
        else
            throw std::invalid_argument("unknown option " + arg);
    }
    if (options.log.empty()) throw std::invalid_argument("--log is required");
    if (options.hosts.empty()) options.hosts.push_back("scripted");
    return options;
}

std::string Escaped(std::string_view datagram) {
    std::string line;
    for (char c : datagram) {
        if (c == '\n')
            line += "\\n";
        else if (c == '\0')
            line += "\\0";
        else if (c == '\r')
            line += "\\r";
        else
            line += c;
    }
    return line;
}

std::string CommandName(std::uint32_t command) {
    switch (command) {
        case kBrEntry:
            return "BR_ENTRY";
        case kBrExit:
            return "BR_EXIT";
        case kAnsEntry:
            return "ANSENTRY";
        case kSendMsg:
            return "SENDMSG";
        case kRecvMsg:
            return "RECVMSG";
        case kReadMsg:
            return "READMSG";
        default:
            return "COMMAND_" + std::to_string(command);
    }
}

int Bound(std::uint16_t port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        throw std::runtime_error("cannot bind UDP port " + std::to_string(port));
    }
    return fd;
}

void SendTo(int fd, sockaddr_in to, const std::string& datagram) {
    sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

void SendTo(int fd, sockaddr_in to, const Packet& packet) {
    SendTo(fd, to, Encode(packet));
}

// What a broken or hostile peer might send: too few fields, bad numbers, too long.
void SendGarbage(int fd, sockaddr_in to) {
    for (const std::string& datagram :
         {std::string("1:2:x:garbage"), std::string("1:x:x:garbage:3:Nick"),
          std::string("1:2:x:garbage:3x:Nick"), "1:2:x:toolong:3:" + std::string(9000, 'n')}) {
        SendTo(fd, to, datagram);
    }
}

[[noreturn]] void Serve(const Options& options) {
    int fd = Bound(kPort);
    std::ofstream log(options.log, std::ios::app);
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> copies;  // by sender and number
    std::uint32_t packetNo = 1;
    std::array<char, kMaxDatagram + 1> buffer;
    for (;;) {
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        auto size = recvfrom(fd, buffer.data(), buffer.size(), 0,
                             reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (size < 0) continue;
        std::string_view datagram(buffer.data(), static_cast<std::size_t>(size));
        auto packet = Decode(datagram);
        if (!packet) continue;
        log << CommandName(packet->Command()) << ' ' << Escaped(datagram);
        if (options.logSender) log << " from " << inet_ntoa(from.sin_addr);
        log << std::endl;

        sockaddr_in to2425 = from;
        to2425.sin_port = htons(kPort);
        if (packet->Command() == kBrEntry) {
            std::this_thread::sleep_for(std::chrono::milliseconds(options.answerDelayMs));
            if (options.garbage) SendGarbage(fd, to2425);
            std::uint32_t answer = kAnsEntry | (options.caputf8 ? kCapUtf8Opt : 0);
            for (const auto& host : options.hosts) {
                SendTo(fd, to2425,
                       {packetNo++, "peer", host, answer, EntryExtra(options.nickname, "")});
            }
        } else if (packet->Command() == kSendMsg && packet->Has(kSendCheckOpt) &&
                   options.ack != "never" &&
                   ++copies[{from.sin_addr.s_addr, packet->packetNo}] == options.ackOn) {
            Packet ack{packetNo++, "peer", options.hosts.front(), kRecvMsg,
                       std::to_string(packet->packetNo) + '\0'};
            if (options.ack == "source") {
                int other = Bound(0);
                SendTo(other, from, ack);
                close(other);
            } else {
                SendTo(fd, to2425, ack);
            }
        }
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    try {
        Serve(Parse(argc, argv));
    } catch (const std::exception& error) {
        std::cerr << "ipmsg_test_peer: " << error.what() << '\n';
        return 2;
    }
}
