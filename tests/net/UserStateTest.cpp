#include "tools/ipmsg/UserState.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "tools/ipmsg/Ipmsg.h"

namespace zv::ipmsg {
namespace {

namespace fs = std::filesystem;

// A fresh folder for each test.
class StateFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        do {
            folder_ = fs::temp_directory_path() / ("zavorora-net-test." + std::to_string(random()));
        } while (!fs::create_directory(folder_));
    }

    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    fs::path folder_;
};

TEST_F(StateFolder, LockIsHeldByOneAtATime) {
    fs::path path = folder_ / "test.lock";
    {
        FileLock first(path, false);
        EXPECT_TRUE(first.Held());
        FileLock second(path, false);
        EXPECT_FALSE(second.Held());
    }
    FileLock third(path, false);
    EXPECT_TRUE(third.Held());
    FileLock waited(folder_ / "other.lock", true);
    EXPECT_TRUE(waited.Held());
}

// Whoever finds the lock held reads the holder's note while it is held, and a later note
// replaces a longer one whole.
TEST_F(StateFolder, LockNoteIsReadWhileHeld) {
    fs::path path = folder_ / "messenger.lock";
    EXPECT_EQ(LockNote(path), "");
    FileLock holder(path, false);
    ASSERT_TRUE(holder.Held());
    holder.Note("123456\n");
    EXPECT_EQ(LockNote(path), "123456\n");
    holder.Note("42\n");
    EXPECT_EQ(LockNote(path), "42\n");
    EXPECT_FALSE(FileLock(path, false).Held());
}

TEST_F(StateFolder, PacketNumbersRiseAcrossCounters) {
    std::uint32_t first = PacketCounter(folder_).Next();
    PacketCounter counter(folder_);
    std::uint32_t second = counter.Next();
    EXPECT_GT(second, first);
    EXPECT_GT(counter.Next(), second);
}

// Numbers come from the system's random source, not the clock: two users' counters
// started together start apart, each step is its own, and the numbers of announcements and
// answers are drawn apart from them.
TEST_F(StateFolder, PacketNumbersStartApartAndRiseByStepsOfTheirOwn) {
    fs::create_directory(folder_ / "other");
    PacketCounter mine(folder_);
    PacketCounter theirs(folder_ / "other");
    std::uint32_t last = mine.Next();
    EXPECT_NE(last, theirs.Next());
    std::set<std::uint32_t> steps;
    for (int i = 0; i < 100; ++i) {
        const std::uint32_t next = mine.Next();
        ASSERT_GT(next, last);
        EXPECT_LE(next - last, 65536u);
        steps.insert(next - last);
        last = next;
    }
    EXPECT_GT(steps.size(), 90u);
    std::set<std::uint32_t> others;
    for (int i = 0; i < 100; ++i) {
        const std::uint32_t number = AnyPacketNo();
        EXPECT_GE(number, 1u);
        EXPECT_LE(number, kMaxPacketNo);
        others.insert(number);
    }
    EXPECT_GT(others.size(), 90u);
}

TEST(Nickname, FullNameElseLogin) {
    const struct {
        const char* gecos;
        const char* nickname;
    } kCases[] = {
        {"Ivan Petrov,Room 12,555-0100,", "Ivan Petrov"},
        {"Иван Петров", "Иван Петров"},
        {"", "ivan"},
        {",,,", "ivan"},
    };
    for (const auto& c : kCases) EXPECT_EQ(Nickname(c.gecos, "ivan"), c.nickname) << c.gecos;
}

}  // namespace
}  // namespace zv::ipmsg
