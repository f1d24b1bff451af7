/*
 * Checks the pinned-key text commands: reading USER@HOST the way the keys listing and senders
 * print it, rendering the listing of your own key and every pinned sender, and keeping that
 * listing within one encoded reply. The parsing test is table-driven: each case pairs an input
 * with either the identity expected or a fragment of the exception message. The listing tests
 * start from a golden pinned-keys table read through PinnedKeys::Parse and compare whole listings
 * or search them for markers.
 */
#include "tools/messenger/KeyCommands.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/messenger/PinnedKeysTest.h"
#include "tools/ipmsg/Request.h"

namespace zv::messenger {
namespace {

using test::ReadBytes;

// Each case either yields an identity or names a substring of the std::invalid_argument message.
// The two are exclusive, so error stays empty whenever identity is set.
TEST(UserAtHost, IsReadAsTheListingNamesTheSender) {
    // This is the longest user part accepted. Adding one more 'x', as the "a user too long" case
    // does, must be rejected.
    const std::string longest(ipmsg::kMaxPeerName, 'x');
    const std::string wide = WidestName(7);
    const struct {
        const char* name;
        std::string text;
        std::optional<Identity> identity;
        const char* error;
    } cases[] = {
        {"plain names", "ivanova@buh-pc", Identity{"ivanova", "buh-pc"}, ""},
        {"split at the last '@'", "a@b@pc", Identity{"a@b", "pc"}, ""},
        {"Cyrillic and a backslash", "Иванова@бух\\пк", Identity{"Иванова", "бух\\пк"}, ""},
        {"an empty user, as a sender may have", "@laptop", Identity{"", "laptop"}, ""},
        {"an empty host, as a sender may have", "admin@", Identity{"admin", ""}, ""},
        {"the name digest dropped, as for senders", "ivanova-<0123456789abcdef>@pc",
         Identity{"ivanova", "pc"}, ""},
        {"a bidirectional control left out", "adm\u202Eni@pc", Identity{"admni", "pc"}, ""},
        {"a placeholder as the listing shows it", "a\u2409b@pc", Identity{"a\u2409b", "pc"}, ""},
        {"parts of the most characters", longest + '@' + wide, Identity{longest, wide}, ""},
        {"nothing", "", std::nullopt, "USER@HOST"},
        {"no '@'", "ivanova", std::nullopt, "USER@HOST"},
        {"a TAB", "a\tb@pc", std::nullopt, "control character"},
        {"a line break in the host", "a@pc\n", std::nullopt, "control character"},
        {"DEL", "a\x7f@pc", std::nullopt, "control character"},
        {"a C1 control", "\xC2\x85@pc", std::nullopt, "control character"},
        {"not UTF-8", "\xFF@pc", std::nullopt, "not UTF-8"},
        {"code page 1251", "\xC8\xE2\xE0\xED@pc", std::nullopt, "not UTF-8"},
        {"a user too long", longest + "x@pc", std::nullopt, "user name is longer than 100"},
        {"a host too long", "a@" + wide + "x", std::nullopt, "host name is longer than 100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case with no identity must throw. Reaching ADD_FAILURE means the text was accepted
        // when it should not have been.
        if (!c.identity) {
            try {
                ParseUserAtHost(c.text);
                ADD_FAILURE() << "read";
            } catch (const std::invalid_argument& e) {
                // Matching only a substring lets the message carry more detail, such as the limit,
                // without breaking the case.
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            }
            continue;
        }
        const Identity identity = ParseUserAtHost(c.text);
        EXPECT_EQ(identity.user, c.identity->user);
        EXPECT_EQ(identity.host, c.identity->host);
        // Round trip: printing the parsed identity with UserAtHost and parsing the result again
        // must give the same identity, so anything the listing shows can be typed back into a
        // command. For "a@b@pc", the split at the last '@' gives "a@b" and "pc", and printing them
        // rebuilds a string that splits the same way.
        EXPECT_EQ(ParseUserAtHost(UserAtHost(identity)), identity) << "the listing's name";
    }
}

// Reads the golden file afresh on every call, so a test may change the returned table without
// affecting the others.
PinnedKeys Golden() {
    return PinnedKeys::Parse(ReadBytes(test::Golden("pinned-keys"))).keys;
}

TEST(KeysListing, ShowsEveryFingerprintAndWhen) {
    EXPECT_EQ(KeysListing(Key(5), Golden()),
              "Your key:     31f5 2ff3 caee 92f7 9c9b d390 1a9a 60d2\n"
              "              cbcc 6e3a b208 fbfc 521d 83a7 7c5b a716\n"
              "\n"
              "@laptop\n"
              "  Key:        df68 c7fd fc0d d338 3cbb 502d 43f6 c7b8\n"
              "              646f 7ae0 ec45 b150 00a0 1e93 1a0a 1c41\n"
              "  Pinned:     2026-05-01T06:15:02+00:00\n"
              "  Last seen:  2026-05-03T10:00:00+00:00\n"
              "\n"
              "admin@srv 1\n"
              "  Key:        250f 0723 6995 c6de 1a0c c4d1 6562 ed41\n"
              "              c73e 3e86 e048 9ef0 6684 9bb0 30c6 112f\n"
              "  Pinned:     2026-04-30T23:59:59+00:00\n"
              "  Last seen:  2026-05-02T08:30:00+00:00\n"
              "  key-changed: another key signed, last on 2026-05-02T08:30:00+00:00\n"
              "  Other key:  e678 c74c c87e d2a7 5a5e 5922 2270 b621\n"
              "              54eb b368 a351 605a 7474 a376 ff70 a04f\n"
              "\n"
              "Иванова@бух\\пк\n"
              "  Key:        e678 c74c c87e d2a7 5a5e 5922 2270 b621\n"
              "              54eb b368 a351 605a 7474 a376 ff70 a04f\n"
              "  Pinned:     1970-01-01T00:00:00+00:00\n"
              "  Last seen:  2038-01-19T03:14:08+00:00\n"
              "\n"
              "A key-changed sender may have a new computer, or someone may pose as them.\n"
              "Compare the other key's fingerprint with theirs by phone or in person; only\n"
              "when they are the same, pin it with: net trust USER@HOST\n");
}

TEST(KeysListing, SaysWhatIsNotThereYet) {
    EXPECT_EQ(KeysListing(std::nullopt, PinnedKeys()),
              "Your key:     none yet: the messenger service makes it when it first starts\n"
              "\n"
              "No sender's key is pinned yet.\n");
}

// Once the other key is trusted, nothing asks the user to compare it any more.
TEST(KeysListing, AsksToCompareOnlyWhileAnotherKeySigned) {
    PinnedKeys keys = Golden();
    // TrustOther makes the other key of admin@srv 1 its pinned key. The Key line then shows the
    // fingerprint that the golden listing showed as Other key, and the Pinned line carries the new
    // time.
    ASSERT_TRUE(keys.TrustOther({"admin", "srv 1"}, kWhen));
    const std::string listing = KeysListing(Key(5), keys);
    // None of the three parts of the warning may remain once no identity holds another signed key.
    EXPECT_EQ(listing.find("key-changed"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("Other key"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("net trust"), std::string::npos) << listing;
    EXPECT_NE(listing.find("admin@srv 1\n"
                           "  Key:        e678 c74c c87e d2a7 5a5e 5922 2270 b621\n"
                           "              54eb b368 a351 605a 7474 a376 ff70 a04f\n"
                           "  Pinned:     2026-05-01T06:00:00+00:00\n"),
              std::string::npos)
        << listing;
}

// The service answers with the listing in one reply, whatever the table holds.
TEST(KeysListing, FitsOneReplyForTheFullestTable) {
    PinnedKeys keys;
    // Fills the table to its limit with the widest names, each given a second validly signed key.
    // Every block then takes its longest form: the key lines plus key-changed and Other key.
    for (std::size_t n = 0; n < PinnedKeys::kMaxIdentities; ++n) {
        const Identity identity{WidestName(n), WidestName(n)};
        keys.Pin(identity, Key(1), kWhen);
        keys.Receive(identity, Arrival::kSignedValid, Key(2), kWhen);
    }
    ASSERT_EQ(keys.All().size(), PinnedKeys::kMaxIdentities);
    // Guards the premise: Receive must have recorded the second key as the other key, or the
    // listing would be shorter than the worst case.
    ASSERT_TRUE(keys.All().begin()->second.other);
    // The encoded reply must fit ipmsg::kMaxReply, not just the listing text, because encoding
    // adds its own bytes.
    EXPECT_LE(ipmsg::EncodeReply({true, KeysListing(Key(5), keys)}).size(), ipmsg::kMaxReply);
}

}  // namespace
}  // namespace zv::messenger
