#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

// The messages taken lately, so that one sent again because its acknowledgement was lost
// is acknowledged again but neither shown nor logged twice.
namespace zv::messenger {

using Clock = std::chrono::steady_clock;

// What tells one message from another: where it came from, who sent it, and its number.
// Many peers number packets by the clock, so two users of one computer, or two programs
// behind one address, may well send the same number within a second.
struct PacketId {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    std::string user;
    std::string host;
    std::uint32_t packetNo = 0;

    bool operator==(const PacketId&) const = default;
};

class RecentPackets {
public:
    // A sender retries for seconds; ten minutes leave room for slow and repeated sends.
    static constexpr Clock::duration kWindow = std::chrono::minutes(10);
    static constexpr std::size_t kCapacity = 20000;
    // Names come from the network and may be long: what is remembered is bounded in bytes too.
    static constexpr std::size_t kCapacityBytes = 4 << 20;

    // Holds at most `capacity` packets and `capacityBytes` of their names; beyond that the
    // oldest is forgotten early.
    explicit RecentPackets(std::size_t capacity = kCapacity,
                           std::size_t capacityBytes = kCapacityBytes)
        : capacity_(capacity), capacityBytes_(capacityBytes) {}

    // Whether the packet `id` was added less than kWindow before `now`.
    bool Contains(const PacketId& id, Clock::time_point now) const;

    // Remembers the packet as taken at `now`, unless it is still remembered from before.
    void Add(const PacketId& id, Clock::time_point now);

    std::size_t Size() const { return taken_.size(); }

private:
    struct Taken {
        const std::string* key;  // in taken_, whose nodes stay put
        Clock::time_point when;
    };

    void Forget(Clock::time_point now);
    void ForgetOldest();

    std::size_t capacity_;
    std::size_t capacityBytes_;
    std::size_t bytes_ = 0;
    // Oldest first, and the same packets by key.
    std::deque<Taken> order_;
    std::unordered_map<std::string, Clock::time_point> taken_;
};

}  // namespace zv::messenger
