/*
 * Tests BoxQueue, which decides which senders' messages open in boxes, which wait, which go to a
 * bounded list and which are only counted. Played plays the screen's part: it feeds each scripted
 * action to the queue, then alternates MakeWay and Next until nothing more opens. Along the way it
 * notes every box opened, every box closed to make way, every row listed or unlisted and every
 * change of the count, as text that the script compares. The flood tests push 100,000 messages
 * without closing anything and check the bounds, and that every message is in exactly one place.
 */
#include "tools/messenger/BoxQueue.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace zv::messenger {
namespace {

// A step of a script: "A3" is message 3 from sender A arriving, "-A" a box of A closed by
// the user, "?A3" the user opening A3 from the list, "x" the user closing the list. `then`
// lists what follows the step: "A3" a box opening, "A3~" A3's box closed to make way, "+A3"
// A3 listed, "-A3" A3 leaving the list, "#2" the count of what found no room now 2.
struct Step {
    std::string action;
    std::string then;
};

using Queue = BoxQueue<std::string>;

// A sender's id is the character code of its letter, 'A' being 65. Play checks every opened box
// against the first letter of its message.
std::uint32_t SenderOf(char name) {
    return static_cast<std::uint32_t>(name);
}

// The queue, the boxes open, newest last, and the list, as a screen would hold them.
struct Played {
    // The queue reports through three callbacks: a message's size in bytes, which the listed-bytes
    // bound counts; a row listed under an id; and a row removed, which notes the text the row
    // held.
    explicit Played(BoxLimits limits)
        : queue(limits, {[](const std::string& message) { return message.size(); },
                         [this](std::uint64_t row, const std::string& message) {
                             rows[row] = message;
                             Note("+" + message);
                         },
                         [this](std::uint64_t row) {
                             Note("-" + rows.at(row));
                             rows.erase(row);
                         }}) {}

    // Notes are joined by single spaces in the order they happen, as "+A5 A2~ +A2 B1" in the
    // scripts shows.
    void Note(const std::string& what) { then += (then.empty() ? "" : " ") + what; }

    std::string Play(const std::string& action) {
        then.clear();
        // The count before the step, so that only a change of it is noted.
        const std::size_t counted = queue.Counted();
        if (action == "x") {
            // The screen drops its rows itself. The scripts expect no removal notes from
            // ListClosed, only the count falling to zero, as in "#0".
            rows.clear();
            queue.ListClosed();
        } else if (action.starts_with('?')) {
            // The row is found by the text it shows. Take with its id must hand back that message,
            // and the row's removal comes through the callback as "-A6".
            const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) {
                return r.second == action.substr(1);
            });
            EXPECT_NE(row, rows.end());
            if (row == rows.end()) return then;
            const auto box = queue.Take(row->first);
            EXPECT_EQ(box ? box->message : "none", action.substr(1));
        } else if (action.starts_with('-')) {
            const std::uint32_t sender = SenderOf(action[1]);
            // Searching from the front closes the sender's oldest box, since open is kept newest
            // last. Closed is called even when the sender has no box open, which must change
            // nothing.
            const auto box = std::find_if(open.begin(), open.end(),
                                          [&](const auto& o) { return o.first == sender; });
            if (box != open.end()) open.erase(box);
            queue.Closed(sender);
        } else {
            queue.Push(SenderOf(action[0]), action);
        }
        // Each pass first asks whether a flooding sender must give up a box. If so, its newest
        // open box is closed, noted with "~" and handed back through Withdrawn, which lists it
        // again. Then at most one box opens, and the loop ends when none does.
        for (;;) {
            if (const auto flooding = queue.MakeWay()) {
                const auto newest = std::find_if(open.rbegin(), open.rend(), [&](const auto& o) {
                    return o.first == *flooding;
                });
                EXPECT_NE(newest, open.rend());
                if (newest == open.rend()) break;
                Note(newest->second + "~");
                const std::string withdrawn = newest->second;
                // A reverse iterator's base points one past its element, so std::next(...).base()
                // is the element itself.
                open.erase(std::next(newest).base());
                queue.Withdrawn(*flooding, withdrawn);
            }
            auto box = queue.Next();
            if (!box) break;
            EXPECT_EQ(box->sender, SenderOf(box->message[0]));
            open.emplace_back(box->sender, box->message);
            Note(box->message);
        }
        if (queue.Counted() != counted) Note("#" + std::to_string(queue.Counted()));
        return then;
    }

    std::string then;
    Queue queue;
    std::vector<std::pair<std::uint32_t, std::string>> open;
    std::map<std::uint64_t, std::string> rows;
};

TEST(BoxQueue, OpensWithinTheLimitsInTurnAndListsWhatFindsNoRoom) {
    // In the first case A1 and A2 open, A3 and A4 wait, and A5 onward is listed. Each "-A" closes
    // A's oldest box and lets the oldest waiting message open; once nothing waits, a close opens
    // nothing. A8 is still listed while A's earlier rows are, and after the list closes, A9 opens
    // at once.
    const struct {
        const char* name;
        BoxLimits limits;
        std::vector<Step> steps;
    } cases[] = {
        {"one sender: a few open, the next wait in order, the rest are listed",
         {3, 2, 2, 10, 10, 1000},
         {{"A1", "A1"},
          {"A2", "A2"},
          {"A3", ""},
          {"A4", ""},
          {"A5", "+A5"},
          {"A6", "+A6"},
          {"-A", "A3"},
          {"A7", "+A7"},
          {"-A", "A4"},
          {"-A", ""},
          {"?A6", "-A6"},
          {"A8", "+A8"},
          {"x", ""},
          {"A9", "A9"}}},
        {"another sender still opens during a flood",
         {3, 2, 2, 10, 10, 1000},
         {{"A1", "A1"}, {"A2", "A2"}, {"A3", ""}, {"A4", ""}, {"A5", "+A5"}, {"B1", "B1"}}},
        {"all boxes open: every sender waits",
         {2, 2, 5, 10, 10, 1000},
         {{"A1", "A1"}, {"A2", "A2"}, {"B1", ""}, {"A3", ""}, {"-A", "B1"}, {"-A", "A3"}}},
        {"senders take turns as boxes close, one with none open first",
         {2, 2, 3, 10, 10, 1000},
         {{"X1", "X1"},
          {"X2", "X2"},
          {"A1", ""},
          {"A2", ""},
          {"A3", ""},
          {"B1", ""},
          {"B2", ""},
          {"C1", ""},
          {"-X", "A1"},
          {"-X", "B1"},
          {"-A", "C1"},
          {"-B", "A2"},
          {"-C", "B2"},
          {"-A", "A3"},
          {"-B", ""},
          {"-A", ""}}},
        {"the waiting room in all is bounded: the sender with the most waiting gives way",
         {2, 2, 5, 4, 10, 1000},
         {{"A1", "A1"},
          {"A2", "A2"},
          {"A3", ""},
          {"A4", ""},
          {"A5", ""},
          {"B1", ""},
          {"C1", "+A5 A2~ +A2 B1 A1~ +A1 C1"},
          {"-B", "A3"},
          {"-C", "A4"},
          {"-A", ""}}},
        {"with no room to wait a newcomer is listed, with no row to take it is counted",
         {1, 1, 1, 2, 2, 1000},
         {{"A1", "A1"},
          {"B1", ""},
          {"C1", ""},
          {"D1", "+D1"},
          {"E1", "+E1"},
          {"F1", "#1"},
          {"-A", "B1"},
          {"-B", "C1"},
          {"-C", ""},
          {"?E1", "-E1"},
          {"G1", "G1"}}},
        {"the list is bounded in bytes too: the sender with the most rows gives way",
         {1, 1, 1, 1, 10, 6},
         {{"A1", "A1"},
          {"A2", ""},
          {"A3", "+A3"},
          {"A4", "+A4"},
          {"A5", "+A5"},
          {"B1", "-A5 +B1 #1"},
          {"B2", "-A4 +B2 #2"},
          {"B3", "#3"},
          {"x", "#0"},
          {"B4", "+B4"}}},
        {"closing a sender with no box open changes nothing",
         {1, 1, 2, 10, 10, 1000},
         {{"A1", "A1"}, {"-B", ""}, {"B1", ""}, {"-B", ""}, {"-A", "B1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh queue and screen.
        Played played(c.limits);
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.action);
            EXPECT_EQ(played.Play(s.action), s.then);
        }
    }
}

// When every box is taken, a sender that is not flooding gets the place of a flooding
// sender's newest box; a flooding sender never takes another's, and a box the user opened
// from the list is never taken.
TEST(BoxQueue, AFloodingSenderMakesWayForANewcomer) {
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a newcomer takes the newest box of the sender with the most open",
         {{"A1", "A1"},
          {"A2", "A2"},
          {"B1", "B1"},
          {"A3", ""},
          {"A4", ""},
          {"A5", ""},
          {"A6", "+A6"},
          {"C1", "A2~ +A2 C1"},
          {"D1", "A1~ +A1 D1"},
          {"-C", "A3"}}},
        {"no one floods: the newcomer waits",
         {{"A1", "A1"}, {"B1", "B1"}, {"C1", "C1"}, {"D1", ""}, {"-A", "D1"}}},
        {"a sender with more than it may show, none of it listed, is not flooding",
         {{"A1", "A1"},
          {"A2", "A2"},
          {"B1", "B1"},
          {"A3", ""},
          {"A4", ""},
          {"C1", ""},
          {"-B", "C1"}}},
        {"flooding senders take turns and make way for no one but newcomers",
         {{"A1", "A1"},
          {"A2", "A2"},
          {"B1", "B1"},
          {"B2", ""},
          {"B3", ""},
          {"B4", ""},
          {"B5", "+B5"},
          {"A3", ""},
          {"A4", ""},
          {"A5", ""},
          {"A6", "+A6"},
          {"-A", "B2"},
          {"-B", "A3"}}},
        {"a sender whose listed messages the user opened floods no more until it lists more",
         {{"A1", "A1"},
          {"A2", "A2"},
          {"B1", "B1"},
          {"A3", ""},
          {"A4", ""},
          {"A5", ""},
          {"A6", "+A6"},
          {"?A6", "-A6"},
          {"C1", ""},
          {"A7", "+A7 A2~ +A2 C1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // These limits allow three boxes open in all, as the case where D1 waits behind A1, B1 and
        // C1 shows.
        Played played({3, 2, 3, 100, 100, 1000});
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.action);
            EXPECT_EQ(played.Play(s.action), s.then);
        }
    }
}

// Floods of 100,000 messages from a few senders and from thousands: a few boxes, a few
// waiting, a list of bounded rows and bytes, the rest counted, none lost from the count.
TEST(BoxQueue, AFloodStaysBounded) {
    // The default limits; every count below is checked against them rather than against fixed
    // numbers.
    const BoxLimits limits;
    const struct {
        std::uint32_t senders;
        std::size_t size;  // of each message
    } cases[] = {{8, 100}, {5000, 4000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.senders);
        std::size_t listed = 0;
        std::size_t unlisted = 0;
        Queue queue(limits, {[](const std::string& message) { return message.size(); },
                             [&](std::uint64_t, const std::string&) { ++listed; },
                             [&](std::uint64_t) { ++unlisted; }});
        std::size_t opened = 0;
        constexpr std::size_t kMessages = 100000;
        // Senders numbered from 1 take turns. Next is drained after each push, but no box ever
        // closes, so opened ends exactly at limits.open.
        for (std::uint32_t i = 0; i < kMessages; ++i) {
            queue.Push(1 + i % c.senders, std::string(c.size, 'x'));
            while (queue.Next()) ++opened;
        }
        EXPECT_EQ(opened, limits.open);
        EXPECT_EQ(queue.Waiting(), limits.waiting);
        // The list stops at whichever bound comes first: with 4000-byte messages the bytes allow
        // listedBytes / 4000 rows.
        EXPECT_EQ(queue.Listed(), std::min(limits.listed, limits.listedBytes / c.size));
        EXPECT_LE(queue.ListedBytes(), limits.listedBytes);
        // Every row evicted to make room was reported, so listings minus removals equal the rows
        // left.
        EXPECT_EQ(listed - unlisted, queue.Listed());
        // Each message is in exactly one place: open, waiting, listed or counted.
        EXPECT_EQ(opened + queue.Waiting() + queue.Listed() + queue.Counted(), kMessages);
        EXPECT_LE(queue.Senders(), opened + queue.Waiting() + queue.Listed());

        queue.ListClosed();
        EXPECT_EQ(queue.Listed(), 0u);
        EXPECT_EQ(queue.ListedBytes(), 0u);
        EXPECT_EQ(queue.Counted(), 0u);
        // Senders are remembered only while they hold a message somewhere, so closing the list
        // must forget those that had only rows.
        EXPECT_LE(queue.Senders(), opened + queue.Waiting());
    }
}

// With a few flooding hosts, a host that is not flooding is shown in a flooding one's
// place; when thousands have one message each waiting and listed, no one floods, and it is
// counted like the rest.
TEST(BoxQueue, AnotherHostIsShownDuringAFloodFromAFew) {
    for (const std::uint32_t senders : {8u, 5000u}) {
        SCOPED_TRACE(senders);
        Queue queue({}, {[](const std::string& message) { return message.size(); },
                         [](std::uint64_t, const std::string&) {}, [](std::uint64_t) {}});
        for (std::uint32_t i = 0; i < 100000; ++i) {
            queue.Push(1 + i % senders, std::string(100, 'x'));
            while (queue.Next()) {
            }
        }
        const std::size_t counted = queue.Counted();
        queue.Push(9999, "hello");
        // The newcomer 9999 finds every box taken. With 5000 senders no one floods, so MakeWay
        // names none and the newcomer is counted with the rest.
        const auto flooding = queue.MakeWay();
        if (senders == 5000) {
            EXPECT_FALSE(flooding.has_value());
            EXPECT_EQ(queue.Counted(), counted + 1);
            continue;
        }
        ASSERT_TRUE(flooding.has_value());
        // Once the flooding sender has given up a box, Next opens the newcomer in its place, and
        // the open count stays at the limit.
        queue.Withdrawn(*flooding, "x");
        const auto box = queue.Next();
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ(box->sender, 9999u);
        EXPECT_EQ(box->message, "hello");
        EXPECT_EQ(queue.Open(), BoxLimits{}.open);
    }
}

}  // namespace
}  // namespace zv::messenger
