#include "core/Text.h"

#include <gtest/gtest.h>

#include "tests/core/TestFolder.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

TEST(TrimTest, RemovesBytesUpTo32AtBothEndsOnly) {
    struct Case {
        std::string_view text;
        std::string_view trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"  abc  ", "abc"},
        {"\r\n  first\r\n\r\n  second  \r\n", "first\r\n\r\n  second"},
        {std::string_view("\0\x01 x\x1F\x20\0", 7), "x"},
        {" a b ", "a b"},
        {"\x7F!\x7F", "\x7F!\x7F"},
        // Cyrillic letters and the no-break space (0xA0) are not blanks.
        {" \xC0\xFF ", "\xC0\xFF"},
        {"\xA0\xE0\xA0", "\xA0\xE0\xA0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Trim(c.text), c.trimmed) << '"' << c.text << '"';
}

TEST(PosTest, IsOneBasedAndZeroWhenAbsentOrEmpty) {
    struct Case {
        std::string_view search;
        std::string_view text;
        std::size_t pos;
    };
    const Case cases[] = {
        {"a", "abc", 1}, {"c", "abc", 3},    {"bc", "abcbc", 2},
        {"x", "abc", 0}, {"", "abc", 0},     {"", "", 0},
        {"a", "", 0},    {"abcd", "abc", 0}, {"\xE2", "\xC2\xF1\xE5\xEC\xE2", 5},
        {"A", "a", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Pos(c.search, c.text), c.pos) << '"' << c.search << "\" in \"" << c.text << '"';
}

TEST(SubstituteAllTest, ReplacesLeftToRightWithoutOverlapOrRescanning) {
    struct Case {
        std::string_view source, search, replacement, result;
    };
    const Case cases[] = {
        {"abc", "", "x", "abc"},
        {"", "a", "x", ""},
        {"abc", "x", "y", "abc"},
        {"a\"b\"c\"", "\"", "", "abc"},
        {"aaa", "aa", "X", "Xa"},
        {"aba", "a", "aa", "aabaa"},
        {"ab", "a", "ab", "abb"},
        {"one\r\ntwo\r\nthree", "\r\n", "\\n", "one\\ntwo\\nthree"},
        {"a\\nb\\n", "\\n", "\r\n", "a\r\nb\r\n"},
        {"\xC4\xE0 \xC4\xE0", "\xC4\xE0", "\xCD\xE5\xF2", "\xCD\xE5\xF2 \xCD\xE5\xF2"},
        {"x y z", " ", "_", "x_y_z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SubstituteAll(c.source, c.search, c.replacement), c.result)
            << '"' << c.source << "\" \"" << c.search << "\" -> \"" << c.replacement << '"';
}

TEST(Cp1251LiteralTest, StoresProgramTextsAsCodePageBytes) {
    EXPECT_EQ(u8"Всем"_cp1251, "\xC2\xF1\xE5\xEC");
    EXPECT_EQ(u8"<Не выбран>"_cp1251, "<\xCD\xE5 \xE2\xFB\xE1\xF0\xE0\xED>");
    EXPECT_EQ(u8"Ёё№«»—"_cp1251, "\xA8\xB8\xB9\xAB\xBB\x97");
}

TEST(Cp1251ConversionTest, UnmappableAndMalformedUtf8BecomesQuestionMarks) {
    struct Case {
        std::string_view utf8;
        std::string_view cp1251;
    };
    const Case cases[] = {
        {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xCF\xF0\xE8\xE2\xE5\xF2"},
        {"\xE2\x82\xAC \xE2\x84\x96", "\x88 \xB9"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "??"},
        {"\xF0\x9F\x98\x80!", "?!"},
        {"\xEF\xBF\xBD", "?"},
        {"\xD0", "?"},
        {"\xD0"
         "A",
         "?A"},
        {"\xC0\xAF", "??"},
        {"\xED\xA0\x80", "???"},
        {"\xF4\x90\x80\x80", "????"},
        {"\xFF\xFE", "??"},
    };
    for (const Case& c : cases) EXPECT_EQ(Utf8ToCp1251(c.utf8), c.cp1251) << c.utf8;
}

TEST(Cp1251ConversionTest, UnmappableAndLoneSurrogateUtf16BecomesQuestionMarks) {
    struct Case {
        std::u16string_view utf16;
        std::string_view cp1251;
    };
    const Case cases[] = {
        {u"\u0412\u0441\u0435\u043C", "\xC2\xF1\xE5\xEC"},
        {u"\u65E5x", "?x"},
        {u"\U0001F600", "?"},
        {u"a\xD800"
         u"b",
         "a?b"},
        {u"\xDC00", "?"},
        {u"\xD83D", "?"},
    };
    for (const Case& c : cases) EXPECT_EQ(Utf16ToCp1251(c.utf16), c.cp1251) << c.cp1251;
}

TEST(SplitLinesTest, BreaksAtCrLfLoneCrAndLoneLfAndStopsAtNul) {
    struct Case {
        std::string_view text;
        Lines lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"\r\n", {""}},
        {"a\nb\rc\r\nd\n", {"a", "b", "c", "d"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\n", {"a", ""}},
        {"a\r\r\n", {"a", ""}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r", {"a"}},
        {std::string_view("a\r\nb\0c\r\nd", 10), {"a", "b"}},
        {std::string_view("\0a\r\n", 4), {}},
        {"\xCF\xF0\xE8\xE2\xE5\xF2\r\n\xE4\xF0\xF3\xE3\r\n",
         {"\xCF\xF0\xE8\xE2\xE5\xF2", "\xE4\xF0\xF3\xE3"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines) << '"' << c.text << '"';
}

TEST(PathTextTest, ShowsFileNamesInCodePage1251) {
    EXPECT_EQ(PathText(u8"/tmp/Журнал.txt"), "/tmp/\xC6\xF3\xF0\xED\xE0\xEB.txt");
}

using TextFileTest = test::TestFolder;

TEST_F(TextFileTest, ReadLinesSplitsTheFileBytes) {
    test::WriteBytes(folder_ / "mixed.txt",
                     std::string("\xC2\xF1\xE5\xEC\r\nb\nc\r\r\nd\0tail\r\n", 21));
    EXPECT_EQ(ReadLines(folder_ / "mixed.txt"), (Lines{"\xC2\xF1\xE5\xEC", "b", "c", "", "d"}));
    test::WriteBytes(folder_ / "empty.txt", "");
    EXPECT_EQ(ReadLines(folder_ / "empty.txt"), Lines{});
}

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 % 251);
    return bytes;
}

TEST_F(TextFileTest, ReadFileReadsEveryByteWhateverTheSize) {
    // Around a page, half a megabyte and the 2 MB stretches a large buffer is made of.
    const std::size_t sizes[] = {
        0, 1, 4095, 4097, 512u << 10, (2u << 20) - 1, (2u << 20) + 4097, 5u << 20};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string bytes = Pattern(size);
        test::WriteBytes(folder_ / "file", bytes);
        EXPECT_EQ(ReadFile(folder_ / "file").View(), bytes);
    }
}

TEST_F(TextFileTest, WriteFileAtomicallyCreatesAndReplacesWithExactBytes) {
    const fs::path file = folder_ / "History.txt";
    const std::string bytes("\xC2\xF1\xE5\xEC\r\n\0x\n", 9);
    WriteFileAtomically(file, bytes);
    EXPECT_EQ(test::ReadBytes(file), bytes);
    WriteFileAtomically(file, "short");
    EXPECT_EQ(test::ReadBytes(file), "short");
    WriteFileAtomically(file, "");
    EXPECT_EQ(test::ReadBytes(file), "");
    EXPECT_EQ(test::Names(folder_), (std::vector<std::string>{"History.txt"}));
}

}  // namespace
}  // namespace zv
