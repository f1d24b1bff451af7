#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <unordered_map>

// What each sender may store in the received log, so that a flood from one host cannot push
// out what others sent: a budget of messages and bytes per sender (by address) that
// refills steadily over a period, as a full budget a period; and, as addresses can be
// forged by the thousand, a budget over all senders together. The same budgets, with no
// bytes to count, bound the answers that the service sends unasked for (Service, Inbox).
namespace zv::messenger {

using Clock = std::chrono::steady_clock;

struct ShareLimits {
    double messages = 60;
    double bytes = 64 * 1024;
    Clock::duration period = std::chrono::minutes(1);
    // Senders remembered; past that the one heard from least lately is forgotten.
    std::size_t senders = 20000;
};

// The budget over all senders. A part of it is kept for senders known to hold their address:
// a flood from forged addresses spends the rest and leaves them that part.
struct TotalLimits {
    double messages = 1200;
    double bytes = 256 * 1024;
    Clock::duration period = std::chrono::minutes(1);
    double kept = 0.25;
    // Known senders remembered; past that the one known least lately is forgotten.
    std::size_t known = 256;
};

class SenderShares {
public:
    explicit SenderShares(ShareLimits limits = {}) : limits_(limits) {}
    SenderShares(ShareLimits limits, TotalLimits total)
        : limits_(limits), total_(Total{total, {total.messages, total.bytes}, {}}) {}

    // Whether a message of `bytes` from `sender` fits in its budget at `now`, and in the
    // total budget when there is one; when it does, it is taken from both.
    bool Take(std::uint32_t sender, std::size_t bytes, Clock::time_point now);

    // Gives back `bytes` of what `sender` was charged, to its budget and to the total, as
    // neither holds more than it would refilled: for a message charged at most what it could
    // cost before it was known what it does.
    void Refund(std::uint32_t sender, std::size_t bytes);

    // `sender` is known to hold its address (it answered what was sent there): it may spend
    // the part of the total budget kept for such senders.
    void Known(std::uint32_t sender);

    std::size_t Senders() const { return budgets_.size(); }

private:
    struct Budget {
        double messages = 0;
        double bytes = 0;
        Clock::time_point when{};
    };
    struct Share {
        Budget budget;
        std::list<std::uint32_t>::iterator lately;
    };
    struct Total {
        TotalLimits limits;
        Budget budget;                   // full at first
        std::list<std::uint32_t> known;  // the one known most lately first
    };

    static void Refill(Budget& budget, double messages, double bytes, Clock::duration period,
                       Clock::time_point now);
    Share& ShareOf(std::uint32_t sender, Clock::time_point now);
    bool FitsInTotal(std::uint32_t sender, std::size_t bytes, Clock::time_point now);

    ShareLimits limits_;
    std::unordered_map<std::uint32_t, Share> budgets_;
    // Senders, the one heard from most lately first.
    std::list<std::uint32_t> lately_;
    std::optional<Total> total_;
};

}  // namespace zv::messenger
