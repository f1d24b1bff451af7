#include "tools/messenger/Shares.h"

#include <algorithm>

namespace zv::messenger {

bool SenderShares::Take(std::uint32_t sender, std::size_t bytes, Clock::time_point now) {
    auto found = budgets_.find(sender);
    if (found == budgets_.end()) {
        if (budgets_.size() >= limits_.senders) {
            budgets_.erase(lately_.back());
            lately_.pop_back();
        }
        lately_.push_front(sender);
        found =
            budgets_.emplace(sender, Budget{limits_.messages, limits_.bytes, now, lately_.begin()})
                .first;
    } else {
        lately_.splice(lately_.begin(), lately_, found->second.lately);
    }
    Budget& budget = found->second;
    const double refill = std::chrono::duration<double>(now - budget.when) /
                          std::chrono::duration<double>(limits_.period);
    budget.messages = std::min(limits_.messages, budget.messages + refill * limits_.messages);
    budget.bytes = std::min(limits_.bytes, budget.bytes + refill * limits_.bytes);
    budget.when = now;
    const auto size = static_cast<double>(bytes);
    if (budget.messages < 1 || budget.bytes < size) return false;
    budget.messages -= 1;
    budget.bytes -= size;
    return true;
}

}  // namespace zv::messenger
