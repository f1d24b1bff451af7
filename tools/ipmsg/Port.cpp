/*
 * Wraps the UDP socket on kPort. ReadInterfaces refreshes our own addresses, the broadcast
 * addresses and the network addresses, and OtherNetworks adds those of directed destinations.
 * Broadcast and SendTo remember each broadcast datagram so ReceiveOne can discard its echo.
 * ReceiveOne also drops datagrams whose sender address no single host uses. ReceiveUntil polls
 * ReceiveOne and waits on the socket until the handler is done or the deadline passes.
 */
#include "tools/ipmsg/Port.h"

#include <algorithm>
#include <array>

#include "tools/ipmsg/Sending.h"
#include "tools/ipmsg/Socket.h"

namespace zv::ipmsg {

namespace {

// Enough for a broadcast to come back by each interface it left by.
constexpr std::size_t kEchoesKept = 16;
constexpr std::uint32_t kEveryone = 0xffffffff;

void AddOnce(std::vector<std::uint32_t>& list, std::uint32_t address) {
    if (std::ranges::find(list, address) == list.end()) list.push_back(address);
}

bool Listed(const std::vector<std::uint32_t>& list, std::uint32_t address) {
    return std::ranges::find(list, address) != list.end();
}

}  // namespace

Port::Port() : socket_(system::OpenPort(kPort)), broadcasts_{kEveryone} {
    ReadInterfaces();
}

Port::~Port() {
    system::Close(socket_);
}

// Addresses come and go while a service runs (a network joined after login), so they are
// read again before each broadcast: our own echo is then always recognised.
void Port::ReadInterfaces() {
    const auto interfaces = system::Interfaces();
    // When the interfaces cannot be read, the previous lists stay rather than being emptied.
    if (!interfaces) return;
    own_.clear();
    networks_.clear();
    // The limited broadcast address is always first, whatever the interfaces are.
    broadcasts_.assign(1, kEveryone);
    for (const auto& i : *interfaces) {
        AddOnce(own_, i.address);
        if (!i.broadcast) continue;
        AddOnce(broadcasts_, *i.broadcast);
        // Networks of one or two addresses have no address to spare for the network.
        if (i.mask < 0xfffffffe) AddOnce(networks_, i.address & i.mask);
    }
}

void Port::Remember(const std::string& datagram) {
    broadcasted_.push_back(datagram);
    // Only the latest kEchoesKept datagrams are matched against echoes; older ones are forgotten.
    if (broadcasted_.size() > kEchoesKept) broadcasted_.pop_front();
}

void Port::Broadcast(const std::string& datagram) {
    ReadInterfaces();
    Remember(datagram);
    std::optional<std::string> failure;
    bool reached = false;
    for (auto address : broadcasts_) {
        auto failed = system::SendTo(socket_, address, kPort, datagram);
        // Success on any one address is enough. Only when all fail is the last error reported.
        reached |= !failed;
        if (failed) failure = failed;
    }
    if (!reached) throw Error("Cannot broadcast to the local network: " + failure.value_or(""));
}

void Port::SendTo(std::uint32_t address, const std::string& datagram) {
    // Going through Broadcast re-reads the interfaces and sends on every broadcast address.
    if (address == kEveryone) return Broadcast(datagram);
    // A directed broadcast comes back to us as well, so it too is remembered.
    if (IsBroadcast(address)) Remember(datagram);
    if (auto failure = system::SendTo(socket_, address, kPort, datagram)) {
        throw Error("Cannot send: " + *failure);
    }
}

bool Port::IsOwn(std::uint32_t address) const {
    return (address >> 24) == 127 || Listed(own_, address);
}

bool Port::IsBroadcast(std::uint32_t address) const {
    return Listed(broadcasts_, address) ||
           std::ranges::find(others_, address, &Network::broadcast) != others_.end();
}

void Port::OtherNetworks(const std::vector<Destination>& destinations) {
    others_.clear();
    for (const Destination& destination : destinations) {
        if (const auto network = NetworkOf(destination)) others_.push_back(*network);
    }
}

std::vector<std::uint32_t> Port::Addresses() {
    ReadInterfaces();
    std::vector<std::uint32_t> addresses;
    for (const std::uint32_t address : own_)
        if ((address >> 24) != 127) addresses.push_back(address);
    return addresses;
}

// No host sends from these: a datagram that says it does was forged, and an answer to it
// would go to many hosts or none.
bool Port::NoHostsAddress(std::uint32_t address) const {
    return NoHostHas(address) || IsBroadcast(address) || Listed(networks_, address) ||
           std::ranges::find(others_, address, &Network::address) != others_.end();
}

bool Port::OwnBroadcast(std::uint32_t from, std::uint16_t port, std::string_view datagram) const {
    // An echo must come from our port and an own address, and match one of the remembered
    // broadcasts byte for byte.
    return port == kPort && IsOwn(from) &&
           std::ranges::find(broadcasted_, datagram) != broadcasted_.end();
}

std::optional<Incoming> Port::ReceiveOne() {
    // Bounds one call at 64 datagrams read, so a flood of rejected ones still returns control to
    // ReceiveUntil's deadline check.
    constexpr int kMostSkipped = 64;
    // One byte more than kMaxDatagram, so a datagram of kMaxDatagram bytes fits whole.
    std::array<char, kMaxDatagram + 1> buffer;
    for (int skipped = 0; skipped < kMostSkipped; ++skipped) {
        system::Datagram got;
        const auto read = system::ReceiveFrom(socket_, buffer, got);
        if (read == system::Read::kNothing) return std::nullopt;
        // A failed read counts toward the limit and reading goes on.
        if (read == system::Read::kFailed) continue;
        const std::string_view datagram(buffer.data(), got.size);
        if (NoHostsAddress(got.from) || OwnBroadcast(got.from, got.port, datagram)) continue;
        if (auto packet = Decode(datagram)) return Incoming{std::move(*packet), got.from, got.port};
    }
    return std::nullopt;
}

bool Port::ReceiveUntil(Clock::time_point deadline, const Handler& handle) {
    for (;;) {
        // Rounding up makes a wait of under a millisecond wait 1 ms rather than 0, which would
        // spin. Zero or less means the deadline passed, giving false.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        if (auto incoming = ReceiveOne()) {
            // A handler returning true ends the wait early; false keeps reading.
            if (handle(*incoming)) return true;
            continue;
        }
        // Waits at most the time left, then the loop rechecks the deadline.
        system::WaitForDatagram(socket_, left);
    }
}

}  // namespace zv::ipmsg
