#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <utility>

// Which received message opens a box next. A handful of boxes are open at once and no
// sender holds more than a few of them, so a flood from one host neither covers the
// desktop nor keeps another host's message from showing. The rest wait, in arrival order
// per sender, and senders take turns as boxes close. Waiting room is bounded: a message
// that finds none is refused, so memory stays bounded whatever arrives.
namespace zv::messenger {

struct BoxLimits {
    std::size_t open = 10;
    std::size_t openPerSender = 5;
    std::size_t waitingPerSender = 200;
    std::size_t waiting = 1000;
};

template <typename Message>
class BoxQueue {
public:
    struct Box {
        std::uint32_t sender;
        Message message;
    };

    explicit BoxQueue(BoxLimits limits = {}) : limits_(limits) {}

    // Whether a message from `sender` would be taken now, behind `promised` messages that
    // are to be pushed first, `promisedBySender` of them from `sender`.
    bool HasRoom(std::uint32_t sender, std::size_t promised = 0,
                 std::size_t promisedBySender = 0) const {
        if (waiting_ + promised >= limits_.waiting) return false;
        const auto found = senders_.find(sender);
        const std::size_t waiting = found == senders_.end() ? 0 : found->second.waiting.size();
        return waiting + promisedBySender < limits_.waitingPerSender;
    }

    // Puts a message from `sender` behind that sender's earlier ones; false, dropping it,
    // when there is no room. Call Next() afterwards: the message may open at once.
    bool Push(std::uint32_t sender, Message message) {
        if (!HasRoom(sender)) return false;
        Sender& from = senders_[sender];
        if (from.waiting.empty()) turns_.push_back(sender);
        from.waiting.push_back(std::move(message));
        ++waiting_;
        return true;
    }

    // The next message to show, counted as open from now on, or nothing while the limits
    // allow none. The sender whose turn came first and who may open one more goes first,
    // then waits for its next turn behind the others.
    std::optional<Box> Next() {
        if (open_ >= limits_.open) return std::nullopt;
        const auto turn = std::find_if(turns_.begin(), turns_.end(), [this](std::uint32_t s) {
            return senders_.at(s).open < limits_.openPerSender;
        });
        if (turn == turns_.end()) return std::nullopt;
        const std::uint32_t sender = *turn;
        turns_.erase(turn);
        Sender& from = senders_.at(sender);
        Box box{sender, std::move(from.waiting.front())};
        from.waiting.pop_front();
        if (!from.waiting.empty()) turns_.push_back(sender);
        --waiting_;
        ++from.open;
        ++open_;
        return box;
    }

    // One box from `sender` was closed.
    void Closed(std::uint32_t sender) {
        const auto found = senders_.find(sender);
        if (found == senders_.end() || found->second.open == 0) return;
        --found->second.open;
        --open_;
        if (found->second.open == 0 && found->second.waiting.empty()) senders_.erase(found);
    }

    std::size_t Open() const { return open_; }
    std::size_t Waiting() const { return waiting_; }

private:
    struct Sender {
        std::deque<Message> waiting;
        std::size_t open = 0;
    };

    BoxLimits limits_;
    // Only senders with a box open or a message waiting.
    std::unordered_map<std::uint32_t, Sender> senders_;
    // Senders with messages waiting, whose turn comes first.
    std::deque<std::uint32_t> turns_;
    std::size_t open_ = 0;
    std::size_t waiting_ = 0;
};

}  // namespace zv::messenger
