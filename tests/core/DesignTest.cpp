#include "core/Design.h"

#include <gtest/gtest.h>

#include <set>

namespace zv::design {
namespace {

// Each window's controls have names of their own, and the tab order counts up from 0
// without a gap, so that Tab reaches every control that takes the focus.
TEST(DesignTest, NamesAreUniqueAndTheTabOrderHasNoGap) {
    for (const Form* form : {&kForm1, &kForm2}) {
        SCOPED_TRACE(form->name);
        std::set<std::string_view> names;
        for (const Control& control : form->controls)
            EXPECT_TRUE(names.insert(control.name).second) << control.name;
        const auto order = form->TabOrder();
        for (std::size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(order[i]->tabOrder, static_cast<int>(i)) << order[i]->name;
        for (const Control& control : form->controls)
            if (!control.parent.empty()) {
                EXPECT_NO_THROW((*form)[control.parent]) << control.name;
            }
    }
    EXPECT_EQ(kForm1.TabOrder().size(), 11u);
    EXPECT_THROW(kForm1["Lab_Nothing"], std::out_of_range);
}

TEST(DesignTest, LinksAreLowerCaseAndTheSubjectKeepsEverySpace) {
    EXPECT_EQ(SiteUrl(), "http://zavorora.example.org");
    EXPECT_EQ(MailUrl(kApplicationTitle),
              "mailto:author@zavorora.example.org?subject=Zavorora%20%20ver%201.0");
}

TEST(DesignTest, TheBannerRunsFromPurpleToTeal) {
    struct Case {
        int y;
        Colour colour;
    };
    const Case cases[] = {
        {0, {127, 1, 128}}, {36, {64, 64, 128}}, {71, {2, 126, 128}}, {72, {0, 128, 128}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        const Colour colour = BannerRowColour(c.y, kBannerHeight);
        EXPECT_EQ(colour, c.colour) << int(colour.red) << ' ' << int(colour.green);
    }
}

}  // namespace
}  // namespace zv::design
