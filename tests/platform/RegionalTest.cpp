#include <gtest/gtest.h>

#include "core/Text.h"
#include "platform/Regional.h"

namespace {

using zv::operator""_cp1251;

struct Case {
    const char* locale;
    std::string shortDate;
    std::string timeSeparator;
    bool hourLeadingZero;
    bool twelveHour;
    std::string amMarker;
    std::string pmMarker;
    bool markerBeforeTime;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.locale;
}

class RegionalFormatsFor : public ::testing::TestWithParam<Case> {};

TEST_P(RegionalFormatsFor, ReadsTheLocalesPatterns) {
    const Case& c = GetParam();
    const zv::RegionalFormats formats = zv::RegionalFormatsFor(c.locale);
    EXPECT_EQ(formats.shortDate, c.shortDate);
    EXPECT_EQ(formats.timeSeparator, c.timeSeparator);
    EXPECT_EQ(formats.hourLeadingZero, c.hourLeadingZero);
    EXPECT_EQ(formats.twelveHour, c.twelveHour);
    if (c.twelveHour) {
        EXPECT_EQ(formats.amMarker, c.amMarker);
        EXPECT_EQ(formats.pmMarker, c.pmMarker);
        EXPECT_EQ(formats.markerBeforeTime, c.markerBeforeTime);
    }
}

// The patterns Qt gives each locale are in the comments.
INSTANTIATE_TEST_SUITE_P(
    Locales, RegionalFormatsFor,
    ::testing::Values(
        // dd.MM.yyyy, HH:mm:ss t
        Case{"ru_RU", "dd.MM.yyyy", ":", true, false, "", "", false},
        // M/d/yy, h:mm:ss AP t
        Case{"en_US", "M/d/yy", ":", false, true, "AM", "PM", false},
        // d MMM yyyy (month name), HH:mm:ss t
        Case{"C", "d MM yyyy", ":", true, false, "", "", false},
        // d.M.yyyy, H.mm.ss t
        Case{"fi_FI", "d.M.yyyy", ".", false, false, "", "", false},
        // d.MM.yy 'г'., H:mm:ss 'ч'. t: quoted text stays literal, in code page 1251
        Case{"bg_BG", std::string(u8"d.MM.yy г."_cp1251), ":", false, false, "", "", false},
        // yyyy-MM-dd, HH 'h' mm 'min' ss 's' t
        Case{"fr_CA", "yyyy-MM-dd", " h ", true, false, "", "", false},
        // yyyy/M/d, t HH:mm:ss
        Case{"zh_CN", "yyyy/M/d", ":", true, false, "", "", false},
        // yy. M. d., AP h시 m분 s초 t: the markers stand before the time and have no
        // letters in code page 1251
        Case{"ko_KR", "yy. M. d.", "? ", false, true, "??", "??", true},
        // h:mm:ss AP, t
        Case{"sq_AL", "d.M.yy", ":", false, true, "E PARADITES", "E PASDITES", false}),
    [](const auto& param) { return std::string(param.param.locale); });

}  // namespace
