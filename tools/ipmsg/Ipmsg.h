#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The IP Messenger datagram: "1:PacketNo:User:Host:CommandNo:Extra" over UDP.
namespace zv::ipmsg {

using Clock = std::chrono::steady_clock;

inline constexpr std::uint16_t kPort = 2425;
// IP Messenger reads no more of a datagram, so we accept no more.
inline constexpr std::size_t kMaxDatagram = 32767;
// iptux cuts anything longer, so no message of ours is longer in clear; sealed, it stays
// within kMaxDatagram.
inline constexpr std::size_t kMaxPlainDatagram = 8192;
inline constexpr std::uint32_t kMaxPacketNo = 0x7fffffff;

// Commands, the low byte of the command number.
inline constexpr std::uint32_t kBrEntry = 0x01;
inline constexpr std::uint32_t kBrExit = 0x02;
inline constexpr std::uint32_t kAnsEntry = 0x03;
inline constexpr std::uint32_t kBrAbsence = 0x04;
inline constexpr std::uint32_t kSendMsg = 0x20;
inline constexpr std::uint32_t kRecvMsg = 0x21;
inline constexpr std::uint32_t kReadMsg = 0x30;
inline constexpr std::uint32_t kGetPubKey = 0x72;
inline constexpr std::uint32_t kAnsPubKey = 0x73;

// Option flags, the upper bits of the command number.
inline constexpr std::uint32_t kAbsenceOpt = 0x100;
inline constexpr std::uint32_t kSendCheckOpt = 0x100;
inline constexpr std::uint32_t kSecretOpt = 0x200;
inline constexpr std::uint32_t kBroadcastOpt = 0x400;
inline constexpr std::uint32_t kAutoRetOpt = 0x2000;
inline constexpr std::uint32_t kNoLogOpt = 0x20000;
inline constexpr std::uint32_t kNoAddListOpt = 0x80000;
inline constexpr std::uint32_t kFileAttachOpt = 0x200000;
inline constexpr std::uint32_t kEncryptOpt = 0x400000;
inline constexpr std::uint32_t kUtf8Opt = 0x800000;
inline constexpr std::uint32_t kCapUtf8Opt = 0x1000000;
// The attachment list travels inside the encrypted text.
inline constexpr std::uint32_t kEncExtMsgOpt = 0x4000000;

struct Packet {
    std::uint32_t packetNo = 0;
    std::string user;
    std::string host;
    std::uint32_t commandNo = 0;
    // Everything after the fifth colon; may hold colons and NUL bytes.
    std::string extra;

    std::uint32_t Command() const { return commandNo & 0xff; }
    bool Has(std::uint32_t option) const { return (commandNo & option) != 0; }
    bool operator==(const Packet&) const = default;
};

// The datagram for `packet`, version "1"; a colon inside user or host goes out as ';'.
std::string Encode(const Packet& packet);

// The packet in `datagram`, or nothing for anything malformed: fewer than five fields, a
// version without leading digits, a packet or command number that is not a decimal
// 32-bit number, or more than kMaxDatagram bytes as received or as Encode would write it.
// Only the version's leading digits count, as peers append their own name
// ("1_iptux 0.8.3"). Without a fifth colon the extra section is empty.
std::optional<Packet> Decode(std::string_view datagram);

// The first NUL-terminated string of an extra section (a nickname, a message text); the
// whole section when it has no NUL.
std::string_view FirstString(std::string_view extra);

// The extra section of BR_ENTRY and ANSENTRY: nickname NUL group NUL.
std::string EntryExtra(std::string_view nickname, std::string_view group);

// The packet number a RECVMSG acknowledges, or nothing when its extra holds none.
std::optional<std::uint32_t> AckedPacketNo(const Packet& packet);

// The message text as it goes on the wire: line breaks (CR LF, lone CR) become LF.
std::string WireText(std::string_view text);

// The number of our next message after `last`, the one before it (0 for none): `last`
// moved up by a step of 1 to 65,536 that `random` chooses, so that one number seen does not
// give the next. Peers drop a message whose number is not above the last one they had from
// an address, so numbers keep rising across runs; where there is no last one, or a step
// would pass kMaxPacketNo, they start again from a number `random` chooses among the first
// 2^30, which leaves room for tens of thousands of messages.
std::uint32_t NextPacketNo(std::uint32_t last, std::uint32_t random);

}  // namespace zv::ipmsg
