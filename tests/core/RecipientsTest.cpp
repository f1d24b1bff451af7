#include "core/Recipients.h"

#include <gtest/gtest.h>

#include "core/Send.h"

namespace zv {
namespace {

using Lines = std::vector<std::string>;

Lines WithFixedEntries(const Lines& names) {
    Lines list{std::string(kNoRecipient), std::string(kEveryone)};
    list.insert(list.end(), names.begin(), names.end());
    return list;
}

TEST(RecipientListTest, TakesTheComputerNamesOfTheListing) {
    struct Case {
        const char* name;
        Lines listing;
        Lines names;
    };
    const Case cases[] = {
        {"no listing", {}, {}},
        {"only a heading", {"Server Name            Remark"}, {}},
        {"typical listing",
         {"Server Name            Remark", "", "-------------------------------",
          "\\\\BUH                  Accounts", "\\\\SKLAD", "The command completed successfully.",
          ""},
         {"BUH", "SKLAD"}},
        {"remark with spaces", {"", "\\\\PC1   the boss's computer"}, {"PC1"}},
        {"first line never examined", {"\\\\FIRST  x", "\\\\SECOND  y"}, {"SECOND"}},
        {"duplicates and case kept",
         {"", "\\\\pc", "\\\\Pc-2 x", "\\\\pc", "\\\\PC"},
         {"pc", "Pc-2", "pc", "PC"}},
        {"Cyrillic names", {"", "\\\\\xC1\xD3\xD5 \xEE\xF2\xE4\xE5\xEB"}, {"\xC1\xD3\xD5"}},
        {"not computer lines", {"", "\\PC", " \\\\PC", "PC", "-\\\\PC", "/\\PC"}, {}},
        {"empty names skipped", {"", "\\\\", "\\\\ remark", "\\\\OK"}, {"OK"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecipientList(c.listing), WithFixedEntries(c.names)) << c.name;
}

TEST(RecipientModeTest, ToAllDisablesTheDropDownOnTheEveryoneEntry) {
    const RecipientMode toAll = RecipientModeFor(true);
    EXPECT_FALSE(toAll.enabled);
    EXPECT_EQ(toAll.selected, 1);
    const RecipientMode chosen = RecipientModeFor(false);
    EXPECT_TRUE(chosen.enabled);
    EXPECT_EQ(chosen.selected, 0);
}

}  // namespace
}  // namespace zv
