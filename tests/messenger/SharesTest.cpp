#include "tools/messenger/Shares.h"

#include <gtest/gtest.h>

namespace zv::messenger {
namespace {

using namespace std::chrono_literals;

const Clock::time_point kStart = Clock::time_point(1h);

// How many of `count` messages of `bytes` from `sender`, all at `now`, fit.
int Taken(SenderShares& shares, std::uint32_t sender, int count, std::size_t bytes,
          Clock::time_point now) {
    int taken = 0;
    for (int i = 0; i < count; ++i) taken += shares.Take(sender, bytes, now) ? 1 : 0;
    return taken;
}

TEST(SenderShares, EachSenderHasABudgetThatRefillsOverThePeriod) {
    const ShareLimits limits{10, 1000, 1min, 100};
    const struct {
        const char* name;
        std::size_t bytes;
        Clock::duration later;  // since the budget was spent
        int first;              // of 20 at once
        int then;               // of 20 later
    } cases[] = {
        {"messages run out first", 10, 30s, 10, 5},
        {"bytes run out first", 250, 30s, 4, 2},
        {"a whole period refills it all", 10, 1min, 10, 10},
        {"longer refills no more", 10, 1h, 10, 10},
        {"a message larger than the budget never fits", 1001, 1h, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SenderShares shares(limits);
        EXPECT_EQ(Taken(shares, 1, 20, c.bytes, kStart), c.first);
        EXPECT_EQ(Taken(shares, 2, 20, c.bytes, kStart), c.first) << "another sender's own";
        EXPECT_EQ(Taken(shares, 1, 20, c.bytes, kStart + c.later), c.then);
    }
}

// What a message was charged past its cost comes back, to the sender and to the total, but
// never more than a full budget.
TEST(SenderShares, ARefundGivesBackBytesUpToAFullBudget) {
    SenderShares shares({10, 1000, 1min, 100}, {100, 1000, 1min, 0, 0});
    ASSERT_TRUE(shares.Take(1, 900, kStart));
    EXPECT_FALSE(shares.Take(2, 500, kStart)) << "the total is spent";
    shares.Refund(1, 600);
    EXPECT_TRUE(shares.Take(2, 500, kStart)) << "the total got it back";
    EXPECT_FALSE(shares.Take(1, 300, kStart));
    EXPECT_TRUE(shares.Take(1, 200, kStart));
    shares.Refund(3, 500);
    EXPECT_FALSE(shares.Take(3, 100, kStart)) << "a sender never charged gives nothing back";
    shares.Refund(1, 10000);
    EXPECT_EQ(Taken(shares, 1, 10, 300, kStart), 3) << "no more than a full budget";
}

// Senders each within their share spend the total; its kept part goes only to senders
// known to hold their address, and it refills for everyone.
TEST(SenderShares, AllSendersTogetherHaveATotalWithAPartKeptForKnownSenders) {
    const ShareLimits each{10, 10000, 1min, 1000};
    const TotalLimits total{20, 2000, 1min, 0.25, 2};
    const struct {
        const char* name;
        std::size_t bytes;
        int flood;  // of 100 messages, each from a sender of its own
        int known;  // then of 20 from a known sender
        int later;  // of 100 more from the flood, half a period later
    } cases[] = {
        {"messages run out first", 10, 15, 5, 5},
        {"bytes run out first", 200, 7, 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SenderShares shares(each, total);
        shares.Known(7);
        int flooded = 0;
        for (std::uint32_t sender = 1000; sender < 1100; ++sender)
            flooded += shares.Take(sender, c.bytes, kStart) ? 1 : 0;
        EXPECT_EQ(flooded, c.flood);
        EXPECT_FALSE(shares.Take(8, c.bytes, kStart)) << "not known";
        EXPECT_EQ(Taken(shares, 7, 20, c.bytes, kStart), c.known);
        int later = 0;
        for (std::uint32_t sender = 2000; sender < 2100; ++sender)
            later += shares.Take(sender, c.bytes, kStart + 30s) ? 1 : 0;
        EXPECT_EQ(later, c.later);
    }
}

TEST(SenderShares, RemembersSoManyKnownSendersAndForgetsTheLeastLately) {
    SenderShares shares({10, 10000, 1min, 1000}, {4, 10000, 1min, 0.5, 2});
    for (const std::uint32_t sender : {1u, 2u, 3u, 1u}) shares.Known(sender);  // 2 is forgotten
    EXPECT_TRUE(shares.Take(9, 1, kStart));
    EXPECT_TRUE(shares.Take(9, 1, kStart));
    EXPECT_FALSE(shares.Take(2, 1, kStart));
    EXPECT_TRUE(shares.Take(3, 1, kStart));
    EXPECT_TRUE(shares.Take(1, 1, kStart));
    EXPECT_FALSE(shares.Take(1, 1, kStart));
}

// Past its memory the share forgets the sender heard from least lately, which starts
// afresh: a flood from many addresses costs bounded memory.
TEST(SenderShares, RemembersSoManySendersAndForgetsTheLeastLately) {
    SenderShares shares({1, 1000, 1min, 3});
    for (std::uint32_t sender = 1; sender <= 3; ++sender)
        EXPECT_TRUE(shares.Take(sender, 1, kStart));
    EXPECT_FALSE(shares.Take(1, 1, kStart));  // 1 is now heard from most lately
    EXPECT_TRUE(shares.Take(4, 1, kStart));   // 2 is forgotten
    EXPECT_EQ(shares.Senders(), 3u);
    EXPECT_FALSE(shares.Take(3, 1, kStart));
    EXPECT_TRUE(shares.Take(2, 1, kStart)) << "forgotten, it starts afresh, and 1 goes";
    EXPECT_FALSE(shares.Take(3, 1, kStart));
    EXPECT_TRUE(shares.Take(1, 1, kStart));
}

}  // namespace
}  // namespace zv::messenger
