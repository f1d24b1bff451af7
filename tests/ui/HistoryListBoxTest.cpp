#include "ui/HistoryListBox.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <algorithm>

#include "core/Text.h"
#include "tests/HistoryLines.h"
#include "ui/Controls.h"
#include "ui/QtText.h"

namespace zv {
namespace {

using namespace Qt::Literals::StringLiterals;

// Each character's advance measured alone, in 64ths of a pixel, added up and rounded.
int WidthByCharacter(const QFont& font, std::string_view entry) {
    const QFontMetricsF metrics(font);
    long long sum = 0;
    for (const QChar character : FromCp1251(entry))
        sum += qRound(metrics.horizontalAdvance(character) * 64);
    return static_cast<int>((sum + 32) / 64);
}

std::vector<std::string> Entries() {
    std::string everyByte;
    for (int byte = 1; byte < 256; ++byte)
        if (byte != '\r' && byte != '\n') everyByte += static_cast<char>(byte);
    return {
        "",
        "13.12.2026_09:05:07 * \"Hello, world\"",
        std::string(u8"13.12.2026_09:05:07 BUH \"Привет, Ёж «№1» — ещё\""_cp1251),
        "a\tb \x01\x02\x1B\x1F end",
        "\x7F\x7F",
        "\x98",
        "before \x98\x98 after",
        everyByte,
    };
}

TEST(HistoryListBoxTest, EntriesMeasureAsTheirCharactersDoEachAlone) {
    struct Case {
        const char* name;
        QFont font;
        bool fixedPitch;
    };
    // The list's font as the main window sets it, and one whose characters differ in width.
    const Case cases[] = {
        {"fixed pitch", PixelFont(u"Courier New"_s, 13), true},
        {"proportional", PixelFont(u"DejaVu Sans"_s, 13), false},
    };
    HistoryListBox list(nullptr);
    list.SetEntries(test::Buffer(Entries()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(AdvancesOf(c.font).fixedPitch != 0, c.fixedPitch);
        list.setFont(c.font);
        int widest = 0;
        for (int row = 0; row < list.Count(); ++row) {
            const std::string entry(list.Entries()[static_cast<std::size_t>(row)]);
            SCOPED_TRACE(testing::PrintToString(entry));
            const int width = WidthByCharacter(c.font, entry);
            EXPECT_EQ(list.EntryWidth(row), width);
            widest = std::max(widest, width);
        }
        EXPECT_EQ(list.WidestEntryWidth(list.Entries()), widest);
    }
}

}  // namespace
}  // namespace zv
