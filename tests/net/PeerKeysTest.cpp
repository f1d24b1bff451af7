/*
 * Checks PeerKeys, which takes a peer's key answer only after Ask has recorded a request to that
 * peer's address, and then keeps the key for Find by user and host. Take reports through Offered
 * whether it took a key, only an old pair, or nothing. The tests vary the answer's name digest,
 * its timing, its address and repeated answers, fill the kMaxAsked and kMaxKeys bounds, and
 * finally pass our own key answer and a sealed message through Encode, Decode and Open.
 */
#include "tools/ipmsg/PeerKeys.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/net/Vectors.h"
#include "tools/ipmsg/Envelope.h"
#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/Sending.h"

namespace zv::ipmsg {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using vectors::OtherKey;
using vectors::PythonKey;

constexpr std::uint32_t kPeer = 0x0a000002;
// A fixed instant one hour after the clock's epoch, so expiry is measured against chosen times
// rather than the real clock.
const Clock::time_point kNow{std::chrono::hours(1)};

// What a peer holding `key` answers, named as WithKey names it unless `user` is given.
Packet AnswerOf(const RsaKeyPair& key, std::string user = {}) {
    // WithKey puts the key's digest into the user name, as the last test checks through
    // SplitDigestName; replacing user drops that digest or puts another key's digest there.
    Identity peer = WithKey({"bob", "pc", "Bob"}, key);
    if (!user.empty()) peer.user = user;
    return KeyAnswer(7, peer, key.Public());
}

TEST(PeerKeys, KeepsOnlyAskedKeysThatTheirNameDigestNames) {
    const Packet genuine = AnswerOf(PythonKey());
    Packet old = genuine;
    // The extra is swapped for one that the table expects Take to report as kOnlyOld, and no key
    // is kept for it.
    old.extra = "21003:10001-00\0"s;
    Packet upperDigest = genuine;
    // Capitalises every hex letter, which also turns the leading name into "BoB"; the next line
    // restores the name, so only the digest ends up in capitals, and the case expects it still to
    // match.
    for (char& c : upperDigest.user)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    upperDigest.user.replace(0, 3, "bob");
    struct Case {
        const char* name;
        Packet answer;
        bool asked;
        Clock::duration after;
        Offered offered;
    };
    // A request made exactly kAnswerTime before the answer already counts as too late. In "another
    // key under the name" the name carries OtherKey's digest while the answer holds PythonKey's
    // key.
    const Case kCases[] = {
        {"asked", genuine, true, 0s, Offered::kKey},
        {"the digest in capitals", upperDigest, true, 0s, Offered::kKey},
        {"a name without a digest", AnswerOf(PythonKey(), "bob"), true, 0s, Offered::kKey},
        {"not asked", genuine, false, 0s, Offered::kNothing},
        {"asked too long ago", genuine, true, PeerKeys::kAnswerTime, Offered::kNothing},
        {"another key under the name", AnswerOf(PythonKey(), AnswerOf(OtherKey()).user), true, 0s,
         Offered::kNothing},
        {"only the old pair", old, true, 0s, Offered::kOnlyOld},
        {"malformed", {7, genuine.user, "pc", kAnsPubKey, "41900004:10001-abc\0"s}, true, 0s,
         Offered::kNothing},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        PeerKeys keys;
        if (c.asked) {
            ASSERT_TRUE(keys.Ask(kPeer, kNow));
        }
        EXPECT_EQ(keys.Take(c.answer, kPeer, kNow + c.after), c.offered);
        const PublicKey* kept = keys.Find(c.answer.user, c.answer.host);
        ASSERT_EQ(kept != nullptr, c.offered == Offered::kKey);
        if (kept) {
            EXPECT_EQ(kept->modulus, PythonKey().Public().Modulus());
        }
    }
}

TEST(PeerKeys, AnswersFromAnotherAddressOrTwiceAreNotTaken) {
    PeerKeys keys;
    ASSERT_TRUE(keys.Ask(kPeer, kNow));
    // The answer from the wrong address is not taken and does not use up the request, since the
    // right address still succeeds next; the third answer fails because the second used that
    // request up.
    EXPECT_EQ(keys.Take(AnswerOf(PythonKey()), kPeer + 1, kNow), Offered::kNothing);
    EXPECT_EQ(keys.Take(AnswerOf(PythonKey()), kPeer, kNow), Offered::kKey);
    EXPECT_EQ(keys.Take(AnswerOf(OtherKey(), "bob"), kPeer, kNow), Offered::kNothing);
    EXPECT_EQ(keys.Find("bob", "pc"), nullptr);
}

TEST(PeerKeys, BoundsWhatWaitsAndWhatIsKept) {
    PeerKeys keys;
    // Addresses 1 to kMaxAsked fill the waiting list. A new address is then refused, an address
    // already waiting is accepted, and at kNow plus kAnswerTime all of them have expired.
    for (std::uint32_t i = 0; i < PeerKeys::kMaxAsked; ++i) ASSERT_TRUE(keys.Ask(i + 1, kNow));
    EXPECT_FALSE(keys.Ask(kPeer, kNow));
    EXPECT_TRUE(keys.Ask(1, kNow)) << "one waiting already may be asked again";
    EXPECT_TRUE(keys.Ask(kPeer, kNow + PeerKeys::kAnswerTime)) << "the old requests expired";

    const Packet first = AnswerOf(PythonKey(), "user0");
    for (std::size_t i = 0; i <= PeerKeys::kMaxKeys; ++i) {
        // Each Take uses up its request, so every answer gets its own Ask; kMaxKeys plus one
        // distinct names are taken, which must push out user0.
        ASSERT_TRUE(keys.Ask(kPeer, kNow));
        ASSERT_EQ(keys.Take(AnswerOf(PythonKey(), "user" + std::to_string(i)), kPeer, kNow),
                  Offered::kKey);
    }
    EXPECT_EQ(keys.Find(first.user, first.host), nullptr) << "the oldest made room";
    EXPECT_NE(keys.Find("user1", "pc"), nullptr);
}

// Our packets read back as a peer reads them.
TEST(PeerKeys, OurSealedMessageOpensWithTheKeyWeAnswer) {
    const Identity me = WithKey({"alice", "pc", "Alice"}, OtherKey());
    EXPECT_EQ(SplitDigestName(me.user).digest, KeyDigest(OtherKey().Public().Modulus()));
    EXPECT_TRUE(Entry(1, me, kBrEntry).Has(kEncryptOpt));
    EXPECT_FALSE(Entry(1, {"alice", "pc", "Alice"}, kBrEntry).Has(kEncryptOpt));

    PeerKeys theirs;
    ASSERT_TRUE(theirs.Ask(kPeer, kNow));
    ASSERT_EQ(theirs.Take(Decode(Encode(KeyAnswer(3, me, OtherKey().Public()))).value(), kPeer,
                          kNow),
              Offered::kKey);
    const PublicKey* ours = theirs.Find(me.user, me.host);
    ASSERT_NE(ours, nullptr);

    const PublicKey recipient = ParseAnsPubKey(KeyAnswer(3, {}, PythonKey().Public()).extra);
    const Packet sent = SealedSendMsg(1700000000, me, "Привет\r\nмир", kSendCheckOpt | kUtf8Opt,
                                      recipient, OtherKey());
    EXPECT_TRUE(sent.Has(kEncryptOpt | kSendCheckOpt | kUtf8Opt));
    const Packet received = Decode(Encode(sent)).value();
    // The sender's key is rebuilt from the modulus the peer stored, so the signature check depends
    // on what Take kept.
    const RsaPublicKey sender = RsaPublicKey::FromBigEndian(ours->modulus, "\x01\x00\x01"s);
    const Opened opened = Open(received, PythonKey(), &sender);
    EXPECT_EQ(opened.text, "Привет\nмир");
    EXPECT_EQ(opened.verdict, Verdict::kValid);

    PublicKey old = recipient;
    // SealedSendMsg throws Error for a recipient whose capa lists only kRsa1024 and kBlowfish128.
    old.capa = Capa::kRsa1024 | Capa::kBlowfish128;
    EXPECT_THROW(SealedSendMsg(1, me, "x", 0, old, OtherKey()), Error);
}

}  // namespace
}  // namespace zv::ipmsg
