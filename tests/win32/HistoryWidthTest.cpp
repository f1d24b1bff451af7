#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "HistoryLines.h"
#include "core/Design.h"
#include "core/Text.h"
#include "win32/Controls.h"

namespace zv::win32 {
namespace {

// The widths worked out from the advances must be those GDI gives for the whole text, which
// is how the list draws it.
// A face of a fixed pitch wherever the tests run: Wine has no Courier New and stands a face of
// a variable pitch in for it; it finds this one among the system's fonts.
constexpr design::Font kFixedFace{"Liberation Mono", 13};

// The history's face, the window's own, and one of a fixed pitch wherever the tests run.
const design::Font& FontOf(int face) {
    switch (face) {
        case 0:
            return design::kMessageFont;
        case 1:
            return design::kForm1.font;
        default:
            return kFixedFace;
    }
}

class HistoryWidthTest : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        SelectObject(dc_, font_.Get());
        advances_ = AdvancesOf(dc_);
    }
    void TearDown() override { DeleteDC(dc_); }

    int GdiWidth(const std::string& text) const {
        const std::wstring wide = Wide(text);
        SIZE size{};
        GetTextExtentPoint32W(dc_, wide.c_str(), static_cast<int>(wide.size()), &size);
        return size.cx;
    }

    HDC dc_ = CreateCompatibleDC(nullptr);
    Font font_{MakeFont(FontOf(GetParam()), USER_DEFAULT_SCREEN_DPI)};
    FontAdvances advances_;
};

const std::vector<std::string> kLines = {
    "",
    "13.12.2026_10:00:00 PC1 \"hello\"",
    std::string(u8"13.12.2026_10:00:00 * \"Обед в 13:00\\nне забудьте\""_cp1251),
    // Quotes, yo, the number sign, euro, per mille, dash and trade mark.
    std::string("\xAB\xB8\xA8\xB9\x88\x89\xBB \x97 \x99 and a long tail of text to scroll along"),
    std::string("tab\there, a control byte \x01 and an unassigned one \x98"),
    std::string(300, 'W'),
};

TEST_P(HistoryWidthTest, EachLineIsAsWideAsGdiDrawsIt) {
    for (const std::string& line : kLines)
        EXPECT_EQ(TextWidth(line, advances_), GdiWidth(line)) << line;
}

TEST_P(HistoryWidthTest, TheWidestLineIsTheWidestGdiDraws) {
    int widest = 0;
    for (const std::string& line : kLines) widest = std::max(widest, GdiWidth(line));
    EXPECT_EQ(WidestLineWidth(test::FileBuffer(kLines), advances_), widest);
}

INSTANTIATE_TEST_SUITE_P(Fonts, HistoryWidthTest, testing::Values(0, 1, 2),
                         [](const testing::TestParamInfo<int>& face) {
                             return std::string(face.param == 0   ? "HistoryFont"
                                                : face.param == 1 ? "WindowFont"
                                                                  : "FixedFace");
                         });

// A face of a fixed pitch is known for one, so a long history is measured by its longest line.
TEST(FixedFaceTest, IsMeasuredByItsPitch) {
    HDC dc = CreateCompatibleDC(nullptr);
    const Font font(MakeFont(kFixedFace, USER_DEFAULT_SCREEN_DPI));
    SelectObject(dc, font.Get());
    const FontAdvances advances = AdvancesOf(dc);
    DeleteDC(dc);
    EXPECT_GT(advances.fixedPitch, 0);
}

}  // namespace
}  // namespace zv::win32
