#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/ipmsg/Destinations.h"
#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/Ipmsg.h"

// UDP port 2425 of this computer, held for the whole run: peers answer to it.
namespace zv::ipmsg {

// A well-formed packet and where it came from: the IPv4 address (host byte order) and the
// UDP port.
struct Incoming {
    Packet packet;
    std::uint32_t from = 0;
    std::uint16_t port = 0;
};

// The port is held by someone else; what() says by whom, as far as this computer tells.
class PortTaken : public Error {
public:
    using Error::Error;
};

class Port {
public:
    // Binds the port, never shared with another program. Throws PortTaken when it is
    // taken, Error when it cannot be used otherwise.
    Port();
    ~Port();
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    // The socket, for an event loop to watch for datagrams: a descriptor on POSIX, a SOCKET
    // on Windows.
    std::intptr_t Descriptor() const { return socket_; }

    // Sends to 255.255.255.255 and to the broadcast address of every interface that is
    // up now. Throws Error when no address could be reached.
    void Broadcast(const std::string& datagram);

    // Sends to `address` (IPv4, host byte order), which may be a broadcast address;
    // 255.255.255.255 goes where Broadcast sends, since the system refuses it where there is
    // no default route. Throws Error on failure.
    void SendTo(std::uint32_t address, const std::string& datagram);

    // Whether `address` is this computer's: an address of one of its interfaces, or a
    // loopback address.
    bool IsOwn(std::uint32_t address) const;

    // Whether `address` reaches every host of a network: 255.255.255.255, the broadcast
    // address of one of this computer's interfaces, or that of another network that the
    // extra destinations name.
    bool IsBroadcast(std::uint32_t address) const;

    // The extra destinations: the broadcast and network addresses of the networks among
    // them count as the local ones do, here and in what ReceiveOne skips.
    void OtherNetworks(const std::vector<Destination>& destinations);

    // This computer's addresses as they are now, loopback aside.
    std::vector<std::uint32_t> Addresses();

    // Where Broadcast sends: 255.255.255.255 and the broadcast address of each network.
    const std::vector<std::uint32_t>& Broadcasts() const { return broadcasts_; }

    // The next well-formed packet from another computer, or from another program here,
    // without waiting; nothing when none is waiting. Skips what we sent to a broadcast
    // address coming back (a message to everyone is not one to ourselves), datagrams that
    // claim to come from an address no host can have (a broadcast, network or multicast
    // address) and malformed ones, but only so many in one call, so that a flood of them
    // cannot hold up the caller: nothing may then be returned while more wait.
    std::optional<Incoming> ReceiveOne();

    // Hands every packet ReceiveOne gives to `handle` until `deadline` or until `handle`
    // returns true; returns whether it did.
    using Handler = std::function<bool(const Incoming& incoming)>;
    bool ReceiveUntil(Clock::time_point deadline, const Handler& handle);

private:
    void ReadInterfaces();
    bool NoHostsAddress(std::uint32_t address) const;
    void Remember(const std::string& datagram);
    bool OwnBroadcast(std::uint32_t from, std::uint16_t port, std::string_view datagram) const;

    std::intptr_t socket_;
    std::vector<std::uint32_t> broadcasts_;
    std::vector<std::uint32_t> networks_;
    std::vector<std::uint32_t> own_;
    std::vector<Network> others_;
    // What we broadcast last, to tell our own broadcasts from messages we send ourselves.
    std::deque<std::string> broadcasted_;
};

// The IPv4 address (host byte order) the system's resolver gives for the host `name`
// (its hosts file, DNS); nothing when it knows none.
std::optional<std::uint32_t> LookUpHost(const std::string& name);

}  // namespace zv::ipmsg
