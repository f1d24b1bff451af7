#include "core/History.h"

#include <gtest/gtest.h>

#include "core/Text.h"
#include "tests/HistoryLines.h"
#include "tests/core/TestFolder.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

RegionalFormats Russian() {
    return {};
}

RegionalFormats UnitedStates() {
    return {.shortDate = "M/d/yy",
            .timeSeparator = ":",
            .hourLeadingZero = false,
            .twelveHour = true,
            .amMarker = "AM",
            .pmMarker = "PM",
            .markerBeforeTime = false};
}

RegionalFormats MarkerFirst() {
    return {.shortDate = "yyyy-MM-dd",
            .timeSeparator = ":",
            .hourLeadingZero = true,
            .twelveHour = true,
            .amMarker = std::string(u8"дп"_cp1251),
            .pmMarker = std::string(u8"пп"_cp1251),
            .markerBeforeTime = true};
}

RegionalFormats Pattern(std::string shortDate, std::string timeSeparator = ":") {
    RegionalFormats formats;
    formats.shortDate = std::move(shortDate);
    formats.timeSeparator = std::move(timeSeparator);
    return formats;
}

LocalDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                 int millisecond = 0) {
    return {year, month, day, hour, minute, second, millisecond};
}

TEST(DateTimeTextTest, RendersTheShortDateAndTheTimeUnlessMidnight) {
    struct Case {
        LocalDateTime when;
        RegionalFormats formats;
        std::string text;
    };
    RegionalFormats noZero = Russian();
    noZero.hourLeadingZero = false;
    RegionalFormats noMarkers = UnitedStates();
    noMarkers.amMarker = noMarkers.pmMarker = "";
    const Case cases[] = {
        {At(2026, 3, 5, 7, 8, 9), Russian(), "05.03.2026 07:08:09"},
        {At(2026, 3, 5, 7, 8, 9), noZero, "05.03.2026 7:08:09"},
        {At(2026, 11, 25, 17, 0, 0), noZero, "25.11.2026 17:00:00"},
        {At(2026, 12, 31, 0, 0, 0, 999), Russian(), "31.12.2026"},
        {At(2026, 12, 31, 0, 0, 1), noZero, "31.12.2026 0:00:01"},
        {At(2026, 12, 31, 0, 1, 0), Russian(), "31.12.2026 00:01:00"},
        {At(2026, 3, 5, 0, 30, 0), UnitedStates(), "3/5/26 12:30:00 AM"},
        {At(2026, 3, 5, 11, 59, 59), UnitedStates(), "3/5/26 11:59:59 AM"},
        {At(2026, 3, 5, 12, 5, 7), UnitedStates(), "3/5/26 12:05:07 PM"},
        {At(2026, 3, 5, 13, 0, 0), UnitedStates(), "3/5/26 1:00:00 PM"},
        {At(2026, 10, 15, 23, 59, 59), UnitedStates(), "10/15/26 11:59:59 PM"},
        {At(2026, 3, 5, 0, 0, 0), UnitedStates(), "3/5/26"},
        {At(2026, 3, 5, 13, 0, 0), noMarkers, "3/5/26 1:00:00"},
        {At(2026, 3, 5, 9, 15, 0), MarkerFirst(), "2026-03-05 \xE4\xEF 09:15:00"},
        {At(2026, 3, 5, 21, 15, 0), MarkerFirst(), "2026-03-05 \xEF\xEF 09:15:00"},
        {At(2026, 3, 5, 7, 8, 9), Pattern("d/M/yyyy", "."), "5/3/2026 07.08.09"},
        {At(2005, 1, 2), Pattern("yy MM dd"), "05 01 02"},
        {At(999, 1, 2), Pattern("yyyy|yy"), "0999|99"},
        {At(2026, 3, 5), Pattern("dd.MM.yyyy' \xE3.'"), "05.03.2026 \xE3."},
        {At(2026, 3, 5), Pattern("d''M"), "5'3"},
        {At(2026, 3, 5), Pattern("'o''clock' d 'dMy'"), "o'clock 5 dMy"},
    };
    for (const Case& c : cases) EXPECT_EQ(DateTimeText(c.when, c.formats), c.text);
}

TEST(HistoryStampTest, TurnsEverySpaceIntoAnUnderscore) {
    EXPECT_EQ(HistoryStamp(At(2026, 3, 5, 0, 30, 0), UnitedStates()), "3/5/26_12:30:00_AM");
    EXPECT_EQ(HistoryStamp(At(2026, 3, 5, 9, 15, 0), MarkerFirst()),
              "2026-03-05_\xE4\xEF_09:15:00");
    EXPECT_EQ(HistoryStamp(At(2026, 3, 5, 7, 8, 9), Pattern("dd MM yyyy")), "05_03_2026_07:08:09");
    EXPECT_EQ(HistoryStamp(At(2026, 3, 5), Russian()), "05.03.2026");
}

TEST(HistoryRecordTest, WritesOnlyCrLfPairsAsBackslashN) {
    struct Case {
        std::string_view message, record;
    };
    const Case cases[] = {
        {"Hi", "S T \"Hi\""},
        {"one\r\ntwo\r\nthree", "S T \"one\\ntwo\\nthree\""},
        {"\xC4\xE0\r\n\r\n\xCD\xE5\xF2", "S T \"\xC4\xE0\\n\\n\xCD\xE5\xF2\""},
        {"lone\rcr\nlf", "S T \"lone\rcr\nlf\""},
        {"C:\\new", "S T \"C:\\new\""},
    };
    for (const Case& c : cases) EXPECT_EQ(HistoryRecord("S", "T", c.message), c.record);
}

TEST(HistoryFieldTest, SplitsAtTheFirstTwoSpaces) {
    struct Case {
        std::string_view record;
        std::string_view stamp, token, body;
    };
    const Case cases[] = {
        {"05.03.2026_07:08:09 BUH \"Hi there\"", "05.03.2026_07:08:09", "BUH", "Hi there"},
        {"s * \"a\\nb\"", "s", "*", "a\\nb"},
        {"s t \"a\"b\"\"", "s", "t", "ab"},
        {"s t body", "s", "t", "body"},
        {"s t ", "s", "t", ""},
        {"stamp token", "stamp", "", ""},
        {"stamp ", "stamp", "", ""},
        {" t \"x\"", "", "t", "x"},
        {"  \"x\"", "", "", "x"},
        {"nospace", "", "", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HistoryField(c.record, 1), c.stamp) << c.record;
        EXPECT_EQ(HistoryField(c.record, 2), c.token) << c.record;
        EXPECT_EQ(HistoryField(c.record, 3), c.body) << c.record;
        for (const int n : {-1, 0, 4}) EXPECT_EQ(HistoryField(c.record, n), "") << c.record;
    }
}

TEST(RecallRecordTest, GivesTokenAndMessageOrOnlyTheWholeRecord) {
    struct Case {
        std::string_view entry;
        std::optional<Recall> recall;
    };
    const Case cases[] = {
        {"s BUH \"one\\ntwo\\nthree\"", Recall{"BUH", "one\r\ntwo\r\nthree"}},
        {"s * \"\xC2\xF1\xE5\xEC \xEF\xF0\xE8\xE2\xE5\xF2\"",
         Recall{"*", "\xC2\xF1\xE5\xEC \xEF\xF0\xE8\xE2\xE5\xF2"}},
        {" \t s X \"m\" \r\n", Recall{"X", "m"}},
        {"s X \"C:\\new\"", Recall{"X", "C:\r\new"}},
        {"stamp token", Recall{"", "stamp token"}},
        {"s X \"\"", Recall{"", "s X \"\""}},
        {"s X ", Recall{"", "s X"}},
        {"  junk  ", Recall{"", "junk"}},
        {"", std::nullopt},
        {" \r\n\t", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Recall> recall = RecallRecord(c.entry);
        ASSERT_EQ(recall.has_value(), c.recall.has_value()) << c.entry;
        if (!recall) continue;
        EXPECT_EQ(recall->token, c.recall->token) << c.entry;
        EXPECT_EQ(recall->message, c.recall->message) << c.entry;
    }
}

TEST(RecallRecordTest, BringsBackWhatWasRecorded) {
    const std::string_view messages[] = {"Hi", "one\r\ntwo\r\nthree",
                                         "\xCF\xF0\xE8\xE2\xE5\xF2,\r\n  \xEC\xE8\xF0!"};
    for (const std::string_view message : messages) {
        const std::string stamp = HistoryStamp(At(2026, 3, 5, 0, 30, 0), UnitedStates());
        const std::optional<Recall> recall = RecallRecord(HistoryRecord(stamp, "*", message));
        ASSERT_TRUE(recall);
        EXPECT_EQ(recall->token, "*");
        EXPECT_EQ(recall->message, message);
    }
}

// The history file in a fresh folder.
class HistoryFileTest : public test::TestFolder {
protected:
    // The loaded lines, or nothing when there was no file.
    std::optional<Lines> Load() const {
        std::optional<HistoryBuffer> history = LoadHistory(file_);
        if (!history) return std::nullopt;
        return test::Lines(*history);
    }

    void Save(const Lines& records) const { SaveHistory(file_, test::Buffer(records)); }

    void SetUp() override {
        TestFolder::SetUp();
        file_ = folder_ / "History.txt";
    }

    fs::path file_;
};

TEST_F(HistoryFileTest, SavedRecordsMatchTheGoldenFileByteForByte) {
    const Lines records = {
        HistoryRecord(HistoryStamp(At(2026, 3, 5, 7, 8, 9), Russian()), "BUH",
                      u8"Привет\r\nмир"_cp1251),
        HistoryRecord(HistoryStamp(At(2026, 3, 5, 12, 30, 0), Russian()), "*",
                      u8"Обед привезли!"_cp1251),
        HistoryRecord(HistoryStamp(At(2026, 3, 5, 0, 30, 0), UnitedStates()), "srv-01.local",
                      "C:\\new\r\nfolder"),
    };
    Save(records);
    EXPECT_EQ(test::ReadBytes(file_), test::ReadBytes(test::Golden("history_saved.txt")));

    fs::copy_file(test::Golden("history_saved.txt"), file_, fs::copy_options::overwrite_existing);
    EXPECT_EQ(Load(), records);
}

TEST_F(HistoryFileTest, LoadsHandWrittenLineBreaksAndStopsAtNul) {
    const Lines entries = {
        "05.03.2026_07:08:09 BUH \"a\"",
        "",
        std::string(u8"05.03.2026 * \"Всем\""_cp1251),
        std::string(u8"ещё строка"_cp1251),
        "05.03.2026_07:08:10 X \"b\"",
    };
    EXPECT_EQ(test::Lines(*LoadHistory(test::Golden("history_mixed_breaks.txt"))), entries);

    // Saving normalises every break to CR LF and drops what followed the NUL.
    Save(entries);
    EXPECT_EQ(test::ReadBytes(file_), std::string(u8"05.03.2026_07:08:09 BUH \"a\"\r\n"
                                                  u8"\r\n"
                                                  u8"05.03.2026 * \"Всем\"\r\n"
                                                  u8"ещё строка\r\n"
                                                  u8"05.03.2026_07:08:10 X \"b\"\r\n"_cp1251));
    EXPECT_EQ(Load(), entries);
}

TEST_F(HistoryFileTest, LoneBreaksInAMessageSplitTheRecordOnTheNextLoad) {
    Save({HistoryRecord("s", "T", "a\rb\r\nc\nd")});
    EXPECT_EQ(test::ReadBytes(file_), "s T \"a\rb\\nc\nd\"\r\n");
    EXPECT_EQ(Load(), (Lines{"s T \"a", "b\\nc", "d\""}));
}

TEST_F(HistoryFileTest, EmptyListAndEmptyFile) {
    Save({});
    ASSERT_TRUE(FileExists(file_));
    EXPECT_EQ(test::ReadBytes(file_), "");
    EXPECT_EQ(Load(), Lines{});
}

TEST_F(HistoryFileTest, AbsentFileOrFolderInItsPlaceLoadsNothing) {
    EXPECT_EQ(Load(), std::nullopt);
    fs::create_directory(file_);
    EXPECT_EQ(Load(), std::nullopt);
}

TEST_F(HistoryFileTest, ClearDeletesAnExistingFileOnly) {
    EXPECT_FALSE(ClearHistory(file_));
    Save({"record"});
    EXPECT_TRUE(ClearHistory(file_));
    EXPECT_FALSE(fs::exists(file_));
    fs::create_directory(file_);
    EXPECT_FALSE(ClearHistory(file_));
    EXPECT_TRUE(fs::is_directory(file_));
}

}  // namespace
}  // namespace zv
