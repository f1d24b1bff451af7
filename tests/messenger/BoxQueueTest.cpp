#include "tools/messenger/BoxQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zv::messenger {
namespace {

// A step of a script: "A3" is message 3 from sender A arriving, "-A" a box of A closed by
// the user, "~" the next box opened after making way when it must. `opened` lists the boxes
// that open after the step: a message, or "A+2" for a box that stands for two of A's, and
// "A3~" for A3's box closed to make way.
struct Step {
    std::string action;
    std::string opened;
};

using Queue = BoxQueue<std::string>;

std::uint32_t SenderOf(char name) {
    return name == '?' ? Queue::kOthers : static_cast<std::uint32_t>(name);
}

char NameOf(std::uint32_t sender) {
    return sender == Queue::kOthers ? '?' : static_cast<char>(sender);
}

// The queue and the boxes open, newest last, as a screen would hold them.
struct Played {
    Queue queue;
    std::vector<std::pair<std::uint32_t, std::string>> open;

    std::string Play(const std::string& action) {
        if (action.starts_with('-')) {
            const std::uint32_t sender = SenderOf(action[1]);
            const auto box = std::find_if(open.begin(), open.end(),
                                          [&](const auto& o) { return o.first == sender; });
            if (box != open.end()) open.erase(box);
            queue.Closed(sender);
        } else {
            queue.Push(SenderOf(action[0]), action);
        }
        std::string opened;
        auto note = [&opened](const std::string& what) {
            opened += (opened.empty() ? "" : " ") + what;
        };
        for (;;) {
            if (const auto flooding = queue.MakeWay()) {
                const auto newest = std::find_if(open.rbegin(), open.rend(), [&](const auto& o) {
                    return o.first == *flooding;
                });
                EXPECT_NE(newest, open.rend());
                if (newest == open.rend()) break;
                note(newest->second + "~");
                const std::string withdrawn = newest->second;
                open.erase(std::next(newest).base());
                queue.Withdrawn(*flooding, withdrawn);
            }
            auto box = queue.Next();
            if (!box) break;
            const std::string shown = box->more > 0 ? std::string(1, NameOf(box->sender)) + "+" +
                                                          std::to_string(box->more)
                                                    : box->message;
            if (box->more == 0) {
                EXPECT_EQ(box->sender, SenderOf(box->message[0]));
            }
            open.emplace_back(box->sender, shown);
            note(shown);
        }
        return opened;
    }
};

TEST(BoxQueue, OpensWithinTheLimitsInTurnAndCountsWhatFindsNoRoom) {
    const struct {
        const char* name;
        BoxLimits limits;
        std::vector<Step> steps;
    } cases[] = {
        {"one sender: a few open, the next wait in order, the rest are counted",
         {3, 2, 2, 10},
         {{"A1", "A1"},
          {"A2", "A2"},
          {"A3", ""},
          {"A4", ""},
          {"A5", ""},
          {"A6", ""},
          {"-A", "A3"},
          {"A7", ""},
          {"-A", "A4"},
          {"-A", "A+3"},
          {"-A", ""},
          {"-A", ""},
          {"A8", "A8"}}},
        {"another sender still opens during a flood",
         {3, 2, 2, 10},
         {{"A1", "A1"}, {"A2", "A2"}, {"A3", ""}, {"A4", ""}, {"A5", ""}, {"B1", "B1"}}},
        {"all boxes open: every sender waits",
         {2, 2, 5, 10},
         {{"A1", "A1"}, {"A2", "A2"}, {"B1", ""}, {"A3", ""}, {"-A", "B1"}, {"-A", "A3"}}},
        {"senders take turns as boxes close, one with none open first",
         {2, 2, 3, 10},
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
         {2, 2, 5, 4},
         {{"A1", "A1"},
          {"A2", "A2"},
          {"A3", ""},
          {"A4", ""},
          {"A5", ""},
          {"B1", ""},
          {"C1", "A2~ B1 A1~ C1"},
          {"-B", "A3"},
          {"-C", "A4"},
          {"-A", "A+3"}}},
        {"with no room to take, a newcomer is counted among the others",
         {1, 1, 1, 2},
         {{"A1", "A1"},
          {"B1", ""},
          {"C1", ""},
          {"D1", ""},
          {"-A", "B1"},
          {"-B", "C1"},
          {"-C", "?+1"}}},
        {"closing a sender with no box open changes nothing",
         {1, 1, 2, 10},
         {{"A1", "A1"}, {"-B", ""}, {"B1", ""}, {"-B", ""}, {"-A", "B1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Played played{Queue(c.limits), {}};
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.action);
            EXPECT_EQ(played.Play(s.action), s.opened);
        }
    }
}

// When every box is taken, a sender that is not flooding gets the place of a flooding
// sender's newest box; a flooding sender never takes another's.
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
          {"A6", ""},
          {"C1", "A2~ C1"},
          {"D1", "A1~ D1"},
          {"-C", "A3"}}},
        {"no one floods: the newcomer waits",
         {{"A1", "A1"}, {"B1", "B1"}, {"C1", "C1"}, {"D1", ""}, {"-A", "D1"}}},
        {"a sender with more than it may show, none of it counted, is not flooding",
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
          {"B5", ""},
          {"A3", ""},
          {"A4", ""},
          {"A5", ""},
          {"A6", ""},
          {"-A", "B2"},
          {"-B", "A3"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Played played{Queue({3, 2, 3, 100}), {}};
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.action);
            EXPECT_EQ(played.Play(s.action), s.opened);
        }
    }
}

TEST(BoxQueue, AFloodStaysBoundedAndAnotherHostIsShown) {
    const BoxLimits limits;
    for (const std::uint32_t senders : {8u, 5000u}) {
        SCOPED_TRACE(senders);
        Queue queue;
        std::size_t opened = 0;
        for (std::uint32_t i = 0; i < 100000; ++i) {
            queue.Push(1 + i % senders, std::string(100, 'x'));
            while (queue.Next()) ++opened;
        }
        EXPECT_EQ(opened, limits.open);
        EXPECT_EQ(queue.Waiting(),
                  std::min<std::size_t>(limits.waiting, senders * limits.waitingPerSender));
        EXPECT_LE(queue.Senders(), senders + 1);
        if (senders * limits.waitingPerSender >= limits.waiting) continue;

        // With room to wait, a host that is not flooding is shown in a flooding one's place.
        queue.Push(9999, "hello");
        const auto flooding = queue.MakeWay();
        ASSERT_TRUE(flooding.has_value());
        queue.Withdrawn(*flooding, "x");
        const auto box = queue.Next();
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ(box->sender, 9999u);
        EXPECT_EQ(box->message, "hello");
        EXPECT_EQ(queue.Open(), limits.open);
    }
}

}  // namespace
}  // namespace zv::messenger
