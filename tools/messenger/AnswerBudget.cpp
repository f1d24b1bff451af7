/*
 * Keeps token buckets of answers, one shared by all addresses and one per address, each refilled
 * in proportion to elapsed time up to its cap. Take refills the shared bucket, then the address's,
 * and spends one from each only when both hold at least one. When the address map is full,
 * addresses refilled to their cap are dropped, and if none go, the answer is refused.
 */
#include "tools/messenger/AnswerBudget.h"

#include <algorithm>

namespace zv::messenger {

double AnswerBudget::Refilled(const Left& left, double most, double perSecond,
                              Clock::time_point now) {
    if (now <= left.when) return left.answers;
    const double seconds = std::chrono::duration<double>(now - left.when).count();
    // With 2.5 left, 4 per second and 0.5 s gone, 4.5 results, capped at `most`.
    return std::min(most, left.answers + seconds * perSecond);
}

void AnswerBudget::Refill(Left& left, double most, double perSecond, Clock::time_point now) {
    left.answers = Refilled(left, most, perSecond, now);
    left.when = std::max(left.when, now);
}

// An address whose budget is whole again is as one never answered.
void AnswerBudget::ForgetWhole(Clock::time_point now) {
    std::erase_if(each_, [&](const auto& entry) {
        return Refilled(entry.second, limits_.each, limits_.eachPerSecond, now) >= limits_.each;
    });
}

bool AnswerBudget::Take(std::uint32_t address, Clock::time_point now) {
    Refill(all_, limits_.all, limits_.allPerSecond, now);
    if (all_.answers < 1) return false;
    auto found = each_.find(address);
    if (found == each_.end()) {
        if (each_.size() >= limits_.addresses) ForgetWhole(now);
        if (each_.size() >= limits_.addresses) return false;
        found = each_.emplace(address, Left{limits_.each, now}).first;
    }
    Left& each = found->second;
    Refill(each, limits_.each, limits_.eachPerSecond, now);
    if (each.answers < 1) return false;
    each.answers -= 1;
    all_.answers -= 1;
    return true;
}

}  // namespace zv::messenger
