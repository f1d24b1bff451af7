#include "tools/messenger/BoxQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zv::messenger {
namespace {

// A step of a script: "A3" is message 3 from sender A arriving and taken, "A3!" the
// same refused, "-A" a box of A closed. `opened` lists the boxes that open after it.
struct Step {
    std::string action;
    std::string opened;
};

std::uint32_t SenderOf(char name) {
    return static_cast<std::uint32_t>(name);
}

std::string Play(BoxQueue<std::string>& queue, const std::string& action) {
    if (action.starts_with('-')) {
        queue.Closed(SenderOf(action[1]));
    } else {
        const bool refused = action.ends_with('!');
        const std::string message = refused ? action.substr(0, action.size() - 1) : action;
        const std::uint32_t sender = SenderOf(message[0]);
        EXPECT_EQ(queue.HasRoom(sender), !refused);
        EXPECT_EQ(queue.Push(sender, message), !refused);
    }
    std::string opened;
    while (auto box = queue.Next()) {
        EXPECT_EQ(box->sender, SenderOf(box->message[0]));
        opened += (opened.empty() ? "" : " ") + box->message;
    }
    return opened;
}

TEST(BoxQueue, OpensWithinTheLimitsInTurnAndRefusesBeyondTheWaitingRoom) {
    const struct {
        const char* name;
        BoxLimits limits;
        std::vector<Step> steps;
    } cases[] = {
        {"one sender: a few open, the next wait in order, then refused",
         {3, 2, 2, 10},
         {{"A1", "A1"},
          {"A2", "A2"},
          {"A3", ""},
          {"A4", ""},
          {"A5!", ""},
          {"-A", "A3"},
          {"A6", ""},
          {"-A", "A4"},
          {"-A", "A6"},
          {"-A", ""},
          {"-A", ""},
          {"A7", "A7"}}},
        {"another sender still opens during a flood",
         {3, 2, 2, 10},
         {{"A1", "A1"}, {"A2", "A2"}, {"A3", ""}, {"A4", ""}, {"A5!", ""}, {"B1", "B1"}}},
        {"all boxes open: every sender waits",
         {2, 2, 5, 10},
         {{"A1", "A1"}, {"B1", "B1"}, {"C1", ""}, {"A2", ""}, {"-B", "C1"}, {"-C", "A2"}}},
        {"senders take turns as boxes close",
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
        {"a sender at its limit lets the next one by, keeping its turn",
         {2, 1, 3, 10},
         {{"A1", "A1"},
          {"A2", ""},
          {"B1", "B1"},
          {"B2", ""},
          {"C1", ""},
          {"-B", "B2"},
          {"-A", "A2"},
          {"-B", "C1"}}},
        {"the waiting room in all is bounded",
         {3, 2, 2, 3},
         {{"A1", "A1"},
          {"A2", "A2"},
          {"A3", ""},
          {"A4", ""},
          {"B1", "B1"},
          {"C1", ""},
          {"D1!", ""},
          {"-A", "A3"},
          {"D1", ""}}},
        {"closing a sender with no box open changes nothing",
         {1, 1, 2, 10},
         {{"A1", "A1"}, {"-B", ""}, {"B1", ""}, {"-B", ""}, {"-A", "B1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoxQueue<std::string> queue(c.limits);
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.action);
            EXPECT_EQ(Play(queue, s.action), s.opened);
        }
    }
}

// Messages promised to the queue count as if they had been pushed already: one sender's
// among themselves and against the waiting room in all.
TEST(BoxQueue, PromisedMessagesTakeRoomAsPushedOnesWould) {
    const BoxLimits limits{1, 1, 3, 6};
    for (const char sender : {'A', 'B', 'C'}) {
        for (std::size_t bySender = 0; bySender <= 3; ++bySender) {
            for (std::size_t byOthers = 0; byOthers <= 3; ++byOthers) {
                SCOPED_TRACE(std::string(1, sender) + " " + std::to_string(bySender) + "+" +
                             std::to_string(byOthers));
                // A has a box open and one message waiting, B one waiting, C nothing.
                BoxQueue<std::string> queue(limits);
                for (const char* message : {"A1", "A2", "B1"}) {
                    queue.Push(SenderOf(message[0]), message);
                    while (queue.Next()) {
                    }
                }
                const bool promisedRoom =
                    queue.HasRoom(SenderOf(sender), bySender + byOthers, bySender);
                bool pushedAll = true;
                for (std::size_t i = 0; i < bySender; ++i)
                    pushedAll &= queue.Push(SenderOf(sender), "promised");
                for (std::size_t i = 0; i < byOthers; ++i)
                    pushedAll &= queue.Push(SenderOf('Z'), "promised");
                ASSERT_TRUE(pushedAll || !promisedRoom);
                EXPECT_EQ(promisedRoom, pushedAll && queue.HasRoom(SenderOf(sender)));
            }
        }
    }
}

TEST(BoxQueue, AFloodFromOneHostStaysBoundedAndAnotherHostIsShown) {
    BoxQueue<std::string> queue;
    const BoxLimits limits;
    std::size_t taken = 0;
    std::size_t opened = 0;
    for (int i = 0; i < 100000; ++i) {
        taken += queue.Push(1, std::string(100, 'x'));
        while (queue.Next()) ++opened;
    }
    EXPECT_EQ(opened, limits.openPerSender);
    EXPECT_EQ(taken, limits.openPerSender + limits.waitingPerSender);
    EXPECT_EQ(queue.Waiting(), limits.waitingPerSender);

    ASSERT_TRUE(queue.Push(2, "hello"));
    const auto box = queue.Next();
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->sender, 2u);
    EXPECT_EQ(box->message, "hello");
    EXPECT_EQ(queue.Open(), limits.openPerSender + 1);
}

}  // namespace
}  // namespace zv::messenger
