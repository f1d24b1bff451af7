#include "tools/ipmsg/Port.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zv::ipmsg {

namespace {

// Enough for a broadcast to come back by each interface it left by.
constexpr std::size_t kEchoesKept = 16;

std::uint32_t AddressOf(const sockaddr* address) {
    return ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
}

void AddOnce(std::vector<std::uint32_t>& list, std::uint32_t address) {
    if (std::ranges::find(list, address) == list.end()) list.push_back(address);
}

bool Listed(const std::vector<std::uint32_t>& list, std::uint32_t address) {
    return std::ranges::find(list, address) != list.end();
}

std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Who holds UDP 2425 here, as far as /proc tells: the user the socket belongs to, and
// whether a process of that user named "messenger" runs (our service, most likely).
struct Holder {
    uid_t uid = 0;
    bool messenger = false;
};

// Whether the process whose /proc folder is `process` is a program named "messenger" run
// by `uid`.
bool RunsMessenger(const std::filesystem::path& process, uid_t uid) {
    std::ifstream status(process / "status");
    std::string key;
    std::string name;
    while (status >> key) {
        if (key == "Name:") status >> name;
        if (key == "Uid:") {
            uid_t owner = 0;
            return status >> owner && owner == uid && name == "messenger";
        }
        status.ignore(4096, '\n');
    }
    return false;
}

std::optional<Holder> PortHolder() {
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        uid_t uid = 0;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid;
        if (!fields || !local.ends_with(":0979")) continue;
        Holder holder{uid, false};
        std::error_code error;
        for (const auto& process : std::filesystem::directory_iterator("/proc", error))
            holder.messenger |= RunsMessenger(process.path(), uid);
        return holder;
    }
    return std::nullopt;
}

std::string UserName(uid_t uid) {
    const passwd* entry = getpwuid(uid);
    return entry ? entry->pw_name : "uid " + std::to_string(uid);
}

std::string TakenText() {
    const auto holder = PortHolder();
    if (holder && holder->uid != geteuid() && holder->messenger) {
        return "UDP port 2425 is held by the messenger service of the user " +
               UserName(holder->uid) +
               " on this computer: only one user's service can receive messages here.";
    }
    if (holder && holder->uid != geteuid()) {
        return "UDP port 2425 is in use by a program of the user " + UserName(holder->uid) +
               " on this computer (an IP Messenger client?).";
    }
    return "UDP port 2425 is in use by another program on this computer (an IP Messenger "
           "client?). Close it and try again.";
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
        if (errno == EADDRINUSE) throw PortTaken(TakenText());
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
    networks_.clear();
    broadcasts_.assign(1, INADDR_BROADCAST);
    for (auto* i = interfaces; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) {
            continue;
        }
        const std::uint32_t address = AddressOf(i->ifa_addr);
        AddOnce(own_, address);
        if ((i->ifa_flags & IFF_BROADCAST) && i->ifa_broadaddr) {
            const std::uint32_t broadcast = AddressOf(i->ifa_broadaddr);
            AddOnce(broadcasts_, broadcast);
            // Networks of one or two addresses have no address to spare for the network.
            const std::uint32_t mask = i->ifa_netmask ? AddressOf(i->ifa_netmask) : 0xffffffff;
            if (mask < 0xfffffffe) AddOnce(networks_, address & mask);
        }
    }
    freeifaddrs(interfaces);
}

Port::~Port() {
    close(fd_);
}

void Port::Broadcast(const std::string& datagram) {
    ReadInterfaces();
    broadcasted_.push_back(datagram);
    if (broadcasted_.size() > kEchoesKept) broadcasted_.pop_front();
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

bool Port::IsOwn(std::uint32_t address) const {
    return (address >> 24) == 127 || Listed(own_, address);
}

bool Port::IsBroadcast(std::uint32_t address) const {
    return Listed(broadcasts_, address);
}

// No host sends from these: a datagram that says it does was forged, and an answer to it
// would go to many hosts or none.
bool Port::NoHostsAddress(std::uint32_t address) const {
    return address == 0 || address >= 0xe0000000 || Listed(broadcasts_, address) ||
           Listed(networks_, address);
}

bool Port::OwnBroadcast(std::uint32_t from, std::uint16_t port, std::string_view datagram) const {
    return port == kPort && IsOwn(from) &&
           std::ranges::find(broadcasted_, datagram) != broadcasted_.end();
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
        const std::uint32_t sender = AddressOf(reinterpret_cast<sockaddr*>(&from));
        const std::uint16_t port = ntohs(from.sin_port);
        const std::string_view datagram(buffer.data(), static_cast<std::size_t>(size));
        if (NoHostsAddress(sender) || OwnBroadcast(sender, port, datagram)) continue;
        if (auto packet = Decode(datagram)) return Incoming{std::move(*packet), sender, port};
    }
    return std::nullopt;
}

bool Port::ReceiveUntil(Clock::time_point deadline, const Handler& handle) {
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        if (auto incoming = ReceiveOne()) {
            if (handle(*incoming)) return true;
            continue;
        }
        pollfd wait{fd_, POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            throw Error(SystemError("Cannot receive"));
        }
    }
}

}  // namespace zv::ipmsg
