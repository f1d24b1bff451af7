#include "tools/ipmsg/Destinations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "tools/ipmsg/Error.h"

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
    EXPECT_THROW(WithDestination(std::string(text, 0, text.rfind("Destination")),
                                 *ParseDestination("10.200.0.1")),
                 Error);
}

// The commands change only the lines of the destination they name.
TEST(Destinations, AreAddedAndRemovedLeavingTheRestAsItWas) {
    const Destination network = *ParseDestination("10.1.3.0/24");
    const Destination name = *ParseDestination("build.office.lan");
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

TEST(Destinations, SettingsAreWrittenAndReadBack) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("zavorora-settings-" + std::to_string(std::random_device{}()));
    const auto path = folder / "zavorora" / "messenger.ini";
    EXPECT_EQ(ReadSettingsFile(path), "");
    const std::string written = WithDestination("", *ParseDestination("10.1.3.0/24"));
    WriteSettings(path, written);
    EXPECT_EQ(ReadSettingsFile(path), written);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zv::ipmsg
