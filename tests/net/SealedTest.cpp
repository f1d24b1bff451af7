/*
 * Tests the helpers that encrypt IP Messenger messages: hex and base64 codecs, choosing the
 * capabilities shared with a peer, the IV built from a packet number, the GETPUBKEY, ANSPUBKEY and
 * sealed SENDMSG extra fields, datagram size limits, plaintext framing, and the key digest carried
 * in user names. Most tests loop over a table of cases. Each case checks that writing gives the
 * exact expected text and that reading it back gives the value again, or that a malformed input
 * throws Error. The helpers build a fixed 256-byte modulus and a sample message whose key, body
 * and signature bytes all differ, so a mixed-up field shows.
 */
#include "tools/ipmsg/Sealed.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <string>

#include "tools/ipmsg/Crypto.h"
#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/Ipmsg.h"

namespace zv::ipmsg {
namespace {

using namespace std::string_literals;

// Capa is compared and printed through its raw 32-bit value, so a failure message shows the bits.
std::uint32_t Bits(Capa capa) {
    return static_cast<std::uint32_t>(capa);
}

std::string Repeated(std::string_view text, std::size_t count) {
    std::string repeated;
    for (std::size_t i = 0; i < count; ++i) repeated += text;
    return repeated;
}

// The bytes 00 01 ... ff.
std::string Ascending() {
    // kRsaBytes bytes, each holding its own index; the comment above shows these are the 256
    // values 00 to ff.
    std::string bytes(kRsaBytes, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i);
    return bytes;
}

// The modulus ff fe ... 00, whose little-endian form is Ascending().
std::string TestModulus() {
    const std::string ascending = Ascending();
    // Reversing the ascending bytes gives a big-endian modulus whose top byte is ff, so it has all
    // 2048 bits that ParseAnsPubKey demands.
    return std::string(ascending.rbegin(), ascending.rend());
}

// The same, as IP Messenger writes it.
std::string TestModulusHex() {
    std::string hex;
    // Counting down from 255 writes the same bytes as TestModulus in lowercase, two digits each
    // and 512 in all. The third array slot holds the NUL that snprintf writes.
    for (int byte = 255; byte >= 0; --byte) {
        std::array<char, 3> digits{};
        std::snprintf(digits.data(), digits.size(), "%02x", byte);
        hex += digits.data();
    }
    return hex;
}

std::string Uppercase(std::string text) {
    // The cast to unsigned char keeps bytes above 0x7f from reaching toupper as negative values.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST(SealedHex, LowercaseOutAnyCaseIn) {
    const struct {
        std::string bytes;
        std::string hex;
    } kCases[] = {
        {"", ""},
        {"\x00"s, "00"},
        {"\x00\xff\x1a\x9c"s, "00ff1a9c"},
    };
    // Each case is checked both ways. The s suffix keeps embedded NULs in the strings, so "\x00"
    // is one byte and not empty.
    for (const auto& c : kCases) {
        EXPECT_EQ(ToHex(c.bytes), c.hex);
        EXPECT_EQ(FromHex(c.hex), c.bytes) << c.hex;
    }
    // Reading accepts uppercase and mixed case, although ToHex only writes lowercase.
    EXPECT_EQ(FromHex("00FF1A9c"), "\x00\xff\x1a\x9c"s);
}

TEST(SealedHex, RejectsWhatIsNotPairsOfDigits) {
    // An odd count of digits, non-hex characters, blanks, a 0x prefix or a sign all throw.
    for (std::string_view hex : {"0", "abc", "0g", "g0", "zz", " 00", "00 ", "0x00", "-1", "+1"})
        EXPECT_THROW(FromHex(hex), Error) << hex;
}

TEST(SealedBase64, StandardAlphabetWithPadding) {
    const struct {
        std::string bytes;
        std::string text;
    } kCases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff", "+/8="},
        {std::string(3, '\0'), "AAAA"},
    };
    // Every three bytes become four characters, and one or two leftover bytes are padded with "=="
    // or "=". "\xfb\xff" shows that + and / are the alphabet's last two characters.
    for (const auto& c : kCases) {
        EXPECT_EQ(ToBase64(c.bytes), c.text);
        EXPECT_EQ(FromBase64(c.text), c.bytes) << c.text;
    }
    // No line breaks, however long: 256 bytes in one line.
    EXPECT_EQ(ToBase64(std::string(256, '\x01')), Repeated("AQEB", 85) + "AQ==");
}

TEST(SealedBase64, RejectsAnythingItWouldNotWrite) {
    const char* kMalformed[] = {
        "Zg",         // not whole groups
        "Zg=",        // nor here
        "Zm9vY",      // nor here
        "Z===",       // too much padding
        "=Zg=",       // padding first
        "Zg=a",       // padding before a character
        "Zg==Zg==",   // padding inside
        "Zh==",       // stray bits under the padding
        "Zm9=",       // again, one padding character
        "Zm9v\nYmE",  // line break
        "Zm9v YmE",   // blank
        "Zm-v",       // the URL alphabet
        "Zm_v",       // again
        "Zm9\x80",    // not ASCII
    };
    // Decoding is strict: each string throws, including "Zh==", whose padding hides nonzero bits.
    for (const char* text : kMalformed) EXPECT_THROW(FromBase64(text), Error) << text;
}

// What IP Messenger peers offer, and what we encrypt with for them.
TEST(SealedChoose, StrongestCommonAlgorithms) {
    const struct {
        const char* name;
        std::uint32_t peer;
        std::uint32_t chosen;
    } kCases[] = {
        {"IP Messenger 4 (2048-bit set)", 0x65900004, 0x41900004},
        {"IP Messenger 4 (both sets)", 0x65920006, 0x41900004},
        {"IP Messenger 3 on Windows 7", 0x21921007, 0x21900004},
        {"no base64", 0x60900004, 0x40900004},
        {"no packet-number IV", 0x61100004, 0x41100004},
        {"SHA-1 only", 0x21900004, 0x21900004},
        {"unsigned", 0x00900004, 0x00900004},
        {"only the cipher pair", 0x00100004, 0x00100004},
        {"IP Messenger 3 on Windows 2000", 0x00821003, 0},
        {"2048-bit RSA with Blowfish", 0x61820004, 0},
        {"AES without 2048-bit RSA", 0x61900002, 0},
        {"nothing", 0, 0},
    };
    // Choose keeps only what both the peer and kOurCapa offer, so 0x65920006 gives 0x41900004. The
    // last four cases have no usable combination in common and expect 0.
    for (const auto& c : kCases) EXPECT_EQ(Bits(Choose(Capa{c.peer})), c.chosen) << c.name;
}

TEST(SealedChoose, OnlyWhatWeOfferOurselves) {
    // Clears kSignSha256 from our own capabilities and keeps the rest of kOurCapa.
    const Capa withoutSha256 = kOurCapa & Capa{~Bits(Capa::kSignSha256)};
    // Without SHA-256 on our side, the same peer gets the SHA-1 set 0x21900004 instead of
    // 0x41900004.
    EXPECT_EQ(Bits(Choose(Capa{0x65900004}, withoutSha256)), 0x21900004u);
    // A peer that offers every bit still gets only what kOurCapa allows.
    EXPECT_EQ(Bits(Choose(Capa{0xffffffff})), 0x41900004u);
}

TEST(SealedIv, PacketNumberDigitsInAZeroedBlock) {
    const struct {
        std::string_view packetNo;
        Capa used;
        std::string iv;
    } kCases[] = {
        {"1700000000", Capa{0x41900004}, "31373030303030303030000000000000"},
        {"1700000000", Capa{0x41100004}, "00000000000000000000000000000000"},
        {"7", Capa{0x00900004}, "37000000000000000000000000000000"},
        {"12345678901234567890", Capa{0x00900004}, "31323334353637383930313233343536"},
    };
    // The IV is 16 bytes: the packet number's ASCII digits, cut to 16 when longer and zero-filled
    // when shorter. For "1700000000" that is ten bytes 31 37 30 … followed by six zero bytes. With
    // 0x41100004, the set without the packet-number IV, the IV is all zeros.
    for (const auto& c : kCases) EXPECT_EQ(ToHex(MessageIv(c.packetNo, c.used)), c.iv);
}

TEST(SealedGetPubKey, OursInLowercaseHex) {
    // Capabilities are written as lowercase hex digits followed by a NUL. Without an argument
    // kOurCapa is written, and it reads 61900004.
    EXPECT_EQ(GetPubKeyExtra(), "61900004\0"s);
    EXPECT_EQ(GetPubKeyExtra(Capa{0x65920006}), "65920006\0"s);
}

TEST(SealedGetPubKey, ReadsAPeersCapabilities) {
    const std::pair<std::string, std::uint32_t> kCases[] = {
        {"65920006", 0x65920006},
        {"65920006\0"s, 0x65920006},
        {"65920006" + std::string(64, '\0'), 0x65920006},
        {"21921007\0ignored"s, 0x21921007},
        {"6592000A", 0x6592000a},
        {"4", 0x4},
        {"00000004", 0x4},
    };
    // A peer's field can be 1 to 8 hex digits in either case. Anything from the first NUL on is
    // ignored, as in "21921007\0ignored".
    for (const auto& [extra, capa] : kCases) EXPECT_EQ(Bits(ParseGetPubKey(extra)), capa) << extra;
    // Input throws when it is empty, has nine digits, a prefix, a sign, a blank or non-hex digits.
    // "\0" counts as empty because the NUL ends the field.
    for (std::string extra :
         {""s, "\0"s, "0x61900004"s, "123456789"s, "6590 0004"s, " 4"s, "-4"s, "+4"s, "zz"s})
        EXPECT_THROW(ParseGetPubKey(extra), Error) << extra;
}

TEST(SealedAnsPubKey, WritesCapaAndExponentUppercaseModulusLowercase) {
    const PublicKey key{kOurCapa, 65537, TestModulus()};
    const std::string extra = AnsPubKeyExtra(key);
    // The form is capabilities:exponent-modulus and then a NUL. 65537 becomes 10001 with no
    // leading zeros. The second case shows capabilities and exponent in uppercase (6592000A, ABC)
    // while the modulus stays lowercase.
    EXPECT_EQ(extra, "61900004:10001-" + TestModulusHex() + '\0');
    EXPECT_EQ(AnsPubKeyExtra({Capa{0x6592000a}, 0xabc, TestModulus()}),
              "6592000A:ABC-" + TestModulusHex() + '\0');
    // Parsing what AnsPubKeyExtra wrote gives back the same PublicKey.
    EXPECT_EQ(ParseAnsPubKey(extra), key);
}

TEST(SealedAnsPubKey, ReadsPeersForms) {
    const PublicKey key{Capa{0x65900004}, 65537, TestModulus()};
    const std::string upper = Uppercase(TestModulusHex());
    for (const std::string& extra : {
             "65900004:10001-" + TestModulusHex(),
             "65900004:10001-" + TestModulusHex() + '\0',
             "65900004:10001-" + TestModulusHex() + std::string(64, '\0'),
             "65900004:10001-" + upper + '\0',
             "65900004:00010001-" + TestModulusHex() + '\0',
         }) {
        // Every form parses to the same key: with or without the NUL, padded with NULs, with an
        // uppercase modulus, or with leading zeros on the exponent.
        EXPECT_EQ(ParseAnsPubKey(extra), key) << extra.substr(0, 30);
    }
}

TEST(SealedAnsPubKey, RejectsAllButA2048BitModulusInFull) {
    const std::string n = TestModulusHex();
    const struct {
        const char* name;
        std::string extra;
    } kCases[] = {
        {"a sign byte", "65900004:10001-00" + n},
        {"a digit short", "65900004:10001-" + n.substr(1)},
        {"a byte short", "65900004:10001-" + n.substr(2)},
        {"a byte more", "65900004:10001-" + n + "00"},
        {"a 1024-bit key", "65900004:10001-" + n.substr(0, 256)},
        {"under 2048 bits", "65900004:10001-7f" + n.substr(2)},
        {"leading zero byte", "65900004:10001-00" + n.substr(2)},
        {"not hex", "65900004:10001-" + n.substr(0, 510) + "zz"},
        {"a field more", "65900004:10001-" + n.substr(0, 508) + ":00"},
        {"no colon", "65900004 10001-" + n},
        {"no dash", "65900004:10001:" + n},
        {"dash before colon", "65900004-10001:" + n},
        {"empty capabilities", ":10001-" + n},
        {"empty exponent", "65900004:-" + n},
        {"exponent over 32 bits", "65900004:100000001-" + n},
        {"capabilities over 32 bits", "165900004:10001-" + n},
        {"cut by a NUL", "65900004:10001-" + n.substr(0, 100) + '\0' + n.substr(100)},
        {"empty", ""},
    };
    // The modulus must be exactly 512 digits whose top byte gives a full 2048 bits, so "7f…" and
    // "00…" fail even at the right length. Capabilities and the exponent must be present and fit
    // in 32 bits. A NUL inside the modulus ends it early, which leaves it too short.
    for (const auto& c : kCases) EXPECT_THROW(ParseAnsPubKey(c.extra), Error) << c.name;
}

bool IsSigned(std::uint32_t capa) {
    // A message carries a signature when either bit of 0x60000000 is set. The signed sets here,
    // 0x41… and 0x21…, each have one of those bits.
    return (capa & 0x60000000) != 0;
}

// A message whose fields are easy to tell apart in either encoding.
SealedMessage Sample(std::uint32_t capa) {
    // The key, body and signature are filled with 01, ff and 02, so a swapped field fails the
    // comparison. An unsigned set gets an empty signature.
    return {Capa{capa}, std::string(kRsaBytes, '\x01'), std::string(16, '\xff'),
            IsSigned(capa) ? std::string(kRsaBytes, '\x02') : std::string()};
}

TEST(SealedMessage, WritesFieldsInTheEncodingCapaNames) {
    const struct {
        std::uint32_t capa;
        std::string extra;
    } kCases[] = {
        {0x41900004, "41900004:" + Repeated("AQEB", 85) +
                         "AQ==://///////////////////w==:" + Repeated("AgIC", 85) + "Ag==\0"s},
        {0x40900004, "40900004:" + Repeated("01", 256) + ':' + Repeated("ff", 16) + ':' +
                         Repeated("02", 256) + '\0'},
        {0x21900004, "21900004:" + Repeated("AQEB", 85) +
                         "AQ==://///////////////////w==:" + Repeated("AgIC", 85) + "Ag==\0"s},
        {0x01900004, "1900004:" + Repeated("AQEB", 85) + "AQ==://///////////////////w==\0"s},
        {0x00100004, "100004:" + Repeated("01", 256) + ':' + Repeated("ff", 16) + '\0'},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.capa);
        // The layout is capabilities:key:body, plus :signature when signed, then a NUL. In base64
        // the 256 bytes of 01 become 85 "AQEB" and a final "AQ==" (256 = 3·85 + 1), and the 16 ff
        // bytes take 24 characters. Capabilities lose leading zeros, so 0x01900004 is written as
        // "1900004".
        EXPECT_EQ(SealedExtra(Sample(c.capa)), c.extra);
        // Parsing the written text must return a message equal to Sample, for both encodings.
        EXPECT_EQ(ParseSealed(c.extra), Sample(c.capa));
    }
}

TEST(SealedMessage, ReadsPeersForms) {
    const std::string hex = SealedExtra(Sample(0x40900004));
    const std::string base64 = SealedExtra(Sample(0x41900004));
    // Peers may send uppercase hex, drop the final NUL, pad with NULs, or add other text after the
    // NUL. Each form must still yield the sample's fields.
    const std::string kForms[] = {
        Uppercase(hex),
        hex.substr(0, hex.size() - 1),
        hex + std::string(64, '\0'),
        base64 + "attachment:list\a",
    };
    for (const std::string& extra : kForms) {
        const SealedMessage message = ParseSealed(extra);
        EXPECT_EQ(message.key, std::string(kRsaBytes, '\x01'));
        EXPECT_EQ(message.body, std::string(16, '\xff'));
        EXPECT_EQ(message.signature, std::string(kRsaBytes, '\x02'));
    }
}

TEST(SealedMessage, RejectsWhatDoesNotFitRsa2048AndAes) {
    const std::string key = Repeated("AQEB", 85) + "AQ==";
    const std::string sig = Repeated("AgIC", 85) + "Ag==";
    const std::string body = "/////////////////////w==";
    const std::string keyHex = Repeated("01", 256);
    const struct {
        const char* name;
        std::string extra;
    } kCases[] = {
        {"1024-bit RSA and Blowfish", "820002:" + Repeated("01", 128) + ':' + Repeated("ff", 8)},
        {"no AES", "41800004:" + key + ':' + body + ':' + sig},
        {"no 2048-bit RSA", "41900002:" + key + ':' + body + ':' + sig},
        {"two signatures", "61900004:" + key + ':' + body + ':' + sig},
        {"signed without a signature", "41900004:" + key + ':' + body},
        {"a signature unsigned", "1900004:" + key + ':' + body + ':' + sig},
        {"a field more", "41900004:" + key + ':' + body + ':' + sig + ":x"},
        {"a key short", "40900004:" + keyHex.substr(2) + ":" + Repeated("ff", 16) + ':' + keyHex},
        {"a key byte more", "40900004:" + keyHex + "01:" + Repeated("ff", 16) + ':' + keyHex},
        {"an empty body", "41900004:" + key + "::" + sig},
        {"a body byte short", "40900004:" + keyHex + ':' + Repeated("ff", 15) + ':' + keyHex},
        {"a body byte more", "40900004:" + keyHex + ':' + Repeated("ff", 17) + ':' + keyHex},
        {"a signature short",
         "40900004:" + keyHex + ':' + Repeated("ff", 16) + ':' + keyHex.substr(2)},
        {"an odd hex digit", "40900004:" + keyHex + ':' + Repeated("ff", 16) + "f:" + keyHex},
        {"hex where base64 is named",
         "41900004:" + keyHex + ':' + Repeated("ff", 16) + ':' + keyHex},
        {"base64 where hex is named", "40900004:" + key + ':' + body + ':' + sig},
        {"a line break in base64", "41900004:" + key + ':' + body + "\n:" + sig},
        {"capabilities not hex", "4190000g:" + key + ':' + body + ':' + sig},
        {"cut by a NUL", "41900004:" + key + ':' + body + "\0:"s + sig},
        {"capabilities only", "41900004"},
        {"empty", ""},
    };
    // Each case throws. The key and signature must be 256 bytes, and bodies of 0, 15 or 17 bytes
    // fail. A signature must appear exactly when one signing bit is set, and each field must use
    // the encoding the capabilities name.
    for (const auto& c : kCases) EXPECT_THROW(ParseSealed(c.extra), Error) << c.name;
}

// The longest text allowed fills a datagram to the limit once encrypted; a byte more would
// need another AES block that does not fit.
TEST(SealedSize, LongestTextFillsTheDatagram) {
    const std::string header = Encode({1700000000, "alice-<de8528ee06d62685>", "workstation",
                                       kSendMsg | kSendCheckOpt | kEncryptOpt | kUtf8Opt, ""});
    for (std::uint32_t capa : {0x41900004u, 0x40900004u, 0x21900004u, 0x00900004u}) {
        SCOPED_TRACE(capa);
        const std::size_t most = MaxSealedText(header.size(), Capa{capa});
        // Only sizes matter here, so a zeroed key, body and signature of the right lengths are
        // encoded and added to the header's length. The body takes (text + 1) rounded up with 1 to
        // 16 padding bytes: text 14 needs 16 bytes, and text 15 needs 32.
        auto datagramSize = [&](std::size_t text) {
            // The text and its NUL, padded to whole blocks with 1 to 16 bytes.
            const std::size_t body = (text + 1) / kAesBlockBytes * kAesBlockBytes + kAesBlockBytes;
            const std::string keySized(kRsaBytes, '\0');
            const SealedMessage message{Capa{capa}, keySized, std::string(body, '\0'),
                                        IsSigned(capa) ? keySized : std::string()};
            return header.size() + SealedExtra(message).size();
        };
        // The longest allowed text fits, and one byte more does not, for each encoding with and
        // without a signature.
        EXPECT_LE(datagramSize(most), kMaxSealedDatagram);
        EXPECT_GT(datagramSize(most + 1), kMaxSealedDatagram);
    }
    // Base64 leaves room for more than 23000 bytes of text and hex for more than 15000, since hex
    // doubles the body while base64 adds a third.
    EXPECT_GT(MaxSealedText(header.size(), Capa{0x41900004}), 23000u);
    EXPECT_GT(MaxSealedText(header.size(), Capa{0x40900004}), 15000u);
}

// Signed, in base64, all but the body takes 700 bytes: capabilities (8), key and signature
// (344 each), three colons and the NUL. A body of one block takes 24 more.
TEST(SealedSize, OneBlockAtLeastOrNothing) {
    const Capa used{0x41900004};
    // A header of kMaxSealedDatagram − 724 leaves room for exactly one block. Text 14 plus its NUL
    // is 15 bytes, which pads to 16; text 15 would need 32.
    EXPECT_EQ(MaxSealedText(kMaxSealedDatagram - 700 - 24, used), 14u);
    // With one byte less than a single block, or a header at or past the limit, MaxSealedText
    // throws instead of returning 0.
    EXPECT_THROW(MaxSealedText(kMaxSealedDatagram - 700 - 23, used), Error);
    EXPECT_THROW(MaxSealedText(kMaxSealedDatagram, used), Error);
    EXPECT_THROW(MaxSealedText(kMaxSealedDatagram + 1, used), Error);
}

TEST(SealedPlaintext, TextLfAndNul) {
    // CRLF and a lone CR both become LF, and a NUL is appended, so empty text becomes a single
    // NUL.
    EXPECT_EQ(SealedPlaintext("a\r\nb\rc"), "a\nb\nc\0"s);
    EXPECT_EQ(SealedPlaintext(""), "\0"s);
    const std::pair<std::string, std::string> kDecrypted[] = {
        {"hi\0"s, "hi"},
        {"\0"s, ""},
        {"Привет\nмир\0"s, "Привет\nмир"},
        {"text\0\0TO:user:host\a\0"s, "text"},
    };
    // PlaintextText keeps what comes before the first NUL and ignores any fields after it.
    for (const auto& [plaintext, text] : kDecrypted) EXPECT_EQ(PlaintextText(plaintext), text);
    // A plaintext with no NUL throws, and so does an empty one.
    EXPECT_THROW(PlaintextText("no end"), Error);
    EXPECT_THROW(PlaintextText(""), Error);
}

TEST(SealedDigest, FoldOfTheReversedSha1) {
    // DigestInput turns the big-endian modulus into its little-endian bytes, which here are 00 to
    // ff.
    EXPECT_EQ(DigestInput(TestModulus()), Ascending());
    // SHA-1 of the bytes 00 01 ... ff.
    const std::string sha1 = FromHex("4916d6bdb7f78e6803698cab32d1586ea457dfc8");
    EXPECT_EQ(Sha1(Ascending()), sha1);
    // NameDigest reduces the 20-byte SHA-1 to 16 hex characters. KeyDigest gives the same value
    // straight from the modulus.
    EXPECT_EQ(NameDigest(sha1), "de8528ee06d62685");
    EXPECT_EQ(KeyDigest(TestModulus()), "de8528ee06d62685");
    // Inputs of 0, 19 and 21 bytes throw; only a 20-byte SHA-1 is accepted.
    for (const std::string& wrong : {std::string(), sha1.substr(1), sha1 + '\0'})
        EXPECT_THROW(NameDigest(wrong), Error) << wrong.size();
}

TEST(SealedDigest, NameKeepsTheDigestWholeWithin79Bytes) {
    const std::string digest = "de8528ee06d62685";
    const std::string zhe = "Ж";  // two bytes in UTF-8
    const struct {
        const char* name;
        std::string login;
        std::string kept;
    } kCases[] = {
        {"short", "alice", "alice"},
        {"empty", "", ""},
        {"the longest kept", std::string(60, 'a'), std::string(60, 'a')},
        {"a byte too long", std::string(61, 'a'), std::string(60, 'a')},
        {"much too long", std::string(200, 'a'), std::string(60, 'a')},
        {"cut between characters", Repeated(zhe, 31), Repeated(zhe, 30)},
        {"cut inside a character", "a" + Repeated(zhe, 30), "a" + Repeated(zhe, 29)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // DigestName appends "-<digest>", which is 19 bytes with a 16-character digest, and cuts
        // the login to at most 60 bytes so the name stays within 79. The cut never splits a UTF-8
        // character: "a" plus 30 two-byte Ж is 61 bytes, and cutting at 60 would split the last
        // one, so 59 bytes are kept.
        const std::string name = DigestName(c.login, digest);
        EXPECT_EQ(name, c.kept + "-<" + digest + ">");
        EXPECT_LE(name.size(), kMaxDigestName);
        // SplitDigestName recovers the shortened login and the digest from the name just built.
        const NameParts parts = SplitDigestName(name);
        EXPECT_EQ(parts.login, c.kept);
        EXPECT_EQ(parts.digest, digest);
    }
}

TEST(SealedDigest, SplitsOnlyADigestAtTheEnd) {
    const struct {
        std::string user;
        std::string login;
        std::string digest;
    } kCases[] = {
        {"alice-<de8528ee06d62685>", "alice", "de8528ee06d62685"},
        {"-<de8528ee06d62685>", "", "de8528ee06d62685"},
        {"a-b-<DE8528EE06D6268z>", "a-b", "DE8528EE06D6268z"},
        {"alice", "alice", ""},
        {"", "", ""},
        {"alice-<de8528ee06d6268>", "alice-<de8528ee06d6268>", ""},
        {"alice-<de8528ee06d626851>", "alice-<de8528ee06d626851>", ""},
        {"alice-<de8528ee06d6268!>", "alice-<de8528ee06d6268!>", ""},
        {"alice_<de8528ee06d62685>", "alice_<de8528ee06d62685>", ""},
        {"alice-<de8528ee06d62685", "alice-<de8528ee06d62685", ""},
        {"alice-<de8528ee06d62685>x", "alice-<de8528ee06d62685>x", ""},
    };
    // A digest is split off only when the name ends in "-<", exactly 16 letters or digits, and
    // ">". Otherwise the whole name is the login and the digest is empty. Its characters are not
    // checked as hex, as "DE8528EE06D6268z" shows.
    for (const auto& c : kCases) {
        const NameParts parts = SplitDigestName(c.user);
        EXPECT_EQ(parts.login, c.login) << c.user;
        EXPECT_EQ(parts.digest, c.digest) << c.user;
    }
}

}  // namespace
}  // namespace zv::ipmsg
