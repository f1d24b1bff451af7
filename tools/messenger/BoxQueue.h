#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

// Which received message opens a box next. Every message given to it was stored already,
// so nothing here refuses one: what cannot be shown one by one is counted, and one box
// says how many of a sender's messages it stands for.
//
// A handful of boxes are open at once and no sender holds more than a few of them. The
// rest wait, in arrival order per sender, and senders take turns as boxes close; a sender
// with no box open goes first. Waiting room is bounded per sender and in all: past its
// share a sender's messages are counted instead, and when the room in all is full a
// message takes the place of the newest waiting one of the sender with the most waiting,
// when that sender has more than one waiting; failing that, it is counted among those of
// kOthers. So memory stays bounded whatever arrives, and a flood from a few hosts keeps no
// other host from being shown: when every box is taken and a sender with none open is
// waiting, a flooding sender (one with boxes open and so many more that some were counted)
// gives up its newest box (MakeWay).
namespace zv::messenger {

struct BoxLimits {
    std::size_t open = 10;
    std::size_t openPerSender = 5;
    std::size_t waitingPerSender = 20;
    std::size_t waiting = 1000;
};

template <typename Message>
class BoxQueue {
public:
    // Stands for the senders whose messages found no room at all; no host sends from it.
    static constexpr std::uint32_t kOthers = 0;

    // What opens next: a message, or, when `more` is above 0, a box that stands for `more`
    // messages of the sender, `message` one of them.
    struct Box {
        std::uint32_t sender;
        Message message;
        std::size_t more = 0;
    };

    explicit BoxQueue(BoxLimits limits = {}) : limits_(limits) {}

    // Puts a message from `sender` behind that sender's earlier ones, or counts it when
    // there is no room for it. Call Next() afterwards: it may open at once.
    void Push(std::uint32_t sender, Message message) {
        // Once some of a sender's messages are counted, the ones after them are too, so
        // that a sender's boxes keep the order its messages came in.
        const auto known = senders_.find(sender);
        const std::size_t waiting = known == senders_.end() ? 0 : known->second.waiting.size();
        if (waiting >= limits_.waitingPerSender ||
            (known != senders_.end() && known->second.more > 0)) {
            Count(sender, std::move(message));
            return;
        }
        if (waiting_ >= limits_.waiting && !TakeRoomFor(waiting)) {
            Count(waiting > 0 ? sender : kOthers, std::move(message));
            return;
        }
        Sender& from = senders_[sender];
        Reindex(sender, from, [&] { from.waiting.push_back(std::move(message)); });
        ++waiting_;
        TakeTurn(sender, from);
    }

    // The next box to show, counted as open from now on, or nothing while the limits allow
    // none. Of the senders whose turn came, the first newcomer (no box open, nothing
    // counted) goes first, else the first that may open one more; it then waits for its
    // next turn behind the others.
    std::optional<Box> Next() {
        if (open_ >= limits_.open) return std::nullopt;
        auto turn = std::find_if(turns_.begin(), turns_.end(),
                                 [this](std::uint32_t s) { return Newcomer(senders_.at(s)); });
        if (turn == turns_.end()) {
            turn = std::find_if(turns_.begin(), turns_.end(), [this](std::uint32_t s) {
                return senders_.at(s).open < limits_.openPerSender;
            });
        }
        if (turn == turns_.end()) return std::nullopt;
        const std::uint32_t sender = *turn;
        turns_.erase(turn);
        Sender& from = senders_.at(sender);
        std::optional<Box> box;
        if (!from.waiting.empty()) {
            Reindex(sender, from, [&] {
                box = Box{sender, std::move(from.waiting.front()), 0};
                from.waiting.pop_front();
            });
            --waiting_;
        } else {
            box = Box{sender, std::move(*from.counted), from.more};
            from.counted.reset();
            from.more = 0;
        }
        from.turn = !from.waiting.empty() || from.more > 0;
        if (from.turn) turns_.push_back(sender);
        ++from.open;
        ++open_;
        return box;
    }

    // When every box is taken while a newcomer waits, the flooding sender (boxes open and
    // messages counted) with the most boxes open, whose newest box is to close for it; the
    // caller closes that box and reports it with Withdrawn.
    std::optional<std::uint32_t> MakeWay() const {
        if (open_ < limits_.open) return std::nullopt;
        const bool waits = std::any_of(turns_.begin(), turns_.end(), [this](std::uint32_t s) {
            return Newcomer(senders_.at(s));
        });
        if (!waits) return std::nullopt;
        std::optional<std::uint32_t> flooding;
        std::size_t most = 0;
        for (const std::uint32_t sender : turns_) {
            const Sender& from = senders_.at(sender);
            if (from.more > 0 && from.open > most) {
                most = from.open;
                flooding = sender;
            }
        }
        return flooding;
    }

    // A box of `sender` that stood for `count` messages, `message` one of them, was closed
    // to make way; they are counted.
    void Withdrawn(std::uint32_t sender, Message message, std::size_t count = 1) {
        const auto found = senders_.find(sender);
        if (found == senders_.end() || found->second.open == 0) return;
        --found->second.open;
        --open_;
        Count(sender, std::move(message), count);
    }

    // One box from `sender` was closed.
    void Closed(std::uint32_t sender) {
        const auto found = senders_.find(sender);
        if (found == senders_.end() || found->second.open == 0) return;
        --found->second.open;
        --open_;
        if (found->second.open == 0 && !found->second.turn) senders_.erase(found);
    }

    std::size_t Open() const { return open_; }
    std::size_t Waiting() const { return waiting_; }
    // Senders the queue keeps anything of.
    std::size_t Senders() const { return senders_.size(); }

private:
    struct Sender {
        std::deque<Message> waiting;
        std::size_t open = 0;
        std::size_t more = 0;            // counted, not waiting one by one
        std::optional<Message> counted;  // one of them
        bool turn = false;               // in turns_
    };

    // A sender that waits with no box open and nothing counted: not flooding, or not yet.
    static bool Newcomer(const Sender& from) { return from.open == 0 && from.more == 0; }

    void TakeTurn(std::uint32_t sender, Sender& from) {
        if (from.turn) return;
        from.turn = true;
        turns_.push_back(sender);
    }

    void Count(std::uint32_t sender, Message message, std::size_t count = 1) {
        Sender& from = senders_[sender];
        from.more += count;
        from.counted = std::move(message);
        TakeTurn(sender, from);
    }

    // Makes room in all for a sender with `waiting` messages waiting, when the sender with
    // the most waiting has more than it and more than one: its newest is counted instead.
    bool TakeRoomFor(std::size_t waiting) {
        if (byWaiting_.empty()) return false;
        const auto [most, sender] = *byWaiting_.rbegin();
        if (most <= std::max<std::size_t>(waiting, 1)) return false;
        Sender& from = senders_.at(sender);
        std::optional<Message> newest;
        Reindex(sender, from, [&] {
            newest = std::move(from.waiting.back());
            from.waiting.pop_back();
        });
        --waiting_;
        Count(sender, std::move(*newest));
        return true;
    }

    // Runs `change` on the waiting messages of `sender`, keeping byWaiting_ in step.
    template <typename Change>
    void Reindex(std::uint32_t sender, Sender& from, Change change) {
        if (!from.waiting.empty()) byWaiting_.erase({from.waiting.size(), sender});
        change();
        if (!from.waiting.empty()) byWaiting_.insert({from.waiting.size(), sender});
    }

    BoxLimits limits_;
    // Only senders with a box open, or anything waiting or counted.
    std::unordered_map<std::uint32_t, Sender> senders_;
    // Senders with messages waiting or counted, whose turn comes first.
    std::deque<std::uint32_t> turns_;
    // Senders with messages waiting, by how many.
    std::set<std::pair<std::size_t, std::uint32_t>> byWaiting_;
    std::size_t open_ = 0;
    std::size_t waiting_ = 0;
};

}  // namespace zv::messenger
