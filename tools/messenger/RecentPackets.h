#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>

// The messages taken lately, so that one sent again because its acknowledgement was lost
// is acknowledged again but neither shown nor logged twice.
namespace zv::messenger {

using Clock = std::chrono::steady_clock;

class RecentPackets {
public:
    // A sender retries for seconds; ten minutes leave room for slow and repeated sends.
    static constexpr Clock::duration kWindow = std::chrono::minutes(10);
    static constexpr std::size_t kCapacity = 20000;

    // Holds at most `capacity` packets; beyond that the oldest is forgotten early.
    explicit RecentPackets(std::size_t capacity = kCapacity) : capacity_(capacity) {}

    // Whether the packet numbered `packetNo` from `address` was added less than kWindow
    // before `now`.
    bool Contains(std::uint32_t address, std::uint32_t packetNo, Clock::time_point now) const;

    // Remembers the packet as taken at `now`, unless it is still remembered from before.
    void Add(std::uint32_t address, std::uint32_t packetNo, Clock::time_point now);

    std::size_t Size() const { return taken_.size(); }

private:
    struct Taken {
        std::uint64_t key;
        Clock::time_point when;
    };

    void Forget(Clock::time_point now);

    std::size_t capacity_;
    // Oldest first, and the same packets by key.
    std::deque<Taken> order_;
    std::unordered_map<std::uint64_t, Clock::time_point> taken_;
};

}  // namespace zv::messenger
