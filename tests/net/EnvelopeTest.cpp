/*
 * Tests sealing and opening encrypted messages. Seal encrypts text under a session key wrapped for
 * the recipient's RSA key, with an IV derived from the packet number, and signs it with the
 * sender's key as the chosen Capa says. Open reverses this and returns the text with a verdict on
 * the signature. ParseSealed and SealedExtra split and join the extra section, so tests damage one
 * part and rejoin it. Fixed keys shared with Python vectors let messages sealed there be opened
 * here.
 */
#include "tools/ipmsg/Envelope.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/net/Vectors.h"
#include "tools/ipmsg/Error.h"

namespace zv::ipmsg {
namespace {

using namespace std::string_literals;
using vectors::OtherKey;
using vectors::PythonKey;

// We are Python's "key"; the sender signs with "other_key".
const RsaKeyPair& Us() {
    return PythonKey();
}
const RsaKeyPair& Sender() {
    return OtherKey();
}

// The Capa the tests name 'SHA-256, base64', the first choice below.
constexpr Capa kSha256Base64{0x41900004};

Packet Header(std::uint32_t packetNo = 1700000000) {
    return {packetNo, "alice-<de8528ee06d62685>", "pc",
            kSendMsg | kSendCheckOpt | kEncryptOpt | kUtf8Opt, ""};
}

// Seals text from Sender() to Us() into the extra section of a header with the given packet
// number.
Packet Sealed(std::string_view text, Capa used, std::uint32_t packetNo = 1700000000) {
    Packet packet = Header(packetNo);
    packet.extra = Seal(text, packet, used, Us().Public(), Sender());
    return packet;
}

// Flips the lowest bit of one byte; at() throws for an index past the end instead of writing
// there.
std::string Flipped(std::string bytes, std::size_t at) {
    bytes.at(at) = static_cast<char>(bytes.at(at) ^ 0x01);
    return bytes;
}

// Long enough for three AES blocks, so that damage to the first leaves the padding whole.
const std::string kText = "Привет,\nмир! Это зашифрованное сообщение.";

TEST(EnvelopeRoundTrip, EachChoiceOpensToTheTextWithItsVerdict) {
    const struct {
        const char* name;
        std::uint32_t used;
        Verdict checked;
    } kChoices[] = {
        {"SHA-256, base64", 0x41900004, Verdict::kValid},
        {"SHA-1, hex", 0x20900004, Verdict::kValid},
        {"unsigned", 0x01900004, Verdict::kUnsigned},
        {"zero IV", 0x41100004, Verdict::kValid},
    };
    // CRLF and a lone CR both open as LF, and empty text round-trips.
    const std::pair<std::string, std::string> kTexts[] = {
        {"Привет,\r\nмир!\r", "Привет,\nмир!\n"},
        {"", ""},
        {kText, kText},
    };
    for (const auto& c : kChoices) {
        for (const auto& [text, opens] : kTexts) {
            SCOPED_TRACE(c.name + ": "s + text);
            const Packet packet = Sealed(text, Capa{c.used});
            EXPECT_EQ(ParseSealed(packet.extra).capa, Capa{c.used});
            const Opened opened = Open(packet, Us(), &Sender().Public());
            EXPECT_EQ(opened.text, opens);
            EXPECT_EQ(opened.used, Capa{c.used});
            EXPECT_EQ(opened.verdict, c.checked);

            // Without the sender's key yet, a signature is checked once it comes.
            Opened unchecked = Open(packet, Us(), nullptr);
            EXPECT_EQ(unchecked.text, opens);
            // With no key, unsigned messages stay kUnsigned and only signed ones wait as kNoKey.
            EXPECT_EQ(unchecked.verdict,
                      c.checked == Verdict::kValid ? Verdict::kNoKey : Verdict::kUnsigned);
            EXPECT_EQ(VerifySignature(unchecked, Sender().Public()), c.checked);
        }
    }
}

// The same text and packet number, so the same IV, still give different bodies, because each seal
// draws a new session key; yet the signature is equal both times.
TEST(EnvelopeRoundTrip, EachMessageHasItsOwnSessionKey) {
    const SealedMessage first = ParseSealed(Sealed(kText, kSha256Base64).extra);
    const SealedMessage second = ParseSealed(Sealed(kText, kSha256Base64).extra);
    EXPECT_NE(Us().Decrypt(first.key), Us().Decrypt(second.key));
    EXPECT_NE(first.body, second.body);
    EXPECT_EQ(first.signature, second.signature);
}

// Sealed by Python's cryptography to our key and signed with the sender's.
TEST(EnvelopeOpen, ReadsPythonsMessages) {
    for (const auto& fields : vectors::Fields("sealed")) {
        // Each row holds the packet number, the text it opens to, and the extra section as sent.
        const std::string &packetNo = fields.at(0), &text = fields.at(1);
        SCOPED_TRACE(text);
        const Packet packet{static_cast<std::uint32_t>(std::stoul(packetNo)), "bob", "pc",
                            kSendMsg | kEncryptOpt | kUtf8Opt, fields.at(2)};
        const Opened opened = Open(packet, Us(), &Sender().Public());
        EXPECT_EQ(opened.text, text);
        EXPECT_EQ(opened.verdict, Verdict::kValid);
    }
}

// A message altered on the way, or signed by someone else, still decrypts: only its
// signature tells.
TEST(EnvelopeOpen, AlteredOrForgedMessagesAreInvalid) {
    const Packet packet = Sealed(kText, kSha256Base64);
    const SealedMessage sealed = ParseSealed(packet.extra);
    // Each change leaves decryption working: flipping a first-block byte or changing the IV
    // garbles only the first block and not the padding. The signature no longer matches, though;
    // naming SHA-1 checks a SHA-256 signature with the wrong hash.
    const struct {
        const char* name;
        std::function<void(SealedMessage&, Packet&)> alter;
    } kCases[] = {
        {"a byte of the first block",
         [](SealedMessage& m, Packet&) { m.body = Flipped(m.body, 3); }},
        {"another packet number, so another IV", [](SealedMessage&, Packet& p) { ++p.packetNo; }},
        {"a byte of the signature",
         [](SealedMessage& m, Packet&) { m.signature = Flipped(m.signature, 100); }},
        {"SHA-1 named instead", [](SealedMessage& m, Packet&) { m.capa = Capa{0x21900004}; }},
        {"signed by another key",
         [](SealedMessage& m, Packet&) { m.signature = Us().Sign(kText + '\0', Hash::kSha256); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SealedMessage altered = sealed;
        Packet arrived = packet;
        c.alter(altered, arrived);
        arrived.extra = SealedExtra(altered);
        EXPECT_EQ(Open(arrived, Us(), &Sender().Public()).verdict, Verdict::kInvalid);
    }
    // An untouched message checked against the wrong public key fails as well.
    EXPECT_EQ(Open(packet, Us(), &Us().Public()).verdict, Verdict::kInvalid);
}

// Made by hand for Header(): `sessionKey` for us, and `plaintext` under it (AES taking it
// filled up to 32 bytes with zeros).
std::string Handmade(std::string_view sessionKey, std::string_view plaintext) {
    // The session key is padded with zeros for AES but wrapped as given, so a short key tests what
    // Open does with its length. The IV uses Header()'s default packet number.
    const std::string aesKey =
        std::string(sessionKey).append(kAesKeyBytes - sessionKey.size(), '\0');
    return SealedExtra({kSha256Base64, Us().Public().Encrypt(sessionKey),
                        AesCbcEncrypt(aesKey, MessageIv("1700000000", kSha256Base64), plaintext),
                        Sender().Sign(plaintext, Hash::kSha256)});
}

// Whatever stops decryption, the sender learns the same from us.
TEST(EnvelopeOpen, AnyDecryptionFailureGivesTheSameError) {
    const SealedMessage sealed = ParseSealed(Sealed(kText, kSha256Base64).extra);
    // In CBC, flipping a byte of the next-to-last ciphertext block flips the same byte of the last
    // plaintext block; here that is its final byte, the padding length.
    const std::size_t lastPaddingByte = sealed.body.size() - kAesBlockBytes - 1;
    SealedMessage keyDamaged = sealed;
    keyDamaged.key = Flipped(sealed.key, 10);
    SealedMessage paddingDamaged = sealed;
    paddingDamaged.body = Flipped(sealed.body, lastPaddingByte);
    Packet forOther = Header();
    forOther.extra = Seal(kText, forOther, kSha256Base64, Sender().Public(), Sender());
    const std::string key(kAesKeyBytes, 'k');
    const struct {
        const char* name;
        std::string extra;
    } kCases[] = {
        {"a byte of the session key", SealedExtra(keyDamaged)},
        {"sealed for another key", forOther.extra},
        {"damaged padding", SealedExtra(paddingDamaged)},
        {"no NUL", Handmade(key, "no end")},
        {"a 16-byte session key", Handmade(key.substr(0, 16), "text\0"s)},
    };
    // The first error text caught is the one every later case must equal, so no case reveals which
    // step failed.
    std::string first;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Packet packet = Header();
        packet.extra = c.extra;
        try {
            Open(packet, Us(), &Sender().Public());
            ADD_FAILURE() << "opened";
        } catch (const Error& error) {
            if (first.empty()) first = error.what();
            EXPECT_EQ(error.what(), first);
        }
    }
    // The handmade message itself opens: the cases fail only by what they change.
    Packet handmade = Header();
    handmade.extra = Handmade(key, "text\0"s);
    // With a full-size key and a trailing NUL, the same construction opens, and the NUL is
    // dropped.
    EXPECT_EQ(Open(handmade, Us(), &Sender().Public()).text, "text");
}

TEST(EnvelopeSeal, RefusesTooLongATextNeverCutsIt) {
    for (std::uint32_t used : {0x41900004u, 0x20900004u, 0x01900004u}) {
        SCOPED_TRACE(used);
        Packet packet = Header();
        // MaxSealedText takes the encoded size of the bare header. Sealing that many bytes must
        // still encode within kMaxSealedDatagram, and one byte more is refused whole.
        const std::size_t most = MaxSealedText(Encode(packet).size(), Capa{used});
        packet.extra = Seal(std::string(most, 'x'), packet, Capa{used}, Us().Public(), Sender());
        EXPECT_LE(Encode(packet).size(), kMaxSealedDatagram);
        EXPECT_EQ(Open(packet, Us(), nullptr).text.size(), most);
        EXPECT_THROW(Seal(std::string(most + 1, 'x'), packet, Capa{used}, Us().Public(), Sender()),
                     Error);
    }
}

TEST(EnvelopeSeal, OnlyWithRsa2048AndAesSignedAtMostOnce) {
    // Each of these Capa values makes Seal throw Error, and the value is streamed into the failure
    // message if it does not.
    for (std::uint32_t used : {0x0u, 0x00820002u, 0x41800004u, 0x41900002u, 0x61900004u})
        EXPECT_THROW(Seal("text", Header(), Capa{used}, Us().Public(), Sender()), Error) << used;
}

}  // namespace
}  // namespace zv::ipmsg
