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
                           "x\r\ny\x01\n\tindented\n2026-05-01T00:00:00+00:00\tfake",
                           "verified\tforged\n"};
    const LogEntry stored = {"2026-05-01T09:15:02+03:00",
                             "a\u2409b\u240Ac",
                             "\u2409nick\u240A",
                             "user\u240D",
                             "10.0.0.1",
                             "x\ny\u2401\n\tindented\n2026-05-01T00:00:00+00:00\tfake",
                             "verified\u2409forged\u240A"};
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

// The bytes of each file of a log: the log itself, then the ones kept before it, "" for
// one that is not there.
std::vector<std::string> Files(const fs::path& path, std::size_t kept) {
    std::vector<std::string> files;
    for (std::size_t n = 0; n <= kept; ++n) {
        const fs::path file = n == 0 ? path : PreviousLogPath(path, n);
        files.push_back(fs::exists(file) ? ReadBytes(file) : "");
    }
    return files;
}

// Past its limit the log is put aside whole, each log kept before it moves one place back
// and the oldest goes: the newest entries are in the log, every entry is whole, and the
// last `kept` logs are all there.
TEST_F(ReceivedLogTest, IsPutAsideWholeWhenItWouldPassItsLimit) {
    const std::size_t limit = 1000;
    const struct {
        const char* name;
        std::vector<std::size_t> textSizes;
    } cases[] = {
        {"equal entries", std::vector<std::size_t>(90, 60)},
        {"mixed sizes", {10,  300, 5,  120, 480, 0, 77,  250, 1,  1,  1,   333, 60,
                         444, 20,  20, 200, 700, 3, 600, 90,  90, 90, 500, 1}},
        {"an entry larger than the limit", {100, 100, 1500, 100, 1200, 1300, 100, 1100}},
    };
    for (const std::size_t kept : {std::size_t{1}, std::size_t{3}}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", keeping " + std::to_string(kept));
            path_ = folder_ / (std::string(c.name) + std::to_string(kept) + ".log");
            ReceivedLog log(path_, limit, kept);
            const std::vector<LogEntry> appended = Numbered(c.textSizes);
            std::vector<std::string> expected(kept + 1);
            for (std::size_t n = 0; n < appended.size(); ++n) {
                SCOPED_TRACE(n);
                log.Append(appended[n]);
                const std::string entry = EntryText(appended[n]);
                if (!expected[0].empty() && expected[0].size() + entry.size() > limit) {
                    expected.insert(expected.begin(), "");
                    expected.pop_back();
                }
                expected[0] += entry;
                ASSERT_EQ(Files(path_, kept), expected);
            }
            EXPECT_FALSE(fs::exists(PreviousLogPath(path_, kept + 1)));
        }
    }
}

// A rotation cut short, by a crash for one, leaves a gap among the older logs: the next
// one closes it and loses nothing but the oldest log.
TEST_F(ReceivedLogTest, ARotationCutShortLosesNothing) {
    path_ = folder_ / "received.log";
    const std::vector<LogEntry> entries = Numbered({100, 100, 100, 100});
    WriteBytes(path_, EntryText(entries[0]));
    WriteBytes(PreviousLogPath(path_, 1), EntryText(entries[1]));
    WriteBytes(PreviousLogPath(path_, 3), EntryText(entries[2]));
    ReceivedLog(path_, 200, 3).Append(entries[3]);
    EXPECT_EQ(Files(path_, 3),
              (std::vector<std::string>{EntryText(entries[3]), EntryText(entries[0]),
                                        EntryText(entries[1]), EntryText(entries[2])}));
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
