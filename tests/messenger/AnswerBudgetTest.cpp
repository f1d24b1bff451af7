#include "tools/messenger/AnswerBudget.h"

#include <gtest/gtest.h>

namespace zv::messenger {
namespace {

using namespace std::chrono_literals;

const Clock::time_point kStart = Clock::time_point(1h);

// How many of `each` answers to each of the addresses from `first` to `last`, all at `now`,
// fit.
int Taken(AnswerBudget& budget, std::uint32_t first, std::uint32_t last, int each,
          Clock::time_point now) {
    int taken = 0;
    for (std::uint32_t address = first; address <= last; ++address)
        for (int i = 0; i < each; ++i) taken += budget.Take(address, now) ? 1 : 0;
    return taken;
}

TEST(AnswerBudget, EachAddressAndAllTogetherHaveABudgetThatRefills) {
    const AnswerLimits limits{3, 1, 5, 2, 100};
    const struct {
        const char* name;
        std::uint32_t addresses;
        int each;
        Clock::duration later;  // since the budgets were spent
        int first;
        int then;
    } cases[] = {
        {"one address spends its own", 1, 10, 1s, 3, 1},
        {"it refills no more than whole", 1, 10, 1h, 3, 3},
        {"many addresses spend the one of all", 10, 1, 1s, 5, 2},
        {"which refills whole too", 10, 1, 1h, 5, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerBudget budget(limits);
        EXPECT_EQ(Taken(budget, 1, c.addresses, c.each, kStart), c.first);
        EXPECT_EQ(Taken(budget, 1, c.addresses, c.each, kStart + c.later), c.then);
    }
}

// An address whose budget is whole again is forgotten to make room: it starts afresh,
// which is the same. Past its memory, a new address waits until one is whole.
TEST(AnswerBudget, RemembersSoManyAddressesAndForgetsThoseWholeAgain) {
    AnswerBudget budget({1, 1, 100, 100, 3});
    EXPECT_EQ(Taken(budget, 1, 3, 1, kStart), 3);
    EXPECT_FALSE(budget.Take(4, kStart));
    EXPECT_EQ(budget.Addresses(), 3u);
    EXPECT_TRUE(budget.Take(4, kStart + 1s));
    EXPECT_EQ(budget.Addresses(), 1u);
    EXPECT_FALSE(budget.Take(4, kStart + 1s));
}

}  // namespace
}  // namespace zv::messenger
