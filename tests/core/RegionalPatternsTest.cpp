#include <gtest/gtest.h>

#include "core/RegionalPatterns.h"
#include "core/Text.h"

namespace zv {
namespace {

struct DateCase {
    std::string pattern;
    std::string stamp;
};

class StampDatePatternTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(StampDatePatternTest, KeepsTheNumbersOnly) {
    EXPECT_EQ(StampDatePattern(GetParam().pattern), GetParam().stamp);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, StampDatePatternTest,
    ::testing::Values(DateCase{"dd.MM.yyyy", "dd.MM.yyyy"}, DateCase{"M/d/yyyy", "M/d/yyyy"},
                      DateCase{"yyyy-MM-dd", "yyyy-MM-dd"}, DateCase{"d.M.yy", "d.M.yy"},
                      // a lone y is the year without its century
                      DateCase{"d/M/y", "d/M/yy"}, DateCase{"dd.MM.yyyyy", "dd.MM.yyyy"},
                      // month names become numbers
                      DateCase{"d MMMM yyyy", "d MM yyyy"}, DateCase{"d-MMM-yy", "d-MM-yy"},
                      // a weekday goes with the separator after it
                      DateCase{"dddd", ""}, DateCase{"dddd, MMMM d, yyyy", "MM d, yyyy"},
                      DateCase{"ddd dd.MM.yyyy", "dd.MM.yyyy"},
                      // quoted text is literal; quoted again only where the stamp would read it
                      DateCase{"yyyy'/'MM'/'dd", "yyyy/MM/dd"},
                      DateCase{"d 'de' MMMM 'de' yyyy", "d' de 'MM' de 'yyyy"},
                      DateCase{"dd.MM.yyyy 'it''s'", "dd.MM.yyyy' it''s'"},
                      DateCase{"dd''MM", "dd''''MM"},
                      DateCase{std::string(u8"d.M.yyyy 'г.'"_cp1251),
                               std::string(u8"d.M.yyyy г."_cp1251)},
                      // an unclosed quote runs to the end
                      DateCase{"dd.MM 'yyyy", "dd.MM' yyyy'"}));

struct TimeCase {
    std::string pattern;
    bool hourLeadingZero;
    std::string separator;
    std::optional<std::string> marker;  // the marker's letters
    bool markerBeforeTime;
};

class ReadTimePatternTest : public ::testing::TestWithParam<TimeCase> {};

// In Windows' letters: t is the day-period marker.
TEST_P(ReadTimePatternTest, FindsTheHourTheSeparatorAndTheMarker) {
    const TimeCase& c = GetParam();
    const TimePattern time = ReadTimePattern(c.pattern, "hHmst", "t");
    EXPECT_EQ(time.hourLeadingZero, c.hourLeadingZero);
    EXPECT_EQ(time.separator, c.separator);
    ASSERT_EQ(time.marker.has_value(), c.marker.has_value());
    if (c.marker) {
        EXPECT_EQ(std::string(time.marker->count, time.marker->letter), *c.marker);
        EXPECT_EQ(time.markerBeforeTime, c.markerBeforeTime);
    }
}

INSTANTIATE_TEST_SUITE_P(Patterns, ReadTimePatternTest,
                         ::testing::Values(TimeCase{"H:mm:ss", false, ":", std::nullopt, false},
                                           TimeCase{"HH:mm:ss", true, ":", std::nullopt, false},
                                           TimeCase{"HH:mm", true, ":", std::nullopt, false},
                                           TimeCase{"h:mm:ss tt", false, ":", "tt", false},
                                           TimeCase{"hh:mm:ss t", true, ":", "t", false},
                                           TimeCase{"tt h:mm:ss", false, ":", "tt", true},
                                           TimeCase{"H.mm.ss", false, ".", std::nullopt, false},
                                           TimeCase{"HH' h 'mm' min 'ss' s'", true, " h ",
                                                    std::nullopt, false},
                                           // no hour: the defaults
                                           TimeCase{"mm:ss", true, ":", std::nullopt, false}));

// Qt's letters, where a and A are the marker and t the time zone.
TEST(ReadTimePatternQtLetters, TellsTheMarkerFromTheTimeZone) {
    const TimePattern time = ReadTimePattern("h:mm:ss AP t", "hHmsaApPt", "aA");
    ASSERT_TRUE(time.marker);
    EXPECT_EQ(time.marker->letter, 'A');
    EXPECT_FALSE(time.markerBeforeTime);
    EXPECT_FALSE(ReadTimePattern("HH:mm:ss t", "hHmsaApPt", "aA").marker);
}

}  // namespace
}  // namespace zv
