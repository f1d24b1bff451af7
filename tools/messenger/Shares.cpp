/*
 * Rate-limits senders with token buckets: each address has its own budget of messages and bytes,
 * kept only for the most recently seen addresses, and an optional shared total that each send also
 * draws from. Take refills both lazily from the time elapsed, then spends one message and the
 * bytes only when both budgets cover them. Known marks addresses the total treats more leniently,
 * and Refund gives bytes back.
 */
#include "tools/messenger/Shares.h"

#include <algorithm>

namespace zv::messenger {

// `budget` refilled at the rate of a full budget (`messages`, `bytes`) a `period`, up to it.
void SenderShares::Refill(Budget& budget, double messages, double bytes, Clock::duration period,
                          Clock::time_point now) {
    // The fraction of a period elapsed: with a 5 s period and 2.5 s passed, refill is 0.5, adding
    // half of each full budget.
    const double refill =
        std::chrono::duration<double>(now - budget.when) / std::chrono::duration<double>(period);
    budget.messages = std::min(messages, budget.messages + refill * messages);
    budget.bytes = std::min(bytes, budget.bytes + refill * bytes);
    budget.when = now;
}

bool SenderShares::Take(std::uint32_t sender, std::size_t bytes, Clock::time_point now) {
    Budget& budget = ShareOf(sender, now).budget;
    Refill(budget, limits_.messages, limits_.bytes, limits_.period, now);
    const auto size = static_cast<double>(bytes);
    // A refusal spends nothing from either budget.
    if (budget.messages < 1 || budget.bytes < size) return false;
    if (total_ && !FitsInTotal(sender, bytes, now)) return false;
    budget.messages -= 1;
    budget.bytes -= size;
    if (total_) {
        total_->budget.messages -= 1;
        total_->budget.bytes -= size;
    }
    return true;
}

SenderShares::Share& SenderShares::ShareOf(std::uint32_t sender, Clock::time_point now) {
    auto found = budgets_.find(sender);
    if (found != budgets_.end()) {
        // Moves the sender to the front of the recency list, so the eviction below drops the one
        // unheard longest.
        lately_.splice(lately_.begin(), lately_, found->second.lately);
        return found->second;
    }
    if (budgets_.size() >= limits_.senders) {
        budgets_.erase(lately_.back());
        lately_.pop_back();
    }
    lately_.push_front(sender);
    // A new sender, or an evicted one returning, starts with a full budget.
    const Budget full{limits_.messages, limits_.bytes, now};
    return budgets_.emplace(sender, Share{full, lately_.begin()}).first->second;
}

// A sender not known to hold its address leaves the kept part of the total.
bool SenderShares::FitsInTotal(std::uint32_t sender, std::size_t bytes, Clock::time_point now) {
    const TotalLimits& limits = total_->limits;
    Budget& budget = total_->budget;
    Refill(budget, limits.messages, limits.bytes, limits.period, now);
    const bool known = std::ranges::find(total_->known, sender) != total_->known.end();
    // An unknown sender must leave the kept share untouched: with 30 messages and kept 0.5, it
    // needs at least 16 in the total.
    const double kept = known ? 0 : limits.kept;
    return budget.messages >= 1 + kept * limits.messages &&
           budget.bytes >= static_cast<double>(bytes) + kept * limits.bytes;
}

void SenderShares::Refund(std::uint32_t sender, std::size_t bytes) {
    const auto found = budgets_.find(sender);
    if (found == budgets_.end()) return;
    Budget& budget = found->second.budget;
    // Only bytes come back, and a sender already evicted gets nothing.
    budget.bytes = std::min(limits_.bytes, budget.bytes + static_cast<double>(bytes));
    if (total_)
        total_->budget.bytes =
            std::min(total_->limits.bytes, total_->budget.bytes + static_cast<double>(bytes));
}

void SenderShares::Known(std::uint32_t sender) {
    if (!total_) return;
    std::list<std::uint32_t>& known = total_->known;
    std::erase(known, sender);
    known.push_front(sender);
    // Drops the sender marked known longest ago once the limit is passed.
    if (known.size() > total_->limits.known) known.pop_back();
}

}  // namespace zv::messenger
