#include "tools/messenger/ReceivedLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/messenger/ReceivedLogTest.h"

namespace zv::messenger {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::WriteBytes;

TEST(LogFormat, ReadsAndWritesTheGoldenLog) {
    const std::string golden = ReadBytes(test::Golden("received.log"));
    EXPECT_EQ(ParseLog(golden), kGoldenEntries);
    std::string written;
    for (const LogEntry& entry : kGoldenEntries) written += EntryText(entry);
    EXPECT_EQ(written, golden);
}

TEST(LogFormat, KeepsEntriesApartWhateverTheirFieldsHold) {
    const LogEntry sent = {"2026-05-01T09:15:02+03:00",
                           "a\tb\nc",
                           "\tnick\n",
                           "user\r",
                           "10.0.0.1",
                           "x\r\ny\x01\n\tindented\n2026-05-01T00:00:00+00:00\tfake"};
    const LogEntry stored = {"2026-05-01T09:15:02+03:00",
                             "a\u2409b\u240Ac",
                             "\u2409nick\u240A",
                             "user\u240D",
                             "10.0.0.1",
                             "x\ny\u2401\n\tindented\n2026-05-01T00:00:00+00:00\tfake"};
    const std::vector<LogEntry> parsed =
        ParseLog(EntryText(kGoldenEntries[0]) + EntryText(sent) + EntryText(kGoldenEntries[1]));
    EXPECT_EQ(parsed, (std::vector<LogEntry>{kGoldenEntries[0], stored, kGoldenEntries[1]}));
}

TEST(LogFormat, SkipsTextBeforeTheFirstHeaderAndToleratesShortHeaders) {
    const std::vector<LogEntry> parsed = ParseLog("\tstray\n\tlines\nT\thost\n\tbody\nU");
    EXPECT_EQ(parsed, (std::vector<LogEntry>{{"T", "host", "", "", "", "body"},
                                             {"U", "", "", "", "", ""}}));
}

TEST(ReceivedLogPath, FollowsTheDataHomeOrTheHomeFolder) {
    const struct {
        const char* dataHome;
        const char* home;
        const char* path;
    } cases[] = {
        {"/data", "/home/u", "/data/zavorora/received.log"},
        {nullptr, "/home/u", "/home/u/.local/share/zavorora/received.log"},
        {"", "/home/u", "/home/u/.local/share/zavorora/received.log"},
        {"relative/data", "/home/u", "/home/u/.local/share/zavorora/received.log"},
        {"/data", nullptr, "/data/zavorora/received.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ReceivedLogPath(c.dataHome, c.home), fs::path(c.path));
    }
    EXPECT_THROW(ReceivedLogPath(nullptr, nullptr), LogError);
    EXPECT_THROW(ReceivedLogPath("relative", ""), LogError);
}

TEST_F(ReceivedLogTest, AppendsEntriesExactlyAsTheGoldenLogHoldsThem) {
    path_ = folder_ / "share" / "zavorora" / "received.log";
    ReceivedLog log(path_);
    for (const LogEntry& entry : kGoldenEntries) log.Append(entry);
    EXPECT_EQ(ReadBytes(path_), ReadBytes(test::Golden("received.log")));
}

TEST_F(ReceivedLogTest, AnEntryAfterALineCutShortStaysWhole) {
    path_ = folder_ / "received.log";
    WriteBytes(path_, EntryText(kGoldenEntries[0]) + "2026-05-01T09:16:40+03:00\tcut sh");
    ReceivedLog(path_).Append(kGoldenEntries[2]);
    const std::vector<LogEntry> stored = Stored();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored.front(), kGoldenEntries[0]);
    EXPECT_EQ(stored.back(), kGoldenEntries[2]);
}

// Entries of the given text sizes, each told apart by its number.
std::vector<LogEntry> Numbered(const std::vector<std::size_t>& textSizes) {
    std::vector<LogEntry> entries;
    for (std::size_t i = 0; i < textSizes.size(); ++i)
        entries.push_back({"2026-05-01T09:15:02+03:00", "host", "nick", "user", "10.0.0.1",
                           std::to_string(i) + std::string(textSizes[i], 'x')});
    return entries;
}

// Past its limit the log is put aside whole, and the one put aside before goes: every entry
// is in one of the two, the newest in the log, and no entry is ever cut.
TEST_F(ReceivedLogTest, IsPutAsideWholeWhenItWouldPassItsLimit) {
    const std::size_t limit = 1000;
    const struct {
        const char* name;
        std::vector<std::size_t> textSizes;
    } cases[] = {
        {"equal entries", std::vector<std::size_t>(40, 60)},
        {"mixed sizes", {10, 300, 5, 120, 480, 0, 77, 250, 1, 1, 1, 333, 60, 444, 20, 20, 200}},
        {"an entry larger than the limit", {100, 100, 1500, 100, 1200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        path_ = folder_ / (std::string(c.name) + ".log");
        const fs::path previous = PreviousLogPath(path_);
        ReceivedLog log(path_, limit);
        const std::vector<LogEntry> appended = Numbered(c.textSizes);
        for (std::size_t n = 0; n < appended.size(); ++n) {
            SCOPED_TRACE(n);
            const std::string before = fs::exists(path_) ? ReadBytes(path_) : "";
            const std::string setAside = fs::exists(previous) ? ReadBytes(previous) : "";
            log.Append(appended[n]);
            const bool fits = before.size() + EntryText(appended[n]).size() <= limit;
            if (fits || before.empty()) {
                EXPECT_EQ(ReadBytes(path_), before + EntryText(appended[n]));
                EXPECT_EQ(fs::exists(previous) ? ReadBytes(previous) : "", setAside);
            } else {
                EXPECT_EQ(ReadBytes(path_), EntryText(appended[n]));
                EXPECT_EQ(ReadBytes(previous), before);
            }
        }
    }
}

TEST_F(ReceivedLogTest, StoresABatchWholeInOneLog) {
    const std::size_t limit = 1000;
    const struct {
        const char* name;
        std::vector<std::size_t> before;
        std::vector<std::size_t> batch;
        bool setAside;
    } cases[] = {
        {"within the limit", {100, 100}, {50, 0, 50}, false},
        {"past the limit", {100, 100, 100, 100, 100, 100}, {100, 100}, true},
        {"larger than the limit", {100}, {600, 600}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        path_ = folder_ / (std::string(c.name) + ".log");
        std::vector<std::size_t> sizes = c.before;
        sizes.insert(sizes.end(), c.batch.begin(), c.batch.end());
        const std::vector<LogEntry> entries = Numbered(sizes);
        const auto batchStart = entries.begin() + static_cast<std::ptrdiff_t>(c.before.size());
        ReceivedLog log(path_, limit);
        for (auto entry = entries.begin(); entry != batchStart; ++entry) log.Append(*entry);
        log.Append(std::vector<LogEntry>(batchStart, entries.end()));
        if (c.setAside) {
            EXPECT_EQ(Stored(), std::vector<LogEntry>(batchStart, entries.end()));
            EXPECT_EQ(ParseLog(ReadBytes(PreviousLogPath(path_))),
                      std::vector<LogEntry>(entries.begin(), batchStart));
        } else {
            EXPECT_EQ(Stored(), entries);
            EXPECT_FALSE(fs::exists(PreviousLogPath(path_)));
        }
    }
}

}  // namespace
}  // namespace zv::messenger
