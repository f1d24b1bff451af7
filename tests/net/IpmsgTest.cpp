/*
 * Tests the IP Messenger datagram codec. Decode splits version:packet:user:host:command:extra into
 * a Packet, and Encode writes it back as version 1 with plain decimal numbers. The two must agree
 * at the kMaxDatagram limit, so that whatever Decode takes encodes within it. Helpers read and
 * build the extra section, parse and print dotted-quad addresses, turn line breaks into LF and
 * choose the next packet number.
 */
#include "tools/ipmsg/Ipmsg.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/ipmsg/Sending.h"

namespace zv::ipmsg {
namespace {

using namespace std::string_literals;

// A datagram as received and the Packet it must decode to, checked in both directions. Text after
// the version's digits is dropped, colons and NULs after the fifth colon stay in extra, a command
// of 16777219 (0x1000003) survives whole, and no fifth colon gives empty extra.
struct WireCase {
    const char* name;
    std::string datagram;
    Packet packet;
};

// Datagrams as peers send them, and the packets they carry.
const WireCase kWireCases[] = {
    {"iptux entry answer",
     "1_iptux 0.8.3:1734000000:root:peerhost:3:PeerNick\0PeerGroup\0icon\0utf-8\0"s,
     {1734000000, "root", "peerhost", 3, "PeerNick\0PeerGroup\0icon\0utf-8\0"s}},
    {"message without trailing NUL", "1:5:alice:box:32:hello", {5, "alice", "box", 32, "hello"}},
    {"colons in the extra section", "1:6:a:b:288:x:y:z\0"s, {6, "a", "b", 288, "x:y:z\0"s}},
    {"options above the command byte",
     "1:7:a:b:16777219:N\0G\0"s,
     {7, "a", "b", 0x1000003, "N\0G\0"s}},
    {"no fifth colon", "1:8:a:b:2", {8, "a", "b", 2, ""}},
    {"empty user and host", "1:9:::1:", {9, "", "", 1, ""}},
};

TEST(IpmsgDecode, ReadsPeersForms) {
    for (const auto& c : kWireCases) {
        SCOPED_TRACE(c.name);
        auto packet = Decode(c.datagram);
        ASSERT_TRUE(packet.has_value());
        EXPECT_EQ(*packet, c.packet);
    }
}

// Decode refuses instead of clamping: numbers must be bare unsigned decimals within 32 bits, and
// the datagram at most kMaxDatagram bytes. The last case's 11-byte prefix plus kMaxDatagram - 10
// bytes is one over.
TEST(IpmsgDecode, DropsMalformedDatagrams) {
    const std::string kMalformed[] = {
        "",
        "1:2:a:b",                               // too few fields
        "1_iptux",                               // version only
        "x:1:a:b:1:",                            // version without digits
        ":1:a:b:1:",                             // empty version
        "1:abc:a:b:1:",                          // packet number not a number
        "1::a:b:1:",                             // empty packet number
        "1:-1:a:b:1:",                           // negative
        "1:4294967296:a:b:1:",                   // beyond 32 bits
        "1:1:a:b:0x20:",                         // not decimal
        "1:1:a:b::",                             // empty command number
        "1:1:a:b:32 :",                          // trailing blank
        "1:1:a:b:32:" + std::string(kMaxDatagram - 10, 'x'),  // one byte too many
    };
    for (const auto& datagram : kMalformed) {
        SCOPED_TRACE(datagram.substr(0, 40));
        EXPECT_FALSE(Decode(datagram).has_value());
    }
}

TEST(IpmsgDecode, AcceptsTheLargestDatagram) {
    // The 11-byte prefix plus kMaxDatagram - 11 bytes of extra fills the limit exactly.
    std::string datagram = "1:1:a:b:32:" + std::string(kMaxDatagram - 11, 'x');
    ASSERT_EQ(datagram.size(), kMaxDatagram);
    auto packet = Decode(datagram);
    ASSERT_TRUE(packet.has_value());
    EXPECT_EQ(packet->extra.size(), kMaxDatagram - 11);
}

// What decodes must encode within the limit again, so the two agree at its edge.
TEST(IpmsgDecode, AcceptsOnlyWhatEncodesWithinTheLimit) {
    struct Case {
        const char* name;
        std::string datagram;
        bool accepted;
    };
    // Each text is at most kMaxDatagram bytes. Without a fifth colon, Encode adds one, so a full
    // such datagram would grow past the limit and is refused, while one a byte shorter reaches it
    // exactly. A version such as '1_iptux' shrinks by 5 when written as '1', and '001' shrinks by
    // 2, so those full datagrams still fit.
    const Case kCases[] = {
        {"full, without a fifth colon", "1:1:" + std::string(kMaxDatagram - 9, 'u') + ":b:32", false},
        {"one short, without a fifth colon", "1:1:" + std::string(kMaxDatagram - 10, 'u') + ":b:32", true},
        {"full, with a fifth colon", "1:1:" + std::string(kMaxDatagram - 10, 'u') + ":b:32:", true},
        {"full, a peer's longer version", "1_iptux:1:" + std::string(kMaxDatagram - 15, 'u') + ":b:32", true},
        {"full, numbers with leading zeros", "1:001:" + std::string(kMaxDatagram - 11, 'u') + ":b:32", true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.datagram.size(), kMaxDatagram);
        auto packet = Decode(c.datagram);
        ASSERT_EQ(packet.has_value(), c.accepted);
        if (!packet) continue;
        std::string encoded = Encode(*packet);
        EXPECT_LE(encoded.size(), kMaxDatagram);
        EXPECT_EQ(Decode(encoded), packet);
    }
}

TEST(IpmsgEncode, WritesVersionOneAndDecimalNumbers) {
    for (const auto& c : kWireCases) {
        SCOPED_TRACE(c.name);
        std::string encoded = Encode(c.packet);
        EXPECT_TRUE(encoded.starts_with("1:"));
        EXPECT_EQ(Decode(encoded), c.packet);
    }
    // kSendMsg with kSendCheckOpt is written as the single decimal 288, and the extra goes out
    // byte for byte, NUL included.
    EXPECT_EQ(Encode({5, "alice", "box", kSendMsg | kSendCheckOpt, "hi\0"s}),
              "1:5:alice:box:288:hi\0"s);
}

TEST(IpmsgEncode, ColonsInUserAndHostBecomeSemicolons) {
    // Only user and host swap colons, which would otherwise shift the fields; the extra keeps its
    // colons.
    Packet packet{1, "do:main", "host:1", kBrEntry, "nick:name\0\0"s};
    EXPECT_EQ(Encode(packet), "1:1:do;main:host;1:1:nick:name\0\0"s);
}

TEST(IpmsgPacket, SplitsCommandAndOptions) {
    // Command() gives the command without option flags, and Has tests one flag.
    Packet packet{1, "", "", kSendMsg | kSendCheckOpt | kUtf8Opt, ""};
    EXPECT_EQ(packet.Command(), kSendMsg);
    EXPECT_TRUE(packet.Has(kSendCheckOpt));
    EXPECT_TRUE(packet.Has(kUtf8Opt));
    EXPECT_FALSE(packet.Has(kBroadcastOpt));
}

TEST(IpmsgExtra, FirstStringEndsAtNul) {
    EXPECT_EQ(FirstString("PeerNick\0PeerGroup\0"s), "PeerNick");
    EXPECT_EQ(FirstString("no terminator"), "no terminator");
    EXPECT_EQ(FirstString(""), "");
    EXPECT_EQ(EntryExtra("Nick", "Group"), "Nick\0Group\0"s);
}

TEST(IpmsgExtra, AckedPacketNo) {
    // The number is read up to an optional NUL; empty text or any non-digit gives nothing.
    EXPECT_EQ(AckedPacketNo({2, "", "", kRecvMsg, "1734\0"s}), 1734u);
    EXPECT_EQ(AckedPacketNo({2, "", "", kRecvMsg, "1734"}), 1734u);
    EXPECT_EQ(AckedPacketNo({2, "", "", kRecvMsg, ""}), std::nullopt);
    EXPECT_EQ(AckedPacketNo({2, "", "", kRecvMsg, "17x4"}), std::nullopt);
}

// Peers find the message an answer is about by the number in its extra section.
TEST(IpmsgAnswer, NamesTheMessageItAnswers) {
    // Answer builds packet 9 from me's user and host, carrying the answered number as decimal text
    // plus NUL. The largest 32-bit number must survive Decode and AckedPacketNo.
    const Identity me{"root", "hostb", "Nick"};
    const struct {
        std::uint32_t command;
        std::uint32_t about;
        std::string datagram;
    } cases[] = {
        {kRecvMsg, 1, "1:9:root:hostb:33:1\0"s},
        {kRecvMsg, 4294967295u, "1:9:root:hostb:33:4294967295\0"s},
        {kReadMsg, 1734000000, "1:9:root:hostb:48:1734000000\0"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.datagram);
        const std::string datagram = Encode(Answer(9, me, c.command, c.about));
        EXPECT_EQ(datagram, c.datagram);
        const auto decoded = Decode(datagram);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(AckedPacketNo(*decoded), c.about);
    }
}

// A name for `net send` is an address only when written as four decimal numbers, as the C
// library reads IPv4 addresses; anything else is looked up as a host name.
TEST(IpmsgAddress, DottedQuadsAndBack) {
    const std::pair<const char*, std::uint32_t> kAddresses[] = {
        {"0.0.0.0", 0},
        {"10.231.0.2", 0x0ae70002},
        {"127.0.0.1", 0x7f000001},
        {"192.168.1.255", 0xc0a801ff},
        {"255.255.255.255", 0xffffffff},
    };
    for (const auto& [text, address] : kAddresses) {
        EXPECT_EQ(ParseAddress(text), address) << text;
        EXPECT_EQ(AddressText(address), text);
    }
    // Refused: too few or too many parts, values over 255, leading zeros, signs, spaces, hex, a
    // bare number, trailing letters and a full-width digit.
    const char* kNotAddresses[] = {
        "",         "10",        "10.1.2",     "10.1.2.3.4", "10.1.2.256", "10.1.2.3.", ".10.1.2",
        "10..1.2",  "010.1.2.3", "10.1.2.00",  "1e1.1.2.3",  "10.1.2.-3",  "+1.2.3.4",  " 1.2.3.4",
        "1.2.3.4 ", "0x1.2.3.4", "4294967296", "1.2.3.1000", "peerhost",   "10.1.2.3a", "１.2.3.4",
    };
    for (const char* text : kNotAddresses) EXPECT_EQ(ParseAddress(text), std::nullopt) << text;
}

TEST(IpmsgText, LineBreaksGoOutAsLf) {
    // CRLF, a lone CR and LF each become one LF, so "a\n\r\n\r\nb" keeps three breaks.
    const std::pair<std::string, std::string> kCases[] = {
        {"Привет\r\nмир", "Привет\nмир"},
        {"a\rb", "a\nb"},
        {"a\n\r\n\r\nb", "a\n\n\nb"},
        {"end\r", "end\n"},
        {"\r\n", "\n"},
        {"plain", "plain"},
    };
    for (const auto& [text, wire] : kCases) EXPECT_EQ(WireText(text), wire) << text;
}

// A message's number rises by a step that the random number chooses, and starts again from
// a number it chooses where there is no last one or the step would pass the largest.
TEST(IpmsgPacketNo, RisesByARandomStepAndStartsAgainAtRandom) {
    // The step is 1 plus the random number's low 16 bits, so 0x12345678 adds 1 + 0x5678. A restart
    // happens with no last number, when the step would pass kMaxPacketNo, or for a stored number
    // out of range. Each restart here is 1 plus the random number kept below 1 << 30, so
    // 0xffffffff starts at 1 << 30 and 65535 at 65536.
    const struct {
        const char* name;
        std::uint32_t last;
        std::uint32_t random;
        std::uint32_t next;
    } kCases[] = {
        {"the smallest step", 1000, 0, 1001},
        {"the largest step", 1000, 65535, 1000 + 65536},
        {"a step chosen", 1797145131, 0x12345678, 1797145131 + 1 + 0x5678},
        {"no last one", 0, 0x12345678, 1 + 0x12345678},
        {"the last start there is", 0, 0xffffffff, 1u << 30},
        {"the largest number", kMaxPacketNo - 65536, 65535, kMaxPacketNo},
        {"past it", kMaxPacketNo - 65535, 65535, 65536},
        {"a stored number out of range", 3000000000u, 7, 8},
    };
    for (const auto& c : kCases) EXPECT_EQ(NextPacketNo(c.last, c.random), c.next) << c.name;
}

}  // namespace
}  // namespace zv::ipmsg
