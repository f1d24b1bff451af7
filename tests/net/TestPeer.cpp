// A scripted IP Messenger peer for the end-to-end tests of `net`, for what iptux does not
// do: answering late, acknowledging to the source port from another port, or never; being
// another host at another address of its host.
//
//   ipmsg_test_peer --log FILE [--host NAME]... [--nickname TEXT] [--caputf8]
//                   [--answer-delay MS] [--garbage] [--ack 2425|source|never] [--ack-on N]
//                   [--log-sender] [--answer-as NAME@ADDRESS]... [--answer-gap US]
//
// Answers BR_ENTRY with one ANSENTRY per --host, with the nickname TEXT (written with the
// escapes of tests/net/Unescaped.h; "ScriptedNick" without), after --answer-delay (preceded
// by malformed datagrams with --garbage), --answer-gap microseconds apart, acknowledges the
// --ack-on'th copy of each checked SENDMSG, and logs every datagram it receives to FILE as one
// line: the command name and the datagram with "\n" and "\0" written out (and with --log-sender "
// from" and the sender's address). With --answer-as it is also the host NAME at ADDRESS (an address
// of its host): it answers broadcast BR_ENTRY as that host too, and what is sent to ADDRESS only as
// that host, from ADDRESS.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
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

// Another host that this one plays, at another address of its own.
struct Identity {
    std::string host;
    in_addr address{};
};

struct Options {
    std::string log;
    std::vector<std::string> hosts;
    std::string nickname = "ScriptedNick";
    bool caputf8 = false;
    bool garbage = false;
    bool logSender = false;
    int answerDelayMs = 0;
    std::chrono::microseconds answerGap{0};
    std::string ack = "2425";
    int ackOn = 1;
    std::vector<Identity> identities;
};

Identity ParseIdentity(const std::string& text) {
    const std::size_t at = text.find('@');
    Identity identity{text.substr(0, at), {}};
    if (at == std::string::npos ||
        inet_pton(AF_INET, text.substr(at + 1).c_str(), &identity.address) != 1) {
        throw std::invalid_argument("--answer-as takes NAME@ADDRESS, not " + text);
    }
    return identity;
}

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
        else if (arg == "--answer-gap")
            options.answerGap = std::chrono::microseconds(std::stoi(value()));
        else if (arg == "--ack")
            options.ack = value();
        else if (arg == "--ack-on")
            options.ackOn = std::stoi(value());
        else if (arg == "--answer-as")
            options.identities.push_back(ParseIdentity(value()));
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
    const int on = 1;
    if (fd < 0 || setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        throw std::runtime_error("cannot bind UDP port " + std::to_string(port));
    }
    return fd;
}

// Sends from `source`, an address of this host, or from whichever the system picks.
void SendTo(int fd, sockaddr_in to, const std::string& datagram, in_addr source = {}) {
    iovec data{const_cast<char*>(datagram.data()), datagram.size()};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(in_pktinfo))> control{};
    msghdr message{};
    message.msg_name = &to;
    message.msg_namelen = sizeof to;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    if (source.s_addr != 0) {
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = IPPROTO_IP;
        header->cmsg_type = IP_PKTINFO;
        header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_spec_dst = source;
        std::memcpy(CMSG_DATA(header), &info, sizeof info);
    }
    sendmsg(fd, &message, 0);
}

void SendTo(int fd, sockaddr_in to, const Packet& packet, in_addr source = {}) {
    SendTo(fd, to, Encode(packet), source);
}

// The address a datagram was sent to, as its header says.
in_addr Destination(msghdr& message) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
        in_pktinfo info;
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        return info.ipi_addr;
    }
    return {};
}

// Whether `address` is 255.255.255.255 or the broadcast address of an interface here.
bool IsBroadcast(in_addr address) {
    if (address.s_addr == INADDR_BROADCAST) return true;
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) return false;
    bool found = false;
    for (ifaddrs* i = interfaces; i && !found; i = i->ifa_next) {
        found = (i->ifa_flags & IFF_BROADCAST) && i->ifa_broadaddr &&
                i->ifa_broadaddr->sa_family == AF_INET &&
                reinterpret_cast<sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr == address.s_addr;
    }
    freeifaddrs(interfaces);
    return found;
}

// What a broken or hostile peer might send: too few fields, bad numbers, too long.
void SendGarbage(int fd, sockaddr_in to) {
    for (const std::string& datagram :
         {std::string("1:2:x:garbage"), std::string("1:x:x:garbage:3:Nick"),
          std::string("1:2:x:garbage:3x:Nick"), "1:2:x:toolong:3:" + std::string(33000, 'n')}) {
        SendTo(fd, to, datagram);
    }
}

// Who answers a datagram sent to `to`: the one identity at that address, or this host's
// own names, and for a broadcast every identity besides.
struct Answerers {
    bool ownNames = true;
    std::vector<Identity> others;
};

Answerers AnsweringAs(const Options& options, in_addr to) {
    for (const Identity& identity : options.identities) {
        if (identity.address.s_addr == to.s_addr) return {false, {identity}};
    }
    return {true, IsBroadcast(to) ? options.identities : std::vector<Identity>{}};
}

[[noreturn]] void Serve(const Options& options) {
    int fd = Bound(kPort);
    std::ofstream log(options.log, std::ios::app);
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> copies;  // by sender and number
    std::uint32_t packetNo = 1;
    std::array<char, kMaxDatagram + 1> buffer;
    for (;;) {
        sockaddr_in from{};
        iovec data{buffer.data(), buffer.size()};
        alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(in_pktinfo))> control{};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        auto size = recvmsg(fd, &message, 0);
        if (size < 0) continue;
        std::string_view datagram(buffer.data(), static_cast<std::size_t>(size));
        auto packet = Decode(datagram);
        if (!packet) continue;
        log << CommandName(packet->Command()) << ' ' << Escaped(datagram);
        if (options.logSender) log << " from " << inet_ntoa(from.sin_addr);
        log << std::endl;

        const Answerers answerers = AnsweringAs(options, Destination(message));
        sockaddr_in to2425 = from;
        to2425.sin_port = htons(kPort);
        if (packet->Command() == kBrEntry) {
            std::this_thread::sleep_for(std::chrono::milliseconds(options.answerDelayMs));
            if (options.garbage) SendGarbage(fd, to2425);
            std::uint32_t answer = kAnsEntry | (options.caputf8 ? kCapUtf8Opt : 0);
            auto entry = [&](const std::string& host) {
                return Packet{packetNo++, "peer", host, answer, EntryExtra(options.nickname, "")};
            };
            if (answerers.ownNames) {
                for (const auto& host : options.hosts) {
                    SendTo(fd, to2425, entry(host));
                    std::this_thread::sleep_for(options.answerGap);
                }
            }
            for (const Identity& other : answerers.others)
                SendTo(fd, to2425, entry(other.host), other.address);
        } else if (packet->Command() == kSendMsg && packet->Has(kSendCheckOpt) &&
                   options.ack != "never" &&
                   ++copies[{from.sin_addr.s_addr, packet->packetNo}] == options.ackOn) {
            const Identity* as = answerers.ownNames ? nullptr : &answerers.others.front();
            Packet ack{packetNo++, "peer", as ? as->host : options.hosts.front(), kRecvMsg,
                       std::to_string(packet->packetNo) + '\0'};
            if (options.ack == "source") {
                int other = Bound(0);
                SendTo(other, from, ack);
                close(other);
            } else {
                SendTo(fd, to2425, ack, as ? as->address : in_addr{});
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
