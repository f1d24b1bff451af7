#include <gtest/gtest.h>

#include "platform/Regional.h"

namespace zv {
namespace {

struct Case {
    const char* locale;
    RegionalFormats formats;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.locale;
}

class RegionalWin32 : public ::testing::TestWithParam<Case> {};

TEST_P(RegionalWin32, ReadsTheLocalesPatterns) {
    const RegionalFormats formats = RegionalFormatsFor(GetParam().locale);
    const RegionalFormats& expected = GetParam().formats;
    EXPECT_EQ(formats.shortDate, expected.shortDate);
    EXPECT_EQ(formats.timeSeparator, expected.timeSeparator);
    EXPECT_EQ(formats.hourLeadingZero, expected.hourLeadingZero);
    EXPECT_EQ(formats.twelveHour, expected.twelveHour);
    EXPECT_EQ(formats.amMarker, expected.amMarker);
    EXPECT_EQ(formats.pmMarker, expected.pmMarker);
    EXPECT_EQ(formats.markerBeforeTime, expected.markerBeforeTime);
}

// The patterns Wine gives each locale are in the comments; Windows' own differ for some.
INSTANTIATE_TEST_SUITE_P(Locales, RegionalWin32,
                         ::testing::Values(
                             // dd.MM.yyyy, HH:mm:ss
                             Case{"ru-RU", {"dd.MM.yyyy", ":", true, false, "AM", "PM", false}},
                             // the same locale written as on Linux
                             Case{"ru_RU", {"dd.MM.yyyy", ":", true, false, "AM", "PM", false}},
                             // M/d/yyyy, h:mm:ss tt
                             Case{"en-US", {"M/d/yyyy", ":", false, true, "AM", "PM", false}},
                             // d.M.yyyy, HH:mm:ss
                             Case{"de-DE", {"d.M.yyyy", ":", true, false, "AM", "PM", false}},
                             // unknown to the system: the defaults
                             Case{"xx-NOWHERE", RegionalFormats{}}),
                         [](const auto& param) {
                             std::string name = param.param.locale;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name + std::to_string(param.index);
                         });

}  // namespace
}  // namespace zv
