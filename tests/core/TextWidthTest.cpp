#include "core/TextWidth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/HistoryLines.h"

namespace zv {
namespace {

using Strings = std::vector<std::string>;

// A font of 13 pixels whose characters advance 499 64ths of a pixel, as a fixed-pitch face
// has it, but for DEL (192) and 0x98 (700), which the face lacks. It records what it is
// asked to measure.
class FakeFont {
public:
    FontAdvances ByPitch() {
        FontAdvances font = ByCharacter();
        font.fixedPitch = 499;
        font.odd = {0x7F, 0x98};
        return font;
    }

    FontAdvances ByCharacter() {
        FontAdvances font;
        font.measure = [this](unsigned char byte) {
            ++asked[byte];
            return byte == 0x7F ? 192 : byte == 0x98 ? 700 : 499;
        };
        return font;
    }

    std::map<unsigned char, int> asked;
};

std::string EveryByte() {
    std::string bytes;
    for (int byte = 1; byte < 256; ++byte) bytes += static_cast<char>(byte);
    return bytes;
}

TEST(TextWidthTest, ThePitchGivesWhatEveryCharacterAddsUpTo) {
    struct Case {
        std::string text;
        int pixels;
    };
    const Case cases[] = {
        {"", 0},
        {"Hello", 39},                     // 2495 / 64 = 38.98
        {"\xCF\xF0\xE8\xE2\xE5\xF2", 47},  // Cyrillic, 2994 / 64 = 46.78
        {"a\tb\x01\x1F", 39},              // a tab and control bytes at the pitch
        {"\x98", 11},                      // 700 / 64 = 10.94
        {"\x7F\x7F", 6},                   // 384 / 64
        {"abc\x7F", 26},                   // 1689 / 64 = 26.39
        {EveryByte(), 1987},               // 253 * 499 + 192 + 700 = 127139
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        FakeFont font;
        EXPECT_EQ(TextWidth(c.text, font.ByPitch()), c.pixels);
        EXPECT_EQ(TextWidth(c.text, font.ByCharacter()), c.pixels);
    }
}

TEST(TextWidthTest, TheWidestLineIsTheWidestOnceOddCharactersAreCounted) {
    struct Case {
        const char* name;
        Strings lines;
        Strings added;  // after the file's lines
        int pixels;
    };
    const Case cases[] = {
        {"no line", {}, {}, 0},
        {"the longest", {"ab", "abc", "a"}, {}, 23},
        {"an empty line", {""}, {}, 0},
        {"narrower odd characters", {"\x98\x98", "abc"}, {}, 23},
        {"one as long but wider", {"abc", "\x98\x98\x98"}, {}, 33},
        {"a shorter but wider one", {"abcd", "\x98\x98\x98"}, {}, 33},
        {"a longer but narrower one", {"\x7F\x7F\x7F\x7F\x7F", "abc"}, {}, 23},
        {"control bytes at the pitch", {"ab\x01\x02", "abc"}, {}, 31},
        {"an added one wider", {"abcd"}, {"\x98\x98\x98"}, 33},
        {"an added one narrower", {"abc"}, {"\x7F\x7F\x7F\x7F\x7F"}, 23},
        {"a lone break in an added one", {"abc"}, {"a\rb\nc\r\nd"}, 62},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HistoryBuffer lines = test::FileBuffer(c.lines);
        for (const std::string& line : c.added) lines.Append(line);
        FakeFont font;
        EXPECT_EQ(WidestLineWidth(lines, font.ByPitch()), c.pixels);
        EXPECT_EQ(WidestLineWidth(lines, font.ByCharacter()), c.pixels);
        int widest = 0;
        for (const std::string& line : test::Lines(lines))
            widest = std::max(widest, TextWidth(line, font.ByCharacter()));
        EXPECT_EQ(widest, c.pixels);
    }
}

TEST(TextWidthTest, ThePitchMeasuresOnlyTheOddCharactersALineHolds) {
    FakeFont font;
    const FontAdvances byPitch = font.ByPitch();
    HistoryBuffer lines =
        test::FileBuffer({"\xCF\xF0\xE8\xE2\xE5\xF2", "a\tb", std::string(300, 'x')});
    EXPECT_EQ(WidestLineWidth(lines, byPitch), 2339);
    EXPECT_EQ(TextWidth("plain text", byPitch), 78);
    EXPECT_TRUE(font.asked.empty());

    lines.Append("\x98\x01\x98");
    EXPECT_EQ(WidestLineWidth(lines, byPitch), 2339);
    EXPECT_EQ(TextWidth("\x98\x98", byPitch), 22);
    // Once per measuring.
    EXPECT_EQ(font.asked, (std::map<unsigned char, int>{{0x98, 2}}));
}

TEST(TextWidthTest, AProportionalFaceMeasuresEachCharacterItMeetsOnce) {
    FakeFont font;
    const HistoryBuffer lines = test::FileBuffer({"abc", "\x98",
                                                  "\xC0"
                                                  "a\x98",
                                                  "ab"});
    // 1497, 700, 1698 and 998 64ths of a pixel.
    EXPECT_EQ(WidestLineWidth(lines, font.ByCharacter()), 27);
    EXPECT_EQ(font.asked,
              (std::map<unsigned char, int>{{'a', 1}, {'b', 1}, {'c', 1}, {0x98, 1}, {0xC0, 1}}));
}

}  // namespace
}  // namespace zv
