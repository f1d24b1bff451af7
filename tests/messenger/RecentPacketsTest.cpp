/*
 * Checks that RecentPackets remembers a sender's packet for ten minutes on the test's own clock,
 * matching every field of a PacketId, and that its size stays bounded both by count and by bytes.
 * Each case builds a fresh RecentPackets and plays a list of steps: each step is either an Add at
 * a given time or a Contains at a given time whose answer is checked. Times are offsets from the
 * clock's zero point, so no test waits.
 */
#include "tools/messenger/RecentPackets.h"

#include <gtest/gtest.h>

namespace zv::messenger {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// Lets cases write times as plain durations such as minutes(10) after the clock's epoch.
Clock::time_point At(Clock::duration since) {
    return Clock::time_point() + since;
}

// Port, user and host are fixed here, so only the address and the number differ between ids built
// this way.
PacketId Id(std::uint32_t address, std::uint32_t packetNo) {
    return {address, 2425, "user", "host", packetNo};
}

struct Step {
    bool add;  // else ask
    std::uint32_t address;
    std::uint32_t packetNo;
    Clock::duration at;
    bool seen;  // what asking answers
};

// As the cases show, a packet added at 0 is still known at 9:59 and gone at exactly 10:00. Adding
// it again at 5:00 keeps the first time. Adding it again at 11:00, after it expired, starts a new
// ten minutes: it is known at 20:00 and gone at 21:00.
TEST(RecentPackets, KnowsAPacketFromTheSameAddressForTenMinutes) {
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"new packet", {{false, 1, 100, {}, false}}},
        {"resent at once and later",
         {{true, 1, 100, {}, false},
          {false, 1, 100, seconds(1), true},
          {false, 1, 100, minutes(10) - seconds(1), true},
          {false, 1, 100, minutes(10), false}}},
        {"same number from another address",
         {{true, 1, 100, {}, false}, {false, 2, 100, seconds(1), false}}},
        {"another number from the same address",
         {{true, 1, 100, {}, false}, {false, 1, 101, seconds(1), false}}},
        {"numbers are not compared, only matched",
         {{true, 1, 100, {}, false}, {false, 1, 99, seconds(1), false}}},
        {"adding again keeps the first time",
         {{true, 1, 100, {}, false},
          {true, 1, 100, minutes(5), false},
          {false, 1, 100, minutes(10), false}}},
        {"taken again after its time",
         {{true, 1, 100, {}, false},
          {true, 1, 100, minutes(11), false},
          {false, 1, 100, minutes(20), true},
          {false, 1, 100, minutes(21), false}}},
        {"an old packet is forgotten as others arrive",
         {{true, 1, 100, {}, false},
          {true, 1, 101, minutes(10), false},
          {false, 1, 100, minutes(10), false},
          {false, 1, 101, minutes(10), true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh set for each case, so no step of one case affects another.
        RecentPackets recent;
        for (const Step& s : c.steps) {
            if (s.add) {
                recent.Add(Id(s.address, s.packetNo), At(s.at));
            } else {
                EXPECT_EQ(recent.Contains(Id(s.address, s.packetNo), At(s.at)), s.seen)
                    << s.address << ':' << s.packetNo;
            }
        }
    }
}

// Everything that tells a sender apart counts, not the number alone: two users of one
// computer send the same clock-made number from the same address.
TEST(RecentPackets, APacketIsKnownOnlyFromTheSameSender) {
    // "ivanovab" with "uh-pc" runs together into the same characters as "ivanova" with "buh-pc",
    // so that case fails unless user and host are compared as separate fields.
    const PacketId taken{7, 2425, "ivanova", "buh-pc", 100};
    const struct {
        const char* name;
        PacketId asked;
        bool seen;
    } cases[] = {
        {"the same", taken, true},
        {"another port", {7, 40000, "ivanova", "buh-pc", 100}, false},
        {"another user", {7, 2425, "petrov", "buh-pc", 100}, false},
        {"another host name", {7, 2425, "ivanova", "buh-pc2", 100}, false},
        {"names that run together alike", {7, 2425, "ivanovab", "uh-pc", 100}, false},
    };
    RecentPackets recent;
    recent.Add(taken, At({}));
    for (const auto& c : cases)
        EXPECT_EQ(recent.Contains(c.asked, At(seconds(1))), c.seen) << c.name;
}

TEST(RecentPackets, ForgetsTheOldestBeyondItsCapacity) {
    RecentPackets recent(3);
    // Four adds into three places: the entry added at 1 s is the oldest and is the one dropped.
    for (std::uint32_t n = 1; n <= 4; ++n) recent.Add(Id(7, n), At(seconds(n)));
    EXPECT_FALSE(recent.Contains(Id(7, 1), At(seconds(5))));
    for (std::uint32_t n = 2; n <= 4; ++n) EXPECT_TRUE(recent.Contains(Id(7, n), At(seconds(5))));
}

// Long names fill the bytes it remembers before the count does.
TEST(RecentPackets, StaysBoundedUnderAFloodOfLongNames) {
    RecentPackets recent;
    // Each id carries 2 × 8000 bytes of names, so kCapacityBytes binds long before kCapacity does.
    const std::string name(8000, 'n');
    for (std::uint32_t n = 0; n < 20000; ++n)
        recent.Add({n % 3, 2425, name, name, n}, At(std::chrono::milliseconds(n)));
    // Counts only the two names of each entry against kCapacityBytes.
    EXPECT_LE(recent.Size() * 2 * name.size(), RecentPackets::kCapacityBytes);
    // The byte bound must still leave more than 200 entries in the set.
    EXPECT_GT(recent.Size(), 200u);
    // The last id, added at 19.999 s, is asked at 20 s, well within ten minutes. The first id,
    // added at 0, is within ten minutes too, so only the byte bound can have dropped it.
    EXPECT_TRUE(recent.Contains({19999 % 3, 2425, name, name, 19999}, At(seconds(20))));
    EXPECT_FALSE(recent.Contains({0, 2425, name, name, 0}, At(seconds(20))));
}

TEST(RecentPackets, StaysBoundedUnderAFlood) {
    RecentPackets recent;
    for (std::uint32_t n = 0; n < 200000; ++n)
        recent.Add(Id(n % 3, n), At(std::chrono::milliseconds(n)));
    // 200000 adds 1 ms apart span 200 s, so none age out; only kCapacity can keep the size down.
    EXPECT_LE(recent.Size(), RecentPackets::kCapacity);
    EXPECT_TRUE(recent.Contains(Id(199999 % 3, 199999), At(seconds(200))));
}

}  // namespace
}  // namespace zv::messenger
