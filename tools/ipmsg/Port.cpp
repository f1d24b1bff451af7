#include "tools/ipmsg/Port.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "tools/ipmsg/Error.h"

namespace zv::ipmsg {

namespace {

std::uint32_t AddressOf(const sockaddr* address) {
    return ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
}

void AddOnce(std::vector<std::uint32_t>& list, std::uint32_t address) {
    if (std::ranges::find(list, address) == list.end()) list.push_back(address);
}

std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

}  // namespace

Port::Port() : broadcasts_{INADDR_BROADCAST} {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw Error(SystemError("Cannot open a UDP socket"));
    int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(kPort);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        int error = errno;
        close(fd_);
        errno = error;
        if (errno == EADDRINUSE) {
            throw Error(
                "UDP port 2425 is in use by another program on this computer (an IP "
                "Messenger client?). Close it and try again.");
        }
        throw Error(SystemError("Cannot use UDP port 2425"));
    }
    ReadInterfaces();
}

// Addresses come and go while a service runs (a network joined after login), so they are
// read again before each broadcast: our own echo is then always recognised.
void Port::ReadInterfaces() {
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) return;
    own_.clear();
    broadcasts_.assign(1, INADDR_BROADCAST);
    for (auto* i = interfaces; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) {
            continue;
        }
        AddOnce(own_, AddressOf(i->ifa_addr));
        if ((i->ifa_flags & IFF_BROADCAST) && i->ifa_broadaddr) {
            AddOnce(broadcasts_, AddressOf(i->ifa_broadaddr));
        }
    }
    freeifaddrs(interfaces);
}

Port::~Port() {
    close(fd_);
}

void Port::Broadcast(const std::string& datagram) {
    ReadInterfaces();
    bool reached = false;
    for (auto address : broadcasts_) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kPort);
        to.sin_addr.s_addr = htonl(address);
        reached |= sendto(fd_, datagram.data(), datagram.size(), 0,
                          reinterpret_cast<sockaddr*>(&to), sizeof to) >= 0;
    }
    if (!reached) throw Error(SystemError("Cannot broadcast to the local network"));
}

void Port::SendTo(std::uint32_t address, const std::string& datagram) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kPort);
    to.sin_addr.s_addr = htonl(address);
    if (sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to) < 0) {
        throw Error(SystemError("Cannot send"));
    }
}

std::optional<Incoming> Port::ReceiveOne() {
    constexpr int kMostSkipped = 64;
    std::array<char, kMaxDatagram + 1> buffer;
    for (int skipped = 0; skipped < kMostSkipped; ++skipped) {
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        auto size = recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (size < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
            continue;
        }
        std::uint32_t sender = AddressOf(reinterpret_cast<sockaddr*>(&from));
        bool ours = ntohs(from.sin_port) == kPort && std::ranges::find(own_, sender) != own_.end();
        if (ours) continue;
        if (auto packet = Decode({buffer.data(), static_cast<std::size_t>(size)})) {
            return Incoming{std::move(*packet), sender};
        }
    }
    return std::nullopt;
}

bool Port::ReceiveUntil(Clock::time_point deadline, const Handler& handle) {
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        if (auto incoming = ReceiveOne()) {
            if (handle(incoming->packet, incoming->from)) return true;
            continue;
        }
        pollfd wait{fd_, POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            throw Error(SystemError("Cannot receive"));
        }
    }
}

}  // namespace zv::ipmsg
