// A crowd of IP Messenger hosts for the messenger benchmarks: one process answers every
// BR_ENTRY for COUNT addresses from FIRST on, each after its own random delay of up to
// MAX_DELAY_MS, as host "crowdN" with nickname "Crowd N". The addresses must be this
// namespace's own.
//   messenger_crowd FIRST COUNT [MAX_DELAY_MS]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "tools/ipmsg/Ipmsg.h"

namespace {

using namespace zv::ipmsg;
using Clock = std::chrono::steady_clock;

struct Answer {
    Clock::time_point due;
    std::uint32_t index;
    sockaddr_in to;
    bool operator>(const Answer& other) const { return due > other.due; }
};

// Sends from the given source address of ours, through the one socket bound to all.
void SendFrom(int fd, std::uint32_t source, const sockaddr_in& to, const std::string& datagram) {
    iovec data{const_cast<char*>(datagram.data()), datagram.size()};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(in_pktinfo))> control{};
    msghdr message{};
    message.msg_name = const_cast<sockaddr_in*>(&to);
    message.msg_namelen = sizeof to;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_spec_dst.s_addr = htonl(source);
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
    if (sendmsg(fd, &message, 0) < 0) std::perror("messenger_crowd: sendmsg");
}

}  // namespace

int main(int argc, char* argv[]) {
    in_addr first{};
    if (argc < 3 || inet_pton(AF_INET, argv[1], &first) != 1) {
        std::fprintf(stderr, "usage: messenger_crowd FIRST COUNT [MAX_DELAY_MS]\n");
        return 2;
    }
    auto count = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    int maxDelayMs = argc > 3 ? std::atoi(argv[3]) : 1000;
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(kPort);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror("messenger_crowd: bind");
        return 2;
    }
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay(0, maxDelayMs);
    std::priority_queue<Answer, std::vector<Answer>, std::greater<>> answers;
    std::array<char, kMaxDatagram + 1> buffer;
    std::uint32_t packetNo = 1;
    for (;;) {
        int wait = -1;
        if (!answers.empty()) {
            auto left =
                std::chrono::ceil<std::chrono::milliseconds>(answers.top().due - Clock::now());
            wait = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        pollfd readable{fd, POLLIN, 0};
        if (poll(&readable, 1, wait) > 0) {
            sockaddr_in from{};
            socklen_t size = sizeof from;
            auto got = recvfrom(fd, buffer.data(), buffer.size(), 0,
                                reinterpret_cast<sockaddr*>(&from), &size);
            auto packet =
                got > 0 ? Decode({buffer.data(), static_cast<std::size_t>(got)}) : std::nullopt;
            if (packet && packet->Command() == kBrEntry) {
                from.sin_port = htons(kPort);
                auto now = Clock::now();
                for (std::uint32_t i = 0; i < count; ++i)
                    answers.push({now + std::chrono::milliseconds(delay(random)), i, from});
            }
        }
        while (!answers.empty() && answers.top().due <= Clock::now()) {
            const Answer& answer = answers.top();
            std::string n = std::to_string(answer.index);
            Packet entry{packetNo++, "crowd", "crowd" + n, kAnsEntry | kCapUtf8Opt,
                         EntryExtra("Crowd " + n, "")};
            SendFrom(fd, ntohl(first.s_addr) + answer.index, answer.to, Encode(entry));
            answers.pop();
        }
    }
}
