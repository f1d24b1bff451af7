#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

// How many answers go out that no message stored here asked for (to announcements, to
// messages sent again): each may go to an address that nobody holds, and waits there in
// the system for seconds, so answers to a flood from forged addresses would fill the
// socket's buffer and crowd out the answers that matter. A budget of answers for each
// address and one for all of them, each refilled steadily.
namespace zv::messenger {

using Clock = std::chrono::steady_clock;

struct AnswerLimits {
    double each = 0;           // answers to one address at once
    double eachPerSecond = 0;  // and as many more each second
    double all = 0;            // answers to all addresses at once
    double allPerSecond = 0;
    // Addresses remembered; one whose budget is whole again is forgotten first.
    std::size_t addresses = 1024;
};

class AnswerBudget {
public:
    explicit AnswerBudget(AnswerLimits limits) : limits_(limits), all_{limits.all, {}} {}

    // Whether an answer to `address` fits in both budgets at `now`; when it does, it is
    // taken from them.
    bool Take(std::uint32_t address, Clock::time_point now);

    std::size_t Addresses() const { return each_.size(); }

private:
    struct Left {
        double answers = 0;
        Clock::time_point when{};
    };

    static double Refilled(const Left& left, double most, double perSecond, Clock::time_point now);
    static void Refill(Left& left, double most, double perSecond, Clock::time_point now);
    void ForgetWhole(Clock::time_point now);

    AnswerLimits limits_;
    Left all_;
    std::unordered_map<std::uint32_t, Left> each_;
};

}  // namespace zv::messenger
