#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>

// What each sender may store in the received log, so that a flood from one host cannot push
// out what others sent: a budget of messages and bytes per sender (by address) that
// refills steadily over a period, as a full budget a period.
namespace zv::messenger {

using Clock = std::chrono::steady_clock;

struct ShareLimits {
    double messages = 60;
    double bytes = 64 * 1024;
    Clock::duration period = std::chrono::minutes(1);
    // Senders remembered; past that the one heard from least lately is forgotten.
    std::size_t senders = 20000;
};

class SenderShares {
public:
    explicit SenderShares(ShareLimits limits = {}) : limits_(limits) {}

    // Whether a message of `bytes` from `sender` fits in its budget at `now`; when it does,
    // it is taken from the budget.
    bool Take(std::uint32_t sender, std::size_t bytes, Clock::time_point now);

    std::size_t Senders() const { return budgets_.size(); }

private:
    struct Budget {
        double messages = 0;
        double bytes = 0;
        Clock::time_point when{};
        std::list<std::uint32_t>::iterator lately;
    };

    ShareLimits limits_;
    std::unordered_map<std::uint32_t, Budget> budgets_;
    // Senders, the one heard from most lately first.
    std::list<std::uint32_t> lately_;
};

}  // namespace zv::messenger
