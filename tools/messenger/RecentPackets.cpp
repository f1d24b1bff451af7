/*
 * Remembers packets by a byte key built from each PacketId, mapped to the time each was taken. A
 * deque holds pointers to the same keys, oldest first. Add drops whatever has passed kWindow, then
 * evicts the oldest until both the count and byte bounds hold. Contains never evicts, so it checks
 * the window itself.
 */
#include "tools/messenger/RecentPackets.h"

namespace zv::messenger {

namespace {

// Big-endian, fixed width: port 0x1F90 with 2 bytes gives 0x1F then 0x90.
void PutNumber(std::string& key, std::uint32_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        key += static_cast<char>((value >> shift) & 0xff);
}

// The fields one after another; the names' lengths go first, so no two ids share a key.
std::string Key(const PacketId& id) {
    std::string key;
    // 18 is the fixed part: 4 + 2 + 4 + 4 + 4 bytes.
    key.reserve(18 + id.user.size() + id.host.size());
    PutNumber(key, id.address, 4);
    PutNumber(key, id.port, 2);
    PutNumber(key, id.packetNo, 4);
    PutNumber(key, static_cast<std::uint32_t>(id.user.size()), 4);
    PutNumber(key, static_cast<std::uint32_t>(id.host.size()), 4);
    return key + id.user + id.host;
}

}  // namespace

bool RecentPackets::Contains(const PacketId& id, Clock::time_point now) const {
    const auto found = taken_.find(Key(id));
    // An expired entry may still be in the map, since only Add forgets.
    return found != taken_.end() && now - found->second < kWindow;
}

void RecentPackets::Add(const PacketId& id, Clock::time_point now) {
    Forget(now);
    const auto [taken, added] = taken_.try_emplace(Key(id), now);
    // A repeat keeps its first time, so the window is never extended by resends.
    if (!added) return;
    order_.push_back({&taken->first, now});
    bytes_ += taken->first.size();
    while (order_.size() > capacity_ || bytes_ > capacityBytes_) ForgetOldest();
}

void RecentPackets::Forget(Clock::time_point now) {
    while (!order_.empty() && now - order_.front().when >= kWindow) ForgetOldest();
}

// The key is read through the pointer before erase, which frees the string it points to.
void RecentPackets::ForgetOldest() {
    bytes_ -= order_.front().key->size();
    taken_.erase(*order_.front().key);
    order_.pop_front();
}

}  // namespace zv::messenger
