#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What Port needs from the operating system, one implementation per system: a UDP socket
// on port 2425 and the addresses of this computer's interfaces. Addresses are IPv4 in host
// byte order.
namespace zv::ipmsg::system {

// A socket descriptor on POSIX, a SOCKET on Windows.
using Socket = std::intptr_t;

// A UDP socket bound to `port` of every address, shared with no other socket, allowed to
// broadcast, that never waits to read or to send. Throws PortTaken when another program
// holds the port, Error when it cannot be used otherwise.
Socket OpenPort(std::uint16_t port);
void Close(Socket socket);

// Sends `datagram` to `port` of `address`; the system's reason when that failed. A datagram
// the socket has no room for now (answers waiting for addresses that nobody holds fill it
// up) is dropped, as the network may drop any: that is no failure, and whoever waits for
// an answer sends again.
std::optional<std::string> SendTo(Socket socket, std::uint32_t address, std::uint16_t port,
                                  std::string_view datagram);

// Where a datagram came from and how much of it the buffer holds.
struct Datagram {
    std::size_t size = 0;
    std::uint32_t from = 0;
    std::uint16_t port = 0;
};

enum class Read {
    kDatagram,  // one was read
    kNothing,   // none is waiting
    kFailed,    // the system reported an error instead, such as one for an earlier send
};

// Reads the next datagram waiting on `socket` into `buffer` without waiting; one longer than
// the buffer is cut or fails, as the system does it.
Read ReceiveFrom(Socket socket, std::span<char> buffer, Datagram& datagram);

// Waits until a datagram is waiting on `socket` or `most` has passed. Throws Error when the
// system cannot wait.
void WaitForDatagram(Socket socket, std::chrono::milliseconds most);

// An IPv4 address of an interface that is up, with its network's mask and, when the
// interface reaches a network by broadcast, that network's broadcast address.
struct Interface {
    std::uint32_t address = 0;
    std::uint32_t mask = 0xffffffff;
    std::optional<std::uint32_t> broadcast;
};

// The interfaces as they are now; nothing when the system cannot tell.
std::optional<std::vector<Interface>> Interfaces();

// What the user is told when `port` is taken: who holds it, as far as this computer tells.
std::string TakenText(std::uint16_t port);

// How a user lets UDP 2425 through this system's firewall, in a few words.
std::string FirewallHint();

}  // namespace zv::ipmsg::system
