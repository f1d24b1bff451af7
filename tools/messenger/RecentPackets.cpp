#include "tools/messenger/RecentPackets.h"

namespace zv::messenger {

namespace {

std::uint64_t Key(std::uint32_t address, std::uint32_t packetNo) {
    return std::uint64_t{address} << 32 | packetNo;
}

}  // namespace

bool RecentPackets::Contains(std::uint32_t address, std::uint32_t packetNo,
                             Clock::time_point now) const {
    const auto found = taken_.find(Key(address, packetNo));
    return found != taken_.end() && now - found->second < kWindow;
}

void RecentPackets::Add(std::uint32_t address, std::uint32_t packetNo, Clock::time_point now) {
    Forget(now);
    const std::uint64_t key = Key(address, packetNo);
    if (!taken_.try_emplace(key, now).second) return;
    order_.push_back({key, now});
    if (order_.size() > capacity_) {
        taken_.erase(order_.front().key);
        order_.pop_front();
    }
}

void RecentPackets::Forget(Clock::time_point now) {
    while (!order_.empty() && now - order_.front().when >= kWindow) {
        taken_.erase(order_.front().key);
        order_.pop_front();
    }
}

}  // namespace zv::messenger
