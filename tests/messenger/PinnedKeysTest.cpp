/*
 * Tests the pinned-key table that decides how far a received message is trusted. Decide and
 * TrustWord turn an arrival and any pinned fingerprint into a word, plus whether to pin and
 * whether to warn. IdentityOf turns network names into the identity the table is keyed by.
 * PinnedKeys holds one pin per identity, changed by Pin, Receive, TrustOther and Forget. It
 * round-trips through Text and Parse, within a bound on identities and bytes, and LoadPinnedKeys
 * and SavePinnedKeys keep it in a file.
 */
#include "tools/messenger/PinnedKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/messenger/PinnedKeysTest.h"
#include "tools/ipmsg/Received.h"

namespace zv::messenger {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ReadBytes;
using test::WriteBytes;

// The table shows the rule. A valid signature pins only when nothing is pinned, and warns when the
// pin is another key. A bad signature always warns. Unsigned and plain messages warn only once the
// identity has a pin.
TEST(Trust, DecidesTheWordWhetherToPinAndWhetherToWarn) {
    const std::string key = Fingerprint(Key(1));
    const std::string other = Fingerprint(Key(2));
    const struct {
        Arrival arrival;
        std::optional<std::string> pinned;
        const char* word;
        bool pin;
        bool warn;
    } cases[] = {
        {Arrival::kSignedValid, std::nullopt, "new-key", true, false},
        {Arrival::kSignedValid, key, "verified", false, false},
        {Arrival::kSignedValid, other, "key-changed", false, true},
        {Arrival::kSignedInvalid, std::nullopt, "bad-signature", false, true},
        {Arrival::kSignedInvalid, key, "bad-signature", false, true},
        {Arrival::kSignedInvalid, other, "bad-signature", false, true},
        {Arrival::kUnsigned, std::nullopt, "unsigned", false, false},
        {Arrival::kUnsigned, key, "unsigned", false, true},
        {Arrival::kUnsigned, other, "unsigned", false, true},
        {Arrival::kPlain, std::nullopt, "plain", false, false},
        {Arrival::kPlain, key, "plain", false, true},
        {Arrival::kPlain, other, "plain", false, true},
    };
    for (const auto& c : cases) {
        // Names the case in failures, for example "key-changed with a pin of another key".
        SCOPED_TRACE(std::string(c.word) + (c.pinned ? " with a pin" : " without a pin") +
                     (c.pinned == other ? " of another key" : ""));
        // The string_view points into c.pinned, which outlives the call.
        const Verdict verdict = Decide(
            c.arrival, key, c.pinned ? std::optional<std::string_view>(*c.pinned) : std::nullopt);
        EXPECT_EQ(TrustWord(verdict.trust), c.word);
        EXPECT_EQ(verdict.pin, c.pin);
        EXPECT_EQ(verdict.warn, c.warn);
    }
}

TEST(Identity, IsTheSenderAsTheBoxShowsThem) {
    const std::string longName(150, 'x');
    const struct {
        const char* name;
        std::string user;
        std::string host;
        bool utf8;
        Identity identity;
    } cases[] = {
        {"a name digest is dropped",
         "ivanova-<0123456789abcdef>",
         "buh-pc",
         true,
         {"ivanova", "buh-pc"}},
        {"control characters show as placeholders",
         "a\tb\nc",
         "h\r\x01",
         true,
         {"a\u2409b\u240Ac", "h\u240D\u2401"}},
        {"bidirectional controls are left out", "adm\u202Eni", "pc\u2066", true, {"admni", "pc"}},
        {"code page 1251 becomes UTF-8", "\xC8\xE2\xE0\xED", "pc", false, {"Иван", "pc"}},
        {"a long name is cut as shown",
         longName,
         longName,
         true,
         {std::string(ipmsg::kMaxPeerName, 'x'), std::string(ipmsg::kMaxPeerName, 'x')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument says whether the names are UTF-8; when false, they are read as code
        // page 1251.
        const Identity identity = IdentityOf(c.user, c.host, c.utf8);
        EXPECT_EQ(identity, c.identity);
        EXPECT_TRUE(IsClean(identity));
    }
    // Identities are case-sensitive, and user and host are kept apart, so "ab" with "c" is not "a"
    // with "bc".
    EXPECT_NE(IdentityOf("Admin", "pc", true), IdentityOf("admin", "pc", true));
    EXPECT_NE(IdentityOf("ab", "c", true), IdentityOf("a", "bc", true));
    EXPECT_FALSE(IsClean({"a\tb", "pc"}));
    EXPECT_FALSE(IsClean({"admin", "pc\u202E"}));
}

// Sixteen groups of four hex digits make 64 digits, the 32 bytes of a SHA-256 digest.
TEST(Fingerprint, IsTheSha256OfTheModulusInGroupsOfFour) {
    EXPECT_EQ(FingerprintText(Fingerprint(Key(1))),
              "df68 c7fd fc0d d338 3cbb 502d 43f6 c7b8 "
              "646f 7ae0 ec45 b150 00a0 1e93 1a0a 1c41");
}

// Text must give back the golden bytes exactly, so what Parse reads is written out in the same
// order and form.
TEST(PinnedKeysFile, ReadsAndWritesTheGoldenFile) {
    const std::string golden = ReadBytes(test::Golden("pinned-keys"));
    const PinnedKeys::Read read = PinnedKeys::Parse(golden);
    // The streamed message is evaluated only on failure, when problems is not empty.
    EXPECT_TRUE(read.problems.empty()) << read.problems.front();
    EXPECT_EQ(read.keys.All(), GoldenKeys());
    EXPECT_EQ(read.keys.Text(), golden);
}

TEST(PinnedKeysFile, SkipsAndReportsEachDamagedLine) {
    const std::string good = ReadBytes(test::Golden("pinned-keys"));
    const std::string first = good.substr(0, good.find('\n') + 1);
    const std::string rest = good.substr(first.size());
    const std::string k = Hex(Key(4));
    const std::string t = "2026-05-01T06:15:02+00:00";
    const struct {
        const char* name;
        std::string line;
        const char* problem;
    } cases[] = {
        {"empty", "", "1 fields, 7 expected"},
        {"a field missing", "u\th\t" + k + "\t" + t + "\t" + t + "\t-", "6 fields, 7 expected"},
        {"a field more", "u\th\t" + k + "\t" + t + "\t" + t + "\t-\t-\t", "8 fields, 7 expected"},
        {"a control character", "u\x01\th\t" + k + "\t" + t + "\t" + t + "\t-\t-",
         "the user or host is not a clean name"},
        {"a bidirectional control", "u\th\u202E\t" + k + "\t" + t + "\t" + t + "\t-\t-",
         "the user or host is not a clean name"},
        {"a name too long", std::string(101, 'u') + "\th\t" + k + "\t" + t + "\t" + t + "\t-\t-",
         "the user or host is not a clean name"},
        {"invalid UTF-8", "u\xC0\th\t" + k + "\t" + t + "\t" + t + "\t-\t-",
         "the user or host is not a clean name"},
        {"uppercase hex",
         "u\th\t" + Hex(Key(10)).replace(0, 2, "8A") + "\t" + t + "\t" + t + "\t-\t-",
         "the key is not a 2048-bit modulus in lowercase hex"},
        {"a short key", "u\th\t" + k.substr(2) + "\t" + t + "\t" + t + "\t-\t-",
         "the key is not a 2048-bit modulus in lowercase hex"},
        {"a key under 2048 bits", "u\th\t7f" + k.substr(2) + "\t" + t + "\t" + t + "\t-\t-",
         "the key is not a 2048-bit modulus in lowercase hex"},
        {"not hex", "u\th\t" + k.substr(2) + "zz\t" + t + "\t" + t + "\t-\t-",
         "the key is not a 2048-bit modulus in lowercase hex"},
        {"no such day", "u\th\t" + k + "\t2026-02-29T06:15:02+00:00\t" + t + "\t-\t-",
         "a time is not a date and time with offset"},
        {"a year out of range", "u\th\t" + k + "\t" + t + "\t9999-12-31T23:59:59-00:01\t-\t-",
         "a time is not a date and time with offset"},
        {"a year before 1970", "u\th\t" + k + "\t" + t + "\t1970-01-01T00:00:00+00:01\t-\t-",
         "a time is not a date and time with offset"},
        {"no offset", "u\th\t" + k + "\t" + t + "\t2026-05-01T06:15:02Z\t-\t-",
         "a time is not a date and time with offset"},
        {"a sign in the digits", "u\th\t" + k + "\t2026-05-01T06:15:+2+00:00\t" + t + "\t-\t-",
         "a time is not a date and time with offset"},
        {"another key without its time", "u\th\t" + k + "\t" + t + "\t" + t + "\t" + k + "\t-",
         "the other key or its time is damaged"},
        {"a line ending in CR", "u\th\t" + k + "\t" + t + "\t" + t + "\t-\t-\r",
         "the other key or its time is damaged"},
        {"the same identity again", first.substr(0, first.size() - 1),
         "a second line for the same identity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PinnedKeys::Read read = PinnedKeys::Parse(first + c.line + '\n' + rest);
        EXPECT_EQ(read.problems, std::vector<std::string>{std::string("line 2: ") + c.problem});
        EXPECT_EQ(read.keys.All(), GoldenKeys());
    }
}

// Names come from the network: whatever they hold, each identity stays on one line and
// reads back as it was.
TEST(PinnedKeysFile, HostileNamesStayOnTheirLine) {
    // Tabs, newlines, escapes, invalid UTF-8 and very long names are fed through IdentityOf first,
    // as a received message would be.
    const std::vector<Identity> identities = {
        IdentityOf("a\tb\nc\rd", "host\t\t", true),
        IdentityOf("\x01\x1B[31m\x7F", "\n", true),
        IdentityOf("\\t-\t", "-", true),
        IdentityOf(std::string(5000, '\t'), std::string(5000, '\xFF'), false),
        IdentityOf("\u202E\u2028\u2029x", "\xE0\xA0", true),
        IdentityOf(std::string(300, '\xD0'), "\u0416\u0416", true),
    };
    PinnedKeys keys;
    for (const Identity& identity : identities) keys.Pin(identity, Key(1), kWhen);
    const std::string text = keys.Text();
    // One newline per identity: no name can split its line or start another.
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')),
              identities.size());
    const PinnedKeys::Read read = PinnedKeys::Parse(text);
    EXPECT_TRUE(read.problems.empty()) << read.problems.front();
    EXPECT_EQ(read.keys.All(), keys.All());
}

TEST(PinnedKeysFile, IsBounded) {
    // widest(n) uses the widest name for index n as both user and host, so each line is as long as
    // a line can be.
    const auto widest = [](std::size_t n) { return Identity{WidestName(n), WidestName(n)}; };
    // The longest names, each with another key: the fullest table fits the file's bound.
    PinnedKeys full;
    // Each identity also receives Key(2), so every line carries an other key as well. Times rise
    // by a second per n, so order of sight follows n.
    for (std::size_t n = 0; n < PinnedKeys::kMaxIdentities; ++n) {
        const auto when = kWhen + std::chrono::seconds(n);
        full.Pin(widest(n), Key(1), when);
        full.Receive(widest(n), Arrival::kSignedValid, Key(2), when);
    }
    // The first pinned was seen again since.
    full.Receive(widest(0), Arrival::kSignedValid, Key(1), kWhen + 1h);
    const std::string text = full.Text();
    EXPECT_LE(text.size(), PinnedKeys::kMaxFileBytes);
    EXPECT_EQ(PinnedKeys::Parse(text).keys.All(), full.All());

    // One more identity pushes out the one seen least lately.
    PinnedKeys more = full;
    // The table is full, so pinning a new identity pushes out widest(1).
    more.Pin({"new", "pc"}, Key(3), kWhen + 2h);
    EXPECT_EQ(more.All().size(), PinnedKeys::kMaxIdentities);
    EXPECT_NE(more.Find({"new", "pc"}), nullptr);
    EXPECT_NE(more.Find(widest(0)), nullptr);
    EXPECT_EQ(more.Find(widest(1)), nullptr);

    // A file with more lines than that keeps those seen most lately, and says so.
    const std::size_t second = text.find('\n') + 1;
    const std::string secondLine = text.substr(second, text.find('\n', second) + 1 - second);
    const PinnedKeys::Read read = PinnedKeys::Parse(more.Text() + secondLine);
    EXPECT_EQ(read.keys.All(), more.All());
    EXPECT_EQ(read.problems,
              std::vector<std::string>{"1 identities seen least lately left out, past 1024"});
}

TEST(PinnedKeysFile, ReadsNoFurtherThanItsBound) {
    const std::string golden = ReadBytes(test::Golden("pinned-keys"));
    std::string bytes = golden;
    // Pads with blank lines up to 10 bytes short of the bound. The second golden copy then starts
    // inside the bound, but no line of it ends there.
    bytes.resize(PinnedKeys::kMaxFileBytes - 10, '\n');
    bytes += golden;
    const PinnedKeys::Read read = PinnedKeys::Parse(bytes);
    // Only the first copy yields keys. The 10 bytes inside the bound end no line, and neither they
    // nor what follows give a key or a problem.
    EXPECT_EQ(read.keys.All(), GoldenKeys());
    const std::size_t damaged = PinnedKeys::kMaxFileBytes - 10 - golden.size();
    EXPECT_EQ(read.problems.size(), PinnedKeys::kMaxProblems + 1);
    EXPECT_EQ(read.problems.front(), "the file is longer than 2 MiB: the rest is not read");
    EXPECT_EQ(read.problems[1], "line 4: 1 fields, 7 expected");
    // One notice that the file was cut, then kMaxProblems - 1 lines listed one by one, then one
    // summary that counts the rest.
    EXPECT_EQ(read.problems.back(), std::to_string(damaged - (PinnedKeys::kMaxProblems - 1)) +
                                        " more damaged lines skipped");
}

TEST(PinnedKeys, PinsOnFirstUseAndNeverReplacesThePinUnasked) {
    const Identity who{"ivanova", "buh-pc"};
    PinnedKeys keys;
    const auto receive = [&](Arrival arrival, int key, std::chrono::seconds later) {
        return TrustWord(keys.Receive(who, arrival, Key(key), kWhen + later).trust);
    };
    // Neither plain text nor a bad signature pins anything. Only the first valid signature does.
    EXPECT_EQ(receive(Arrival::kPlain, 1, 0s), "plain");
    EXPECT_EQ(keys.Find(who), nullptr);
    EXPECT_EQ(receive(Arrival::kSignedInvalid, 1, 0s), "bad-signature");
    EXPECT_EQ(keys.Find(who), nullptr);
    EXPECT_EQ(receive(Arrival::kSignedValid, 1, 0s), "new-key");
    // A pin made on receipt starts with both times at its arrival and no other key.
    EXPECT_EQ(*keys.Find(who), (PinnedKey{Key(1), kWhen, kWhen, std::nullopt}));
    EXPECT_EQ(receive(Arrival::kSignedValid, 1, 10s), "verified");
    EXPECT_EQ(receive(Arrival::kSignedValid, 2, 20s), "key-changed");
    EXPECT_EQ(receive(Arrival::kSignedValid, 3, 30s), "key-changed");
    EXPECT_EQ(receive(Arrival::kUnsigned, 3, 40s), "unsigned");
    // Only the last other key is kept. The third time moved to 30s with the changed key, but not
    // to 40s with the unsigned message.
    EXPECT_EQ(*keys.Find(who),
              (PinnedKey{Key(1), kWhen, kWhen + 30s, OtherKey{Key(3), kWhen + 30s}}))
        << "the last other key is kept, the pin stays";

    // TrustOther promotes the other key to the pin, with its time set at 50s. The last-seen time
    // stays at 30s and the other key is cleared. After that, Key(1) counts as changed.
    EXPECT_TRUE(keys.TrustOther(who, kWhen + 50s));
    EXPECT_EQ(*keys.Find(who), (PinnedKey{Key(3), kWhen + 50s, kWhen + 30s, std::nullopt}));
    EXPECT_EQ(receive(Arrival::kSignedValid, 3, 60s), "verified");
    EXPECT_EQ(receive(Arrival::kSignedValid, 1, 70s), "key-changed");
    // An identity with no pin has no other key to trust.
    EXPECT_FALSE(keys.TrustOther({"ivanova", "other-pc"}, kWhen));

    keys.Pin(who, Key(2), kWhen + 80s);
    EXPECT_EQ(*keys.Find(who), (PinnedKey{Key(2), kWhen + 80s, kWhen + 80s, std::nullopt}))
        << "a pin chosen by hand starts afresh";
    // A pin made by hand clears the other key, so there is nothing left to trust.
    EXPECT_FALSE(keys.TrustOther(who, kWhen));

    EXPECT_TRUE(keys.Forget(who));
    // Forget reports whether anything was there. Once it is gone, the next valid signature pins
    // afresh.
    EXPECT_FALSE(keys.Forget(who));
    EXPECT_EQ(receive(Arrival::kSignedValid, 1, 90s), "new-key");
}

TEST(PinnedKeys, RefusesWhatTheFileCouldNotHold) {
    PinnedKeys keys;
    EXPECT_THROW(keys.Pin({"a\tb", "pc"}, Key(1), kWhen), std::invalid_argument);
    // Key(1) minus one byte is 255 bytes. 256 bytes of 0x7F have the top bit clear, so that key is
    // under 2048 bits.
    EXPECT_THROW(keys.Pin({"admin", "pc"}, Key(1).substr(1), kWhen), std::invalid_argument);
    EXPECT_THROW(keys.Pin({"admin", "pc"}, std::string(256, '\x7F'), kWhen), std::invalid_argument);
    // Refused pins leave nothing behind.
    EXPECT_TRUE(keys.All().empty());
    keys.Pin({"admin", "pc"}, Key(1), kWhen);
    EXPECT_THROW(keys.Receive({"admin", "pc"}, Arrival::kSignedValid, Key(2).substr(1), kWhen),
                 std::invalid_argument);
    // A refused key on receipt is not recorded as the other key either.
    EXPECT_EQ(keys.Find({"admin", "pc"})->other, std::nullopt);
}

TEST(PinnedKeysPath, IsBesideTheReceivedLog) {
    EXPECT_EQ(PinnedKeysPath(fs::path("data") / "zavorora" / "received.log"),
              fs::path("data") / "zavorora" / "pinned-keys");
}

TEST_F(PinnedKeysTest, SavesAndLoadsInFoldersItMakes) {
    const fs::path path = folder_ / "share" / "zavorora" / "pinned-keys";
    // A missing file, in folders not yet made, loads as an empty table.
    EXPECT_TRUE(LoadPinnedKeys(path).keys.All().empty());
    const PinnedKeys golden = PinnedKeys::Parse(ReadBytes(test::Golden("pinned-keys"))).keys;
    SavePinnedKeys(path, golden);
    EXPECT_EQ(ReadBytes(path), ReadBytes(test::Golden("pinned-keys")));
    PinnedKeys fewer = golden;
    fewer.Forget({"admin", "srv 1"});
    // Saving again replaces the file, so the forgotten identity does not come back on load.
    SavePinnedKeys(path, fewer);
    const PinnedKeys::Read read = LoadPinnedKeys(path);
    EXPECT_TRUE(read.problems.empty());
    EXPECT_EQ(read.keys.All(), fewer.All());
    EXPECT_EQ(test::Names(path.parent_path()), std::vector<std::string>{"pinned-keys"})
        << "no temporary file is left";
}

TEST_F(PinnedKeysTest, ReportsWhatItLoadsDamaged) {
    const fs::path path = folder_ / "pinned-keys";
    WriteBytes(path, "damaged\n" + ReadBytes(test::Golden("pinned-keys")));
    const PinnedKeys::Read read = LoadPinnedKeys(path);
    // The damaged line is skipped and reported with its number, and the golden lines after it
    // still load.
    EXPECT_EQ(read.problems, std::vector<std::string>{"line 1: 1 fields, 7 expected"});
    EXPECT_EQ(read.keys.All(), GoldenKeys());
}

TEST_F(PinnedKeysTest, RefusesAFolderInTheFilesPlace) {
    fs::create_directory(folder_ / "pinned-keys");
    // A folder in the file's place is refused both on load and on save, and is left standing.
    EXPECT_THROW(LoadPinnedKeys(folder_ / "pinned-keys"), LogError);
    EXPECT_THROW(SavePinnedKeys(folder_ / "pinned-keys", PinnedKeys()), LogError);
    EXPECT_TRUE(fs::is_directory(folder_ / "pinned-keys"));
}

}  // namespace
}  // namespace zv::messenger
