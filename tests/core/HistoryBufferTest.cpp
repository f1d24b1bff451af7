#include "core/HistoryBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/HistoryLines.h"

namespace zv {
namespace {

using Strings = std::vector<std::string>;
using test::FromFile;
using test::Lines;

struct FileCase {
    std::string text;
    Strings lines;
};

// Two hundred lines of many lengths, some empty, after every kind of break in turn: more
// than lie between three of the kept starts.
FileCase ManyLines() {
    const char* breaks[] = {"\r\n", "\n", "\r"};
    FileCase many;
    for (int i = 0; i < 200; ++i) {
        std::string line = i % 7 == 3 ? ""
                                      : "line " + std::to_string(i) +
                                            std::string(static_cast<std::size_t>(i % 5), 'x');
        many.text += line + breaks[i % 3];
        many.lines.push_back(std::move(line));
    }
    return many;
}

// Every kind of break, before and after lines of every length, and what a NUL cuts off.
std::vector<FileCase> Files() {
    using namespace std::string_literals;
    return {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"\r\n", {""}},
        {"\n", {""}},
        {"\r", {""}},
        {"a\nb\rc\r\nd\n", {"a", "b", "c", "d"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\n", {"a", ""}},
        {"a\r\r\n", {"a", ""}},
        {"\r\r\n\n\r", {"", "", "", ""}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r", {"a"}},
        {"a\r\nb\0c\r\nd"s, {"a", "b"}},
        {"ab\r\0\n"s, {"ab"}},
        {"\0a\r\n"s, {}},
        {"\xCF\xF0\xE8\xE2\xE5\xF2\r\n\xE4\xF0\xF3\xE3\r\n",
         {"\xCF\xF0\xE8\xE2\xE5\xF2", "\xE4\xF0\xF3\xE3"}},
        ManyLines(),
    };
}

TEST(HistoryBufferTest, GivesTheFilesLinesAndTheLongest) {
    for (const FileCase& c : Files()) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const HistoryBuffer buffer = FromFile(c.text);
        EXPECT_EQ(Lines(buffer), c.lines);
        Strings walked;
        buffer.ForEach([&](std::string_view line) { walked.emplace_back(line); });
        EXPECT_EQ(walked, c.lines);
        std::size_t longest = 0;
        for (const std::string& line : c.lines) longest = std::max(longest, line.size());
        EXPECT_EQ(buffer.LongestLine(), longest);
    }
}

TEST(HistoryBufferTest, RemovingTheLastLineKeepsEveryOtherAsItWas) {
    for (const FileCase& c : Files()) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        HistoryBuffer buffer = FromFile(c.text);
        for (Strings left = c.lines; !left.empty();) {
            buffer.RemoveLast();
            left.pop_back();
            ASSERT_EQ(Lines(buffer), left);
        }
    }
}

TEST(HistoryBufferTest, AddedLinesFollowTheFilesLinesAndAreRemovedFirst) {
    HistoryBuffer buffer = FromFile("old\nlongest old\r\n");
    buffer.Append("new");
    buffer.Append("the longest line of all");
    EXPECT_EQ(Lines(buffer), (Strings{"old", "longest old", "new", "the longest line of all"}));
    EXPECT_EQ(buffer.LongestLine(), 23u);

    buffer.RemoveLast();
    EXPECT_EQ(Lines(buffer), (Strings{"old", "longest old", "new"}));
    EXPECT_EQ(buffer.LongestLine(), 11u) << "the longest went with its line";
    buffer.RemoveLast();
    buffer.RemoveLast();
    EXPECT_EQ(Lines(buffer), Strings{"old"});
    EXPECT_EQ(buffer.LongestLine(), 3u);
    buffer.Append("x");
    EXPECT_EQ(Lines(buffer), (Strings{"old", "x"}));
}

TEST(HistoryBufferTest, HoldsOnlyTheBytesOfItsLines) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string file;
        Strings added;
        bool removeLast;
        char byte;
        bool held;
    };
    const Case cases[] = {
        {"in a line of the file", "ab\r\ncd\r\n", {}, false, 'd', true},
        {"in no line", "ab\r\ncd\r\n", {"ef"}, false, 'x', false},
        {"in an added line", "ab\r\n", {"ef"}, false, 'f', true},
        {"a break between the file's lines", "ab\r\ncd\nef\r", {}, false, '\n', false},
        {"a CR between them", "ab\r\ncd\nef\r", {}, false, '\r', false},
        {"a lone CR in an added line", "ab\r\n", {"e\rf"}, false, '\r', true},
        {"after a NUL", "ab\r\n\0cd"s, {}, false, 'c', false},
        {"in a line taken away", "ab\r\ncd\r\n", {}, true, 'd', false},
        {"in an added line taken away", "ab\r\n", {"ef"}, true, 'f', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HistoryBuffer buffer = FromFile(c.file);
        for (const std::string& line : c.added) buffer.Append(line);
        if (c.removeLast) buffer.RemoveLast();
        EXPECT_EQ(buffer.Holds(c.byte), c.held);
    }
}

TEST(HistoryBufferTest, ClearLeavesNoLine) {
    HistoryBuffer buffer = FromFile("a\r\nb\r\n");
    buffer.Append("c");
    buffer.Clear();
    EXPECT_EQ(buffer.Count(), 0u);
    EXPECT_EQ(buffer.LongestLine(), 0u);
    EXPECT_EQ(buffer.Text(), "");
    buffer.Append("d");
    EXPECT_EQ(Lines(buffer), Strings{"d"});
}

TEST(HistoryBufferTest, TextEndsEveryLineWithCrLf) {
    struct Case {
        std::string_view file;
        Strings added;
        std::string text;
    };
    const Case cases[] = {
        {"", {}, ""},
        {"", {""}, "\r\n"},
        {"", {"a", "", "\xC2\xF1\xE5\xEC"}, "a\r\n\r\n\xC2\xF1\xE5\xEC\r\n"},
        {"a\nb\rc", {}, "a\r\nb\r\nc\r\n"},
        {"a\r\n\r\nb\n", {"c"}, "a\r\n\r\nb\r\nc\r\n"},
        {std::string_view("a\nb\0c\n", 6), {"d"}, "a\r\nb\r\nd\r\n"},
        {"a\nb\r\nc\rd", {"e\rf"}, "a\r\nb\r\nc\r\nd\r\ne\rf\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.file)));
        HistoryBuffer buffer = FromFile(c.file);
        for (const std::string& line : c.added) buffer.Append(line);
        EXPECT_EQ(buffer.Text(), c.text);
    }
}

}  // namespace
}  // namespace zv
