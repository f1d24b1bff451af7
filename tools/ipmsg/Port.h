#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/ipmsg/Ipmsg.h"

// UDP port 2425 of this computer, held for the whole run: peers answer to it.
namespace zv::ipmsg {

// A well-formed packet and the IPv4 address (host byte order) it came from.
struct Incoming {
    Packet packet;
    std::uint32_t from = 0;
};

class Port {
public:
    // Binds the port, never shared with another program. Throws Error when it is taken.
    Port();
    ~Port();
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    // The socket, for an event loop to watch for datagrams.
    int Descriptor() const { return fd_; }

    // Sends to 255.255.255.255 and to the broadcast address of every interface that is
    // up now. Throws Error when no address could be reached.
    void Broadcast(const std::string& datagram);

    // Sends to `address` (IPv4, host byte order). Throws Error on failure.
    void SendTo(std::uint32_t address, const std::string& datagram);

    // The next well-formed packet from another computer, or from another program here,
    // without waiting; nothing when none is waiting. Skips our own broadcasts and malformed
    // datagrams, but only so many in one call, so that a flood of them cannot hold up the
    // caller: nothing may then be returned while more wait.
    std::optional<Incoming> ReceiveOne();

    // Hands every well-formed packet from another computer, or from another program here,
    // to `handle` until `deadline` or until `handle` returns true; returns whether it did.
    // `from` is the sender's IPv4 address in host byte order.
    using Handler = std::function<bool(const Packet& packet, std::uint32_t from)>;
    bool ReceiveUntil(Clock::time_point deadline, const Handler& handle);

private:
    void ReadInterfaces();

    int fd_ = -1;
    std::vector<std::uint32_t> broadcasts_;
    std::vector<std::uint32_t> own_;
};

}  // namespace zv::ipmsg
