/*
 * Tests how destination text becomes either an address with its broadcast value or a host name,
 * which destinations reach a whole network, and how the destinations section of a settings file is
 * read, bounded, reported on and edited. ParseSettings returns the accepted destinations together
 * with numbered problem lines. WithDestination and WithoutDestination rewrite only the line they
 * touch, and throw Error on a duplicate, an absent entry or a full list. A fixture writes real
 * files under a fresh temporary folder to check the size bound on reading and on writing.
 */
#include "tools/ipmsg/Destinations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/Listing.h"

namespace zv::ipmsg {
namespace {

TEST(Destinations, AreAddressesNetworksOrHostNames) {
    const struct {
        std::string text;
        std::optional<Destination> parsed;
    } cases[] = {
        {"10.1.2.255", Destination{"10.1.2.255", 0x0a0102ff}},
        {"10.1.3.0/24", Destination{"10.1.3.0/24", 0x0a0103ff}},
        {"10.1.3.77/24", Destination{"10.1.3.77/24", 0x0a0103ff}},
        {"10.0.0.0/8", Destination{"10.0.0.0/8", 0x0affffff}},
        {"10.1.2.3/32", Destination{"10.1.2.3/32", 0x0a010203}},
        {"  build.office.lan \t", Destination{"build.office.lan", std::nullopt}},
        {"PC-07_a", Destination{"PC-07_a", std::nullopt}},
        {"", std::nullopt},
        {"10.1.2", std::nullopt},
        {"10.1.2.300", std::nullopt},
        {"10.1.2.0/0", std::nullopt},
        {"10.1.2.0/33", std::nullopt},
        {"10.1.2.0/", std::nullopt},
        {"10.1.2.0/24x", std::nullopt},
        {"host/24", std::nullopt},
        {"bad host", std::nullopt},
        {"a;rm -rf", std::nullopt},
        {"-x", std::nullopt},
        {"хост", std::nullopt},
        {std::string(254, 'a'), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseDestination(c.text), c.parsed) << c.text;
    // 253 characters is the longest name accepted, one less than the 254 refused above.
    EXPECT_TRUE(ParseDestination(std::string(253, 'a')));
}

// Which destinations reach a whole network, whose broadcast and network addresses then
// belong to no host.
TEST(Destinations, NameANetworkByItsBitsOrAPlainBroadcastAddress) {
    const struct {
        const char* text;
        std::optional<Network> network;
    } cases[] = {
        {"10.88.0.255", Network{0x0a5800ff, 0x0a580000}},
        {"10.1.3.0/24", Network{0x0a0103ff, 0x0a010300}},
        {"10.1.3.77/24", Network{0x0a0103ff, 0x0a010300}},
        {"172.16.0.0/12", Network{0xac1fffff, 0xac100000}},
        {"10.1.2.0/30", Network{0x0a010203, 0x0a010200}},
        {"10.1.2.0/31", std::nullopt},
        {"10.1.2.255/32", std::nullopt},
        {"10.1.2.7", std::nullopt},
        {"10.1.2.0", std::nullopt},
        {"build.office.lan", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto destination = ParseDestination(c.text);
        ASSERT_TRUE(destination) << c.text;
        EXPECT_EQ(NetworkOf(*destination), c.network) << c.text;
    }
}

TEST(Destinations, AreReadFromTheirSectionAndWhatIsWrongIsToldByLine) {
    const Settings settings = ParseSettings(
        "; Extra destinations\r\n"
        "[Other]\n"
        "Destination=10.9.9.255\n"
        "[destinations]\n"
        "Destination=10.1.2.255\n"
        "  destination = 10.1.3.0/24  \n"
        "\n"
        "# a comment\n"
        "Destination=10.1.2.0/24\n"
        "Destination=not a host\n"
        "Where=10.1.4.255\n"
        "Destination=Build.Office.Lan\n"
        "Destination=build.office.lan\n");
    EXPECT_EQ(settings.destinations,
              (std::vector<Destination>{{"10.1.2.255", 0x0a0102ff},
                                        {"10.1.3.0/24", 0x0a0103ff},
                                        {"Build.Office.Lan", std::nullopt}}));
    EXPECT_EQ(settings.problems,
              (std::vector<std::string>{
                  "line 9: 10.1.2.0/24 is there already",
                  "line 10: not an address, a network or a host name: not a host",
                  "line 11: not Destination=ADDRESS, NETWORK/BITS or NAME: Where=10.1.4.255",
                  "line 13: build.office.lan is there already"}));
}

TEST(Destinations, AreBounded) {
    std::string text = "[Destinations]\n";
    for (int i = 0; i <= static_cast<int>(kMaxDestinations); ++i)
        text +=
            "Destination=10." + std::to_string(i / 256) + '.' + std::to_string(i % 256) + ".1\n";
    const Settings settings = ParseSettings(text);
    EXPECT_EQ(settings.destinations.size(), kMaxDestinations);
    ASSERT_EQ(settings.problems.size(), 1u);
    EXPECT_EQ(settings.problems[0].find("line 258: more than 256 destinations"), 0u);
    // The text before the last Destination line already holds a full list, so adding one more
    // throws.
    EXPECT_THROW(WithDestination(std::string(text, 0, text.rfind("Destination")),
                                 *ParseDestination("10.200.0.1")),
                 Error);
}

// A line of the file is shown as a nickname is: nothing in it drives a terminal, starts a
// line or reorders one, and it is cut short.
TEST(Destinations, WhatIsWrongIsShownCleanAndCutShort) {
    const struct {
        const char* name;
        std::string line;
        std::string problem;
    } cases[] = {
        {"terminal escapes", "Destination=\x1b]0;pwned\x07\x1b[2J",
         "not an address, a network or a host name: \u241B]0;pwned\u2407\u241B[2J"},
        {"a bidirectional override and C1", "Wh\u202Eere\u009B=1",
         "not Destination=ADDRESS, NETWORK/BITS or NAME: Where\uFFFD=1"},
        {"separators and a tab", "Destination=a\u2028b\tc",
         "not an address, a network or a host name: ab\u2409c"},
        {"code page 1251", "Destination=\xcf\xf0\xe8\xe2\xe5\xf2",
         "not an address, a network or a host name: Привет"},
        {"long", "Destination=" + std::string(300, '-'),
         "not an address, a network or a host name: " + std::string(kMaxRemark, '-')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseSettings("[Destinations]\n" + c.line + '\n').problems,
                  std::vector<std::string>{"line 2: " + c.problem});
    }
}

// However many lines are wrong, a few are told and the rest counted; the good ones count.
TEST(Destinations, AFewProblemsAreToldAndTheRestCounted) {
    // The expected counts fix kMaxProblems at five: 300000 bad lines tell five and count the other
    // 299995, while up to kMaxProblems bad lines add no count line.
    const struct {
        std::size_t bad;
        const char* last;  // the line after the first kMaxProblems, if any
    } cases[] = {
        {1, nullptr},
        {kMaxProblems, nullptr},
        {kMaxProblems + 1, "1 more line is skipped as well"},
        {300000, "299995 more lines are skipped as well"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bad);
        std::string text = "[Destinations]\nDestination=10.1.2.255\n";
        // The bad lines sit between two good destinations, and both good ones are still taken.
        for (std::size_t i = 0; i < c.bad; ++i) text += "bad\n";
        text += "Destination=10.1.3.255\n";
        const Settings settings = ParseSettings(text);
        EXPECT_EQ(settings.destinations.size(), 2u);
        std::vector<std::string> told;
        for (std::size_t i = 0; i < std::min(c.bad, kMaxProblems); ++i) {
            told.push_back("line " + std::to_string(i + 3) +
                           ": not Destination=ADDRESS, NETWORK/BITS or NAME: bad");
        }
        if (c.last) told.push_back(c.last);
        EXPECT_EQ(settings.problems, told);
    }
}

// The commands change only the lines of the destination they name.
TEST(Destinations, AreAddedAndRemovedLeavingTheRestAsItWas) {
    const Destination network = *ParseDestination("10.1.3.0/24");
    const Destination name = *ParseDestination("build.office.lan");
    // On empty text, WithDestination creates the section. In an existing section it adds the line
    // after the last destination, ahead of the blank line and the next section, and leaves all
    // else as it was.
    EXPECT_EQ(WithDestination("", network), "[Destinations]\nDestination=10.1.3.0/24\n");
    const std::string file =
        "; mine\n"
        "[Destinations]\n"
        "Destination=10.1.2.255\n"
        "\n"
        "[Other]\n"
        "Key=1\n";
    const std::string added = WithDestination(file, name);
    EXPECT_EQ(added,
              "; mine\n"
              "[Destinations]\n"
              "Destination=10.1.2.255\n"
              "Destination=build.office.lan\n"
              "\n"
              "[Other]\n"
              "Key=1\n");
    EXPECT_THROW(WithDestination(added, *ParseDestination("BUILD.office.lan")), Error);
    EXPECT_THROW(WithDestination(added, *ParseDestination("10.1.2.0/24")), Error);
    EXPECT_EQ(WithoutDestination(added, *ParseDestination("Build.Office.LAN")), file);
    EXPECT_EQ(WithoutDestination(file, *ParseDestination("10.1.2.0/24")),
              "; mine\n[Destinations]\n\n[Other]\nKey=1\n");
    EXPECT_THROW(WithoutDestination(file, name), Error);
}

class SettingsFileTest : public ::testing::Test {
protected:
    // Each test's files live in a randomly named folder under the system temporary folder, removed
    // whole afterwards.
    void TearDown() override { std::filesystem::remove_all(folder_); }

    const std::filesystem::path folder_ =
        std::filesystem::temp_directory_path() /
        ("zavorora-settings-" + std::to_string(std::random_device{}()));
    // The file sits one folder below folder_, and nothing exists there until a test writes.
    const std::filesystem::path path_ = folder_ / "zavorora" / "messenger.ini";
};

TEST_F(SettingsFileTest, IsWrittenAndReadBack) {
    // A missing file reads as empty text, and writing succeeds without the folders having been
    // made first.
    EXPECT_EQ(ReadSettingsFile(path_), "");
    const std::string written = WithDestination("", *ParseDestination("10.1.3.0/24"));
    WriteSettings(path_, written);
    EXPECT_EQ(ReadSettingsFile(path_), written);
}

// A file past the bound is refused, not read into memory whole, and no command makes one.
TEST_F(SettingsFileTest, IsReadOnlyUpToItsBoundAndNeverWrittenPastIt) {
    const Destination added = *ParseDestination("10.1.3.0/24");
    const std::size_t line = ("Destination=" + added.text + '\n').size();
    const std::string section = "[Destinations]\n";
    const auto comments = [](std::size_t size) { return std::string(size - 1, ';') + '\n'; };
    // At the bound the file reads, but no line fits. One byte past it, reading throws an Error
    // naming the 1 MiB limit. With exactly one line of room, the added line brings the file to the
    // bound, and it reads back to that destination alone.
    const struct {
        const char* name;
        std::string text;
        bool read;
        bool added;
    } cases[] = {
        {"at the bound", section + comments(kMaxSettingsFile - section.size()), true, false},
        {"past it", section + comments(kMaxSettingsFile + 1 - section.size()), false, false},
        {"room for one more line", section + comments(kMaxSettingsFile - section.size() - line),
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings(path_, c.text);
        if (!c.read) {
            try {
                ReadSettingsFile(path_);
                ADD_FAILURE() << "read";
            } catch (const Error& error) {
                EXPECT_NE(std::string(error.what()).find("is larger than 1 MiB"), std::string::npos)
                    << error.what();
            }
            continue;
        }
        EXPECT_EQ(ReadSettingsFile(path_), c.text);
        if (!c.added) {
            EXPECT_THROW(WithDestination(c.text, added), Error);
            continue;
        }
        WriteSettings(path_, WithDestination(c.text, added));
        EXPECT_EQ(ParseSettings(ReadSettingsFile(path_)).destinations,
                  std::vector<Destination>{added});
    }
}

}  // namespace
}  // namespace zv::ipmsg
