#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

// Which received message opens a box next, and which wait in the list. Every message given
// to it was stored already, so nothing here refuses one: what can be neither shown nor
// listed is counted.
//
// A handful of boxes are open at once and no sender holds more than a few of them. A few
// more messages wait, in arrival order per sender, and senders take turns as boxes close; a
// sender with no box open goes first. Waiting room is bounded per sender and in all: past
// its share a sender's messages go to the list, and when the room in all is full a message
// takes the place of the newest waiting one of the sender with the most waiting, when that
// sender has more than one waiting; failing that, it goes to the list. The list opens
// nothing by itself: the user opens its messages one by one, or closes it. It is bounded in
// rows and in bytes: when full, a message takes the row of the newest listed one of the
// sender with the most rows, when that sender has more than one; failing that, it is
// counted. So memory stays bounded whatever arrives, and a flood from a few hosts keeps no
// other host from being shown: when every box is taken and a sender with none open is
// waiting, a flooding sender (one with boxes open and more messages listed) gives up its
// newest box, whose message is listed (MakeWay).
namespace zv::messenger {

struct BoxLimits {
    std::size_t open = 10;
    std::size_t openPerSender = 5;
    std::size_t waitingPerSender = 5;
    std::size_t waiting = 10;
    std::size_t listed = 1000;
    std::size_t listedBytes = std::size_t{2} << 20;
};

template <typename Message>
class BoxQueue {
public:
    // What a message costs the list, and what the list gains and loses as it happens: a row
    // leaves it when taken or when it gives its place, and all at once, untold, when the list
    // is closed.
    struct Listing {
        std::function<std::size_t(const Message&)> bytes;
        std::function<void(std::uint64_t row, const Message& message)> added;
        std::function<void(std::uint64_t row)> removed;
    };

    // What opens next.
    struct Box {
        std::uint32_t sender;
        Message message;
    };

    BoxQueue(BoxLimits limits, Listing listing) : limits_(limits), listing_(std::move(listing)) {}

    // Puts a message from `sender` behind that sender's earlier ones, waiting or listed.
    // Call Next() afterwards: it may open at once.
    void Push(std::uint32_t sender, Message message) {
        // Once some of a sender's messages are listed, the ones after them are too, so
        // that its boxes keep the order its messages came in.
        const auto known = senders_.find(sender);
        const std::size_t waiting = known == senders_.end() ? 0 : known->second.waiting.size();
        if (waiting >= limits_.waitingPerSender ||
            (known != senders_.end() && !known->second.rows.empty()) ||
            (waiting_ >= limits_.waiting && !TakeRoomFor(waiting))) {
            List(sender, std::move(message));
            return;
        }
        Sender& from = senders_[sender];
        Reindex(byWaiting_, sender, from.waiting,
                [&] { from.waiting.push_back(std::move(message)); });
        ++waiting_;
        if (!from.turn) {
            from.turn = true;
            turns_.push_back(sender);
        }
    }

    // The next box to show, counted as open from now on, or nothing while the limits allow
    // none. Of the senders whose turn came, the first newcomer (no box open, nothing
    // listed) goes first, else the first that may open one more; it then waits for its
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
        Reindex(byWaiting_, sender, from.waiting, [&] {
            box = Box{sender, std::move(from.waiting.front())};
            from.waiting.pop_front();
        });
        --waiting_;
        from.turn = !from.waiting.empty();
        if (from.turn) turns_.push_back(sender);
        ++from.open;
        ++open_;
        return box;
    }

    // When every box is taken while a newcomer waits, the flooding sender (boxes open and
    // messages listed) with the most boxes open, whose newest box is to close for it; the
    // caller closes that box and reports it with Withdrawn.
    std::optional<std::uint32_t> MakeWay() const {
        if (open_ < limits_.open) return std::nullopt;
        const bool waits = std::any_of(turns_.begin(), turns_.end(), [this](std::uint32_t s) {
            return Newcomer(senders_.at(s));
        });
        if (!waits) return std::nullopt;
        std::optional<std::uint32_t> flooding;
        std::size_t most = 0;
        for (const auto& [sender, from] : senders_) {
            if (!from.rows.empty() &&
                (from.open > most || (from.open == most && flooding && sender < *flooding))) {
                most = from.open;
                flooding = sender;
            }
        }
        return flooding;
    }

    // A box of `sender`, showing `message`, was closed to make way; the message is listed.
    void Withdrawn(std::uint32_t sender, Message message) {
        const auto found = senders_.find(sender);
        if (found == senders_.end() || found->second.open == 0) return;
        --found->second.open;
        --open_;
        List(sender, std::move(message));
    }

    // One box from `sender` was closed.
    void Closed(std::uint32_t sender) {
        const auto found = senders_.find(sender);
        if (found == senders_.end() || found->second.open == 0) return;
        --found->second.open;
        --open_;
        Forget(found);
    }

    // The message of `row`, which leaves the list, for a box the user asked for: such a
    // box is not counted among the open ones. Nothing when the row is gone already.
    std::optional<Box> Take(std::uint64_t row) {
        const auto found = rows_.find(row);
        if (found == rows_.end()) return std::nullopt;
        Box box{found->second.sender, std::move(found->second.message)};
        const auto from = senders_.find(box.sender);
        Unlist(from, found);
        Forget(from);
        return box;
    }

    // The user closed the list: its rows go, and what was counted is forgotten.
    void ListClosed() {
        for (auto it = senders_.begin(); it != senders_.end();) {
            it->second.rows.clear();
            if (it->second.open == 0 && it->second.waiting.empty())
                it = senders_.erase(it);
            else
                ++it;
        }
        rows_.clear();
        byRows_.clear();
        listedBytes_ = 0;
        counted_ = 0;
    }

    std::size_t Open() const { return open_; }
    std::size_t Waiting() const { return waiting_; }
    std::size_t Listed() const { return rows_.size(); }
    std::size_t ListedBytes() const { return listedBytes_; }
    // Messages that found no room in the list since it was last closed.
    std::size_t Counted() const { return counted_; }
    // Senders the queue keeps anything of.
    std::size_t Senders() const { return senders_.size(); }

private:
    struct Sender {
        std::deque<Message> waiting;
        std::deque<std::uint64_t> rows;  // listed, oldest first
        std::size_t open = 0;
        bool turn = false;  // in turns_
    };
    struct Row {
        std::uint32_t sender;
        Message message;
        std::size_t bytes;
    };
    using SenderMap = std::unordered_map<std::uint32_t, Sender>;
    using RowMap = std::map<std::uint64_t, Row>;
    // Senders by how many messages they have waiting, or listed.
    using Ranking = std::set<std::pair<std::size_t, std::uint32_t>>;

    // A sender that waits with no box open and nothing listed: not flooding, or not yet.
    static bool Newcomer(const Sender& from) { return from.open == 0 && from.rows.empty(); }

    void List(std::uint32_t sender, Message message) {
        const std::size_t bytes = listing_.bytes(message);
        while (rows_.size() >= limits_.listed || listedBytes_ + bytes > limits_.listedBytes) {
            if (!TakeRowFor(sender)) {
                ++counted_;
                Forget(senders_.find(sender));
                return;
            }
        }
        Sender& from = senders_[sender];
        const std::uint64_t row = ++lastRow_;
        Reindex(byRows_, sender, from.rows, [&] { from.rows.push_back(row); });
        const Row& listed =
            rows_.emplace(row, Row{sender, std::move(message), bytes}).first->second;
        listedBytes_ += bytes;
        listing_.added(row, listed.message);
    }

    // Makes a row for `sender` when the sender with the most rows has more than it and more
    // than one: that sender's newest listed message is counted instead.
    bool TakeRowFor(std::uint32_t sender) {
        if (byRows_.empty()) return false;
        const auto [most, flooding] = *byRows_.rbegin();
        const auto known = senders_.find(sender);
        const std::size_t rows = known == senders_.end() ? 0 : known->second.rows.size();
        if (most <= std::max<std::size_t>(rows, 1)) return false;
        const auto from = senders_.find(flooding);
        Unlist(from, rows_.find(from->second.rows.back()));
        ++counted_;
        return true;
    }

    // Makes room in all for a sender with `waiting` messages waiting, when the sender with
    // the most waiting has more than it and more than one: its newest is listed instead.
    bool TakeRoomFor(std::size_t waiting) {
        if (byWaiting_.empty()) return false;
        const auto [most, sender] = *byWaiting_.rbegin();
        if (most <= std::max<std::size_t>(waiting, 1)) return false;
        Sender& from = senders_.at(sender);
        std::optional<Message> newest;
        Reindex(byWaiting_, sender, from.waiting, [&] {
            newest = std::move(from.waiting.back());
            from.waiting.pop_back();
        });
        --waiting_;
        List(sender, std::move(*newest));
        return true;
    }

    void Unlist(typename SenderMap::iterator from, typename RowMap::iterator row) {
        auto& rows = from->second.rows;
        Reindex(byRows_, from->first, rows,
                [&] { rows.erase(std::find(rows.begin(), rows.end(), row->first)); });
        listedBytes_ -= row->second.bytes;
        const std::uint64_t id = row->first;
        rows_.erase(row);
        listing_.removed(id);
    }

    // Drops a sender the queue keeps nothing of.
    void Forget(typename SenderMap::iterator from) {
        if (from == senders_.end()) return;
        const Sender& kept = from->second;
        if (kept.open == 0 && kept.waiting.empty() && kept.rows.empty()) senders_.erase(from);
    }

    // Runs `change` on the `items` of `sender` that `ranking` ranks it by, keeping it in step.
    template <typename Items, typename Change>
    static void Reindex(Ranking& ranking, std::uint32_t sender, const Items& items, Change change) {
        if (!items.empty()) ranking.erase({items.size(), sender});
        change();
        if (!items.empty()) ranking.insert({items.size(), sender});
    }

    BoxLimits limits_;
    Listing listing_;
    // Only senders with a box open, or anything waiting or listed.
    SenderMap senders_;
    // Senders with messages waiting, whose turn comes first.
    std::deque<std::uint32_t> turns_;
    Ranking byWaiting_;
    Ranking byRows_;
    RowMap rows_;
    std::uint64_t lastRow_ = 0;
    std::size_t listedBytes_ = 0;
    std::size_t counted_ = 0;
    std::size_t open_ = 0;
    std::size_t waiting_ = 0;
};

}  // namespace zv::messenger
