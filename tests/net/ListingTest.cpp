/*
 * Tests the host list built from peers' entry answers and shown in net view form. Add takes
 * answers during a discovery, while Update, Remove and DropSilent keep the list current using
 * Clock times. Dispute, Rival and Disputes track two addresses answering for one name. Names must
 * look like host names, compare ignoring ASCII case and list in that order, and each nickname
 * becomes a remark that can neither drive a terminal nor break its line. The list holds at most
 * kMaxHosts, with one name per address.
 */
#include "tools/ipmsg/Listing.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace zv::ipmsg {
namespace {

using namespace std::string_literals;

// An entry answer numbered 1 whose extra carries the nickname and group as EntryExtra writes them.
Packet Answer(const std::string& host, const std::string& nickname, std::uint32_t options = 0) {
    return {1, "user", host, kAnsEntry | options, EntryExtra(nickname, "Group")};
}

// The names a reader of the listing takes: lines after the first that start with two
// backslashes, up to the first space.
std::vector<std::string> NamesIn(const std::string& listing) {
    std::istringstream lines(listing);
    std::string line;
    std::getline(lines, line);
    std::vector<std::string> names;
    while (std::getline(lines, line)) {
        // With no space on the line, find gives npos and substr runs the name to the end of the
        // line.
        if (line.starts_with("\\\\")) names.push_back(line.substr(2, line.find(' ') - 2));
    }
    return names;
}

TEST(HostNames, OnlyPlausibleNamesPass) {
    // Letters, digits, '-', '_' and '.' pass, up to 63 characters. Spaces, shell and path
    // characters, quotes, controls, a colon, non-ASCII letters and an embedded NUL do not.
    for (const char* name : {"peerhost", "PC-01_a.lan", "x", "0123456789"}) {
        EXPECT_TRUE(PlausibleHostName(name)) << name;
    }
    EXPECT_TRUE(PlausibleHostName(std::string(63, 'a')));
    EXPECT_FALSE(PlausibleHostName(std::string(64, 'a')));
    for (const char* name : {"", "bad host", "a;b", "a\\b", "a/b", "\"q\"", "$(reboot)", "a\nb",
                             "a\tb", "хост", "a:b"}) {
        EXPECT_FALSE(PlausibleHostName(name)) << name;
    }
    EXPECT_FALSE(PlausibleHostName("a\0b"s));
}

TEST(HostNames, CompareIgnoringAsciiCase) {
    EXPECT_TRUE(SameHostName("PeerHost", "peerhost"));
    EXPECT_FALSE(SameHostName("peerhost", "peerhost2"));
    // Only ASCII letters fold, so '-' and '_' stay different.
    EXPECT_FALSE(SameHostName("peer-host", "peer_host"));
}

TEST(HostList, ListsInNetViewForm) {
    HostList hosts;
    hosts.Add(Answer("peerhost", "PeerNick"), 0x0ac80001);
    // The remark starts at column 23, under 'Remark': two backslashes and 'peerhost' take 10
    // characters, and 13 spaces follow.
    EXPECT_EQ(hosts.Listing(),
              "Server Name            Remark\n"
              "\n" +
                  std::string(79, '-') +
                  "\n"
                  "\\\\peerhost             PeerNick\n"
                  "The command completed successfully.\n");
}

TEST(HostList, EmptyListSaysSo) {
    EXPECT_EQ(HostList().Listing(), "There are no entries in the list.\n");
}

TEST(HostList, EachHostOnceInNameOrder) {
    HostList hosts;
    // Add returns the stored host or nullptr. A name already held, in any case, by another address
    // is not added again. The listing sorts ignoring case and keeps each spelling.
    EXPECT_NE(hosts.Add(Answer("zeta", "Z"), 3), nullptr);
    EXPECT_NE(hosts.Add(Answer("Alpha", "A"), 1), nullptr);
    EXPECT_NE(hosts.Add(Answer("beta", "B"), 2), nullptr);
    EXPECT_EQ(hosts.Add(Answer("ALPHA", "again"), 4), nullptr);  // a second interface
    EXPECT_EQ(NamesIn(hosts.Listing()), (std::vector<std::string>{"Alpha", "beta", "zeta"}));
}

TEST(HostList, DropsImplausibleNames) {
    HostList hosts;
    EXPECT_EQ(hosts.Add(Answer("evil host", "x"), 1), nullptr);
    EXPECT_EQ(hosts.Add(Answer("a&b", "x"), 1), nullptr);
    EXPECT_NE(hosts.Add(Answer("good", "x"), 2), nullptr);
    EXPECT_EQ(NamesIn(hosts.Listing()), std::vector<std::string>{"good"});
}

TEST(HostList, NicknameStaysOnItsLine) {
    HostList hosts;
    // LF, CR and DEL become U+240A, U+240D and U+2421, so the backslash line stays inside the
    // remark and NamesIn finds only 'peer'.
    hosts.Add(Answer("peer", "Nick\n\\\\forged line\r\x7f"), 1);
    std::string listing = hosts.Listing();
    EXPECT_EQ(NamesIn(listing), std::vector<std::string>{"peer"});
    EXPECT_NE(
        listing.find("\\\\peer" + std::string(17, ' ') + "Nick\u240A\\\\forged line\u240D\u2421\n"),
        std::string::npos);
}

// The listing goes to a terminal: a nickname can neither drive it (C0 and C1 controls, in
// UTF-8 or as raw bytes) nor reorder a line, and what is not UTF-8 is shown as code page
// 1251.
TEST(HostList, NicknamesCannotDriveTheTerminal) {
    // ESC and BEL show as control pictures, and C1 controls in UTF-8 show as U+FFFD. A raw 0x9B
    // byte, or any text that is not valid UTF-8, is read as code page 1251, giving the characters
    // expected here. Direction controls and U+FDD0 are removed, while Cyrillic in UTF-8 is kept.
    const struct {
        const char* name;
        std::string nickname;
        std::string remark;
    } kCases[] = {
        {"escape sequence", "a\x1B[2Jb", "a\u241B[2Jb"},
        {"CSI and OSC in UTF-8",
         "a\xC2\x9B"
         "2J\xC2\x9D"
         "0;title\x07",
         "a\uFFFD"
         "2J\uFFFD"
         "0;title\u2407"},
        {"a raw CSI byte",
         "a\x9B"
         "2Jb",
         "a\u203A"
         "2Jb"},
        {"invalid UTF-8", "\xC3\x28 \xFF", "\u0413( \u044F"},
        {"right-to-left override",
         "\u202E"
         "evil\u202C",
         "evil"},
        {"a noncharacter that starts a paragraph", "a\uFDD0b", "ab"},
        {"Cyrillic", "Бухгалтерия", "Бухгалтерия"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        HostList hosts;
        ASSERT_NE(hosts.Add(Answer("peer", c.nickname), 1), nullptr);
        EXPECT_EQ(hosts.Find("peer")->remark, c.remark);
        // Beyond the remark, every byte of the whole listing is checked: nothing below 0x20 except
        // LF, and no DEL.
        for (const char byte : hosts.Listing()) {
            const auto b = static_cast<unsigned char>(byte);
            EXPECT_TRUE(b >= 0x20 || b == '\n') << int(b);
            EXPECT_NE(b, 0x7f);
        }
    }
}

TEST(HostList, LongNamesKeepASpaceBeforeTheRemark) {
    HostList hosts;
    // A 63-character name overruns the column, so a single space precedes the remark; a host with
    // an empty remark is still listed.
    std::string name(63, 'n');
    hosts.Add(Answer(name, "R"), 1);
    hosts.Add(Answer("bare", ""), 2);
    EXPECT_NE(hosts.Listing().find("\\\\" + name + " R\n"), std::string::npos);
    EXPECT_EQ(NamesIn(hosts.Listing()), (std::vector<std::string>{"bare", name}));
}

TEST(HostList, FindsByNameInAnyCase) {
    HostList hosts;
    // utf8 follows kCapUtf8Opt in the answer. Find ignores case and returns the spelling and
    // address as stored.
    hosts.Add(Answer("PeerHost", "N", kCapUtf8Opt), 0x0ac80001);
    hosts.Add(Answer("other", "O"), 0x0ac80002);
    const Host* found = hosts.Find("PEERHOST");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "PeerHost");
    EXPECT_EQ(found->address, 0x0ac80001u);
    EXPECT_TRUE(found->utf8);
    EXPECT_FALSE(hosts.Find("other")->utf8);
    EXPECT_EQ(hosts.Find("nobody"), nullptr);
}

TEST(HostList, LongNicknamesAreCutBetweenCharacters) {
    const struct {
        std::string nickname;
        // kMaxRemark counts bytes, and a cut never splits a character. With kMaxRemark - 1 'a's,
        // the two-byte 'Ж' would make kMaxRemark + 1 bytes and is dropped; with kMaxRemark - 2
        // 'a's, one 'Ж' fits exactly.
        std::string remark;
    } kCases[] = {
        {std::string(kMaxRemark, 'a'), std::string(kMaxRemark, 'a')},
        {std::string(kMaxRemark + 50, 'a'), std::string(kMaxRemark, 'a')},
        {std::string(kMaxRemark - 1, 'a') + "Жж", std::string(kMaxRemark - 1, 'a')},
        {std::string(kMaxRemark - 2, 'a') + "Жж", std::string(kMaxRemark - 2, 'a') + "Ж"},
    };
    for (const auto& c : kCases) {
        HostList hosts;
        EXPECT_EQ(hosts.Add(Answer("peer", c.nickname), 1)->remark, c.remark) << c.nickname;
    }
}

using namespace std::chrono_literals;

TEST(HostList, UpdateTakesTheNewestAnnouncementFromTheListedAddress) {
    // An update from the holding address replaces the spelling, remark, utf8 and heard time, so
    // 'PEER' now sorts after 'other'. An implausible name lists nothing.
    const Clock::time_point t0{};
    HostList hosts;
    ASSERT_NE(hosts.Update(Answer("peer", "Old"), 1, t0).listed, nullptr);
    hosts.Update(Answer("other", "O"), 2, t0);
    const Announced updated = hosts.Update(Answer("PEER", "New", kCapUtf8Opt), 1, t0 + 5s);
    ASSERT_NE(updated.listed, nullptr);
    EXPECT_FALSE(updated.rival);
    EXPECT_EQ(updated.listed->name, "PEER");
    EXPECT_EQ(updated.listed->remark, "New");
    EXPECT_EQ(updated.listed->address, 1u);
    EXPECT_TRUE(updated.listed->utf8);
    EXPECT_EQ(updated.listed->heard, t0 + 5s);
    EXPECT_EQ(NamesIn(hosts.Listing()), (std::vector<std::string>{"other", "PEER"}));
    EXPECT_EQ(hosts.Update(Answer("bad host", "x"), 4, t0).listed, nullptr);
}

// Another address claiming a listed name takes nothing over, and is returned as the rival to
// check; once the holder has gone, the name is free.
TEST(HostList, ANameStaysWithTheAddressThatHoldsIt) {
    const Clock::time_point t0{};
    HostList hosts;
    hosts.Update(Answer("hostb", "B"), 3, t0);
    // A different address claiming a held name gets nothing listed. The claim comes back as the
    // rival, with its address, remark and time, but is kept only once passed to Dispute, so Rival
    // and At(66) stay empty. Remove by the holder's address then frees the name for the next
    // claim.
    const Announced claim = hosts.Update(Answer("HOSTB", "Attacker", kCapUtf8Opt), 66, t0 + 1s);
    EXPECT_EQ(claim.listed, nullptr);
    ASSERT_TRUE(claim.rival);
    EXPECT_EQ(claim.rival->address, 66u);
    EXPECT_EQ(claim.rival->remark, "Attacker");
    EXPECT_EQ(claim.rival->heard, t0 + 1s);
    EXPECT_EQ(hosts.Find("hostb")->address, 3u);
    EXPECT_EQ(hosts.Find("hostb")->remark, "B");
    EXPECT_EQ(hosts.Rival("hostb"), nullptr);
    EXPECT_EQ(hosts.At(66), nullptr);
    EXPECT_EQ(hosts.At(3), hosts.Find("hostb"));

    hosts.Remove("hostb", 3);
    const Announced taken = hosts.Update(Answer("HOSTB", "Moved"), 66, t0 + 2s);
    ASSERT_NE(taken.listed, nullptr);
    EXPECT_FALSE(taken.rival);
    EXPECT_EQ(hosts.Find("hostb")->address, 66u);
}

// A host that left and finds its name taken by another address gets it back when it
// announces it again, and the one that had it meanwhile is returned as the rival to check;
// a host that renamed itself, or only claimed the name, has no such claim.
TEST(HostList, ANameGoesBackAtOnceToTheAddressThatHeldItBefore) {
    const Clock::time_point t0{};
    const struct {
        const char* name;
        std::function<void(HostList&)> leave;  // hostb, at 3, leaves its name
        bool back;
    } kCases[] = {
        {"goodbye", [](HostList& h) { h.Remove("hostb", 3); }, true},
        {"silent through a refresh", [&](HostList& h) { h.DropSilent(t0 + 1s); }, true},
        {"given to a claimer",
         [&](HostList& h) {
             // Gives 'hostb' to a host at address 13.
             h.Give({"hostb", "S", 13, false, t0, "u", false});
         },
         true},
        {"renamed", [&](HostList& h) { h.Update(Answer("hostb2", "B"), 3, t0 + 1s); }, false},
    };
    // After a goodbye, silence through a refresh, or Give, the squatter at 13 takes 'hostb'. When
    // 3 announces it again, 3 gets it back and 13 returns as the rival. Having renamed itself to
    // 'hostb2', 3 only makes a claim, which comes back as the rival at address 3.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        HostList hosts;
        hosts.Update(Answer("hostb", "B"), 3, t0);
        c.leave(hosts);
        hosts.Update(Answer("hostb", "Squatter"), 13, t0 + 2s);
        ASSERT_EQ(hosts.Find("hostb")->address, 13u);
        const Announced returned = hosts.Update(Answer("HostB", "Back"), 3, t0 + 3s);
        EXPECT_EQ(returned.listed != nullptr, c.back);
        ASSERT_TRUE(returned.rival);
        EXPECT_EQ(returned.rival->address, c.back ? 13u : 3u);
        EXPECT_EQ(hosts.Find("hostb")->address, c.back ? 3u : 13u);
        EXPECT_EQ(NamesIn(hosts.Listing()), (std::vector<std::string>{c.back ? "HostB" : "hostb"}));

        // Only once: whoever had the name in between gets it back the same way no more.
        if (c.back) {
            EXPECT_EQ(hosts.Update(Answer("hostb", "S"), 13, t0 + 4s).listed, nullptr);
        }
    }
}

// Two addresses that both answer for one name dispute it: it is listed once, with the
// holder's remark, until one of them leaves.
TEST(HostList, ADisputeLastsWhileBothClaimTheName) {
    // Each ending leaves 'hostb' with the address still answering. The ways a dispute ends are a
    // goodbye from either address (Remove ignores case), silence past a DropSilent at t0 + 4s
    // while the other answered at t0 + 5s, or a move to 'hostc'.
    const Clock::time_point t0{};
    const struct {
        const char* name;
        std::function<void(HostList&)> end;
        std::uint32_t holder;  // after it
    } kCases[] = {
        {"the holder says goodbye", [](HostList& h) { h.Remove("hostb", 3); }, 13},
        {"the rival says goodbye", [](HostList& h) { h.Remove("HOSTB", 13); }, 3},
        {"the holder stays silent",
         [&](HostList& h) {
             h.Update(Answer("hostb", "S"), 13, t0 + 5s);
             h.DropSilent(t0 + 4s);
         },
         13},
        {"the rival stays silent",
         [&](HostList& h) {
             h.Update(Answer("hostb", "B"), 3, t0 + 5s);
             h.DropSilent(t0 + 4s);
         },
         3},
        {"the holder takes another name",
         [&](HostList& h) { h.Update(Answer("hostc", "B"), 3, t0 + 5s); }, 13},
        {"the rival takes another name",
         [&](HostList& h) { h.Update(Answer("hostc", "S"), 13, t0 + 5s); }, 3},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        HostList hosts;
        hosts.Update(Answer("hostb", "B"), 3, t0);
        // 'other', heard at t0 + 10s, outlasts every DropSilent below.
        hosts.Update(Answer("other", "O"), 4, t0 + 10s);
        // Dispute records the rival from 13's claim. From then on, the holder's remark 'B' is
        // listed once, and 13 is not listed by address.
        hosts.Dispute(*hosts.Update(Answer("HostB", "S"), 13, t0 + 1s).rival);
        ASSERT_NE(hosts.Rival("HOSTB"), nullptr);
        EXPECT_EQ(hosts.Rival("hostb")->address, 13u);
        EXPECT_EQ(hosts.Find("hostb")->address, 3u);
        EXPECT_EQ(hosts.At(13), nullptr);
        EXPECT_NE(hosts.Listing().find("\\\\hostb" + std::string(16, ' ') + "B\n"),
                  std::string::npos);
        EXPECT_EQ(NamesIn(hosts.Listing()), (std::vector<std::string>{"hostb", "other"}));
        const auto disputes = hosts.Disputes();
        ASSERT_EQ(disputes.size(), 1u);
        EXPECT_EQ(disputes[0].first->address, 3u);
        EXPECT_EQ(disputes[0].second->address, 13u);
        // Either one answering again changes nothing.
        hosts.Update(Answer("hostb", "B"), 3, t0 + 2s);
        hosts.Update(Answer("hostb", "S"), 13, t0 + 2s);
        EXPECT_EQ(hosts.Find("hostb")->address, 3u);
        EXPECT_EQ(hosts.Rival("hostb")->address, 13u);

        c.end(hosts);
        ASSERT_NE(hosts.Find("hostb"), nullptr);
        EXPECT_EQ(hosts.Find("hostb")->address, c.holder);
        EXPECT_EQ(hosts.Rival("hostb"), nullptr);
        EXPECT_TRUE(hosts.Disputes().empty());
    }
}

// A discovery disputes a name that two addresses answer with.
TEST(HostList, ADiscoverySeesANameAnsweredFromTwoAddresses) {
    // Add from the holder's own address lists nothing and raises no dispute. A second address
    // becomes the rival at once, and a third changes nothing, so rival 13 and remark 'B' stay.
    HostList hosts;
    EXPECT_NE(hosts.Add(Answer("hostb", "B"), 3), nullptr);
    EXPECT_EQ(hosts.Add(Answer("hostb", "B again"), 3), nullptr);
    EXPECT_EQ(hosts.Rival("hostb"), nullptr);
    EXPECT_EQ(hosts.Add(Answer("HOSTB", "S"), 13), nullptr);
    EXPECT_EQ(hosts.Add(Answer("hostb", "T"), 14), nullptr);
    ASSERT_NE(hosts.Rival("hostb"), nullptr);
    EXPECT_EQ(hosts.Rival("hostb")->address, 13u);
    EXPECT_EQ(hosts.Find("hostb")->remark, "B");
    EXPECT_EQ(NamesIn(hosts.Listing()), std::vector<std::string>{"hostb"});
}

TEST(HostList, RemoveOnlyFromTheListedAddress) {
    HostList hosts;
    hosts.Update(Answer("peer", "P"), 1, {});
    hosts.Update(Answer("other", "O"), 2, {});
    // Remove needs the name, in any case, and the listed address together; a goodbye from another
    // address or for an unknown name does nothing.
    hosts.Remove("peer", 2);    // someone else's goodbye in its name
    hosts.Remove("nobody", 1);  // never listed
    EXPECT_EQ(NamesIn(hosts.Listing()), (std::vector<std::string>{"other", "peer"}));
    hosts.Remove("Peer", 1);
    EXPECT_EQ(NamesIn(hosts.Listing()), std::vector<std::string>{"other"});
    hosts.Remove("other", 2);
    EXPECT_EQ(hosts.Listing(), "There are no entries in the list.\n");
}

TEST(HostList, DropSilentKeepsWhoAnsweredSince) {
    const Clock::time_point refresh = Clock::time_point{} + 60s;
    HostList hosts;
    // DropSilent keeps hosts heard at or after the given time. 'before', 1 ms early, goes; 'again'
    // stays on its later answer.
    hosts.Update(Answer("before", "B"), 1, refresh - 1ms);
    hosts.Update(Answer("at", "A"), 2, refresh);
    hosts.Update(Answer("after", "F"), 3, refresh + 4s);
    hosts.Update(Answer("again", "G"), 4, refresh - 10s);
    hosts.Update(Answer("again", "G"), 4, refresh + 1s);
    hosts.DropSilent(refresh);
    EXPECT_EQ(NamesIn(hosts.Listing()), (std::vector<std::string>{"after", "again", "at"}));
}

// An address holds one name, its newest: a flood of names from one address keeps one
// listed, through the service's updates as through a discovery.
TEST(HostList, AnAddressHoldsOneName) {
    const Clock::time_point t0{};
    for (const bool discovery : {false, true}) {
        SCOPED_TRACE(discovery ? "discovery" : "updates");
        HostList hosts;
        const auto announce = [&](const std::string& name, std::uint32_t address, int second) {
            const Packet entry = Answer(name, name);
            return discovery
                       ? hosts.Add(entry, address)
                       : hosts.Update(entry, address, t0 + std::chrono::seconds(second)).listed;
        };
        announce("other", 2, 0);
        // Each of the kMaxHosts + 1 names from address 1 succeeds by replacing the last name that
        // address held, so the list never fills and address 3 still fits afterwards.
        for (std::size_t i = 0; i <= kMaxHosts; ++i)
            ASSERT_NE(announce("fill" + std::to_string(i), 1, 1), nullptr) << i;
        EXPECT_EQ(NamesIn(hosts.Listing()),
                  (std::vector<std::string>{"fill" + std::to_string(kMaxHosts), "other"}));
        EXPECT_EQ(hosts.Find("fill0"), nullptr);
        EXPECT_NE(announce("newhost", 3, 2), nullptr);
        EXPECT_EQ(hosts.At(3)->name, "newhost");
    }
}

// A full list makes room for a newcomer: the host heard from least lately leaves, with
// whoever disputed its name.
TEST(HostList, AFullListMakesRoomForANewcomer) {
    const Clock::time_point t0{};
    HostList hosts;
    // Host i is at address 100 + i and heard at i ms, so h0 is the oldest and h1 the next.
    for (std::uint32_t i = 0; i < kMaxHosts; ++i) {
        ASSERT_NE(hosts
                      .Update(Answer("h" + std::to_string(i), ""), 100 + i,
                              t0 + std::chrono::milliseconds(i))
                      .listed,
                  nullptr)
            << i;
    }
    // Hearing h0 at one hour makes h1, still at 1 ms, the least lately heard. The newcomer evicts
    // h1 and its rival 99 together.
    hosts.Update(Answer("h0", "again"), 100, t0 + 1h);  // the oldest is heard again
    hosts.Dispute(*hosts.Update(Answer("h1", "rival"), 99, t0 + 1h).rival);
    const Announced newcomer = hosts.Update(Answer("newhost", ""), 1, t0 + 2h);
    ASSERT_NE(newcomer.listed, nullptr);
    EXPECT_EQ(hosts.Find("h0")->remark, "again");
    EXPECT_EQ(hosts.Find("h1"), nullptr);
    EXPECT_EQ(hosts.Rival("h1"), nullptr);
    EXPECT_NE(hosts.Find("h2"), nullptr);
    // Updating a listed host needs no room and evicts nothing. h2, now the oldest, goes only when
    // Add brings another newcomer, leaving exactly kMaxHosts listed.
    EXPECT_NE(hosts.Update(Answer("h7", "still updated"), 107, t0 + 2h).listed, nullptr);
    EXPECT_EQ(hosts.Find("h7")->remark, "still updated");
    EXPECT_NE(hosts.Add(Answer("another", ""), 2), nullptr);
    EXPECT_EQ(hosts.Find("h2"), nullptr);
    EXPECT_EQ(NamesIn(hosts.Listing()).size(), kMaxHosts);
}

}  // namespace
}  // namespace zv::ipmsg
