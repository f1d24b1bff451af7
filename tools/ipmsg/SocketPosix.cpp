#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/ipmsg/Port.h"
#include "tools/ipmsg/Socket.h"

// The UDP port and the interfaces on POSIX systems; who holds a port as Linux's /proc tells.
namespace zv::ipmsg {

namespace {

std::uint32_t AddressOf(const sockaddr* address) {
    return ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
}

sockaddr_in SocketAddress(std::uint32_t address, std::uint16_t port) {
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(port);
    socketAddress.sin_addr.s_addr = htonl(address);
    return socketAddress;
}

int Fd(system::Socket socket) {
    return static_cast<int>(socket);
}

std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Who holds a UDP port here, as far as /proc tells: the user the socket belongs to, and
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

std::optional<Holder> PortHolder(std::uint16_t port) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ":%04X", port);
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        uid_t uid = 0;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid;
        if (!fields || !local.ends_with(suffix)) continue;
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

}  // namespace

namespace system {

Socket OpenPort(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw Error(SystemError("Cannot open a UDP socket"));
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    const sockaddr_in local = SocketAddress(INADDR_ANY, port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        if (errno == EADDRINUSE) throw PortTaken(TakenText(port));
        throw Error(SystemError("Cannot use UDP port " + std::to_string(port)));
    }
    return fd;
}

void Close(Socket socket) {
    close(Fd(socket));
}

std::optional<std::string> SendTo(Socket socket, std::uint32_t address, std::uint16_t port,
                                  std::string_view datagram) {
    const sockaddr_in to = SocketAddress(address, port);
    if (sendto(Fd(socket), datagram.data(), datagram.size(), 0,
               reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0 &&
        errno != EAGAIN && errno != EWOULDBLOCK) {
        return std::strerror(errno);
    }
    return std::nullopt;
}

Read ReceiveFrom(Socket socket, std::span<char> buffer, Datagram& datagram) {
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    auto size = recvfrom(Fd(socket), buffer.data(), buffer.size(), 0,
                         reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (size < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? Read::kNothing : Read::kFailed;
    datagram = {static_cast<std::size_t>(size), AddressOf(reinterpret_cast<sockaddr*>(&from)),
                ntohs(from.sin_port)};
    return Read::kDatagram;
}

void WaitForDatagram(Socket socket, std::chrono::milliseconds most) {
    pollfd wait{Fd(socket), POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(most.count())) < 0 && errno != EINTR) {
        throw Error(SystemError("Cannot receive"));
    }
}

std::optional<std::vector<Interface>> Interfaces() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::vector<Interface> interfaces;
    for (auto* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) {
            continue;
        }
        Interface entry;
        entry.address = AddressOf(i->ifa_addr);
        if ((i->ifa_flags & IFF_BROADCAST) && i->ifa_broadaddr) {
            entry.broadcast = AddressOf(i->ifa_broadaddr);
            if (i->ifa_netmask) entry.mask = AddressOf(i->ifa_netmask);
        }
        interfaces.push_back(entry);
    }
    freeifaddrs(list);
    return interfaces;
}

std::string TakenText(std::uint16_t port) {
    const std::string what = "UDP port " + std::to_string(port);
    const auto holder = PortHolder(port);
    if (holder && holder->uid != geteuid() && holder->messenger) {
        return what + " is held by the messenger service of the user " + UserName(holder->uid) +
               " on this computer: only one user's service can receive messages here.";
    }
    if (holder && holder->uid != geteuid()) {
        return what + " is in use by a program of the user " + UserName(holder->uid) +
               " on this computer (an IP Messenger client?).";
    }
    return what +
           " is in use by another program on this computer (an IP Messenger client?). Close it "
           "and try again.";
}

std::string FirewallHint() {
    return "for example, on Debian or Ubuntu: sudo ufw allow 2425/udp";
}

}  // namespace system

std::optional<std::uint32_t> LookUpHost(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    auto address = AddressOf(found->ai_addr);
    freeaddrinfo(found);
    return address;
}

}  // namespace zv::ipmsg
