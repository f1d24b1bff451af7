#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/ipmsg/Crypto.h"
#include "tools/ipmsg/Ipmsg.h"
#include "tools/ipmsg/Listing.h"
#include "tools/ipmsg/UserState.h"

// Announcing ourselves and sending a message, the same for `net` alone and the service:
// the packets, the resend rule, and what the user is told.
namespace zv::ipmsg {

// A checked message goes out this many times, this far apart, until it is acknowledged.
inline constexpr int kSends = 4;
inline constexpr std::chrono::seconds kResendInterval{1};
// While a message waits, the address it went to may acknowledge so many numbers that it is
// not waiting for (late answers to earlier copies and messages); past that, it is taken to
// be guessing with forged acknowledgements, and none of its acknowledgements count.
inline constexpr std::uint32_t kMostStrayAcks = 8;

// BR_ENTRY, ANSENTRY or BR_EXIT (`command`) from `me`, offering UTF-8.
Packet Entry(std::uint32_t packetNo, const Identity& me, std::uint32_t command);

// SENDMSG from `me` with `options`, carrying `text` with its line breaks as LF.
Packet Message(std::uint32_t packetNo, const Identity& me, std::string_view text,
               std::uint32_t options);

// RECVMSG or READMSG (`command`) from `me` about the message numbered `about`.
Packet Answer(std::uint32_t packetNo, const Identity& me, std::uint32_t command,
              std::uint32_t about);

// GETPUBKEY from `me`: AUTORETOPT when no user waits for the answer (a key fetched to check
// a signature), so that IP Messenger does not ask for ours in turn.
Packet KeyRequest(std::uint32_t packetNo, const Identity& me, bool automatic);

// ANSPUBKEY from `me`, offering `own`, our public key, with all our capabilities.
Packet KeyAnswer(std::uint32_t packetNo, const Identity& me, const RsaPublicKey& own);

// Throws Error when `text` from `me` would not fit one datagram, whatever its numbers.
void CheckFits(const Identity& me, std::string_view text);

// "a.b.c.d" for an IPv4 address in host byte order, and back.
std::string AddressText(std::uint32_t address);
std::optional<std::uint32_t> ParseAddress(const std::string& text);

// Whether `address` can belong to no one host: 0.0.0.0 and the rest of its network, and
// multicast and reserved addresses, 255.255.255.255 among them.
bool NoHostHas(std::uint32_t address);

// What `net send` reports.
std::string SentText(std::string_view name);
inline constexpr std::string_view kSentToAllText =
    "The message was sent to all hosts of the local network.\n";
// A message to a broadcast address other than everyone's, such as 10.1.2.255.
std::string SentToBroadcastText(std::uint32_t address);
std::string NotFoundText(std::string_view name);
std::string NotConfirmedText(std::string_view name, std::uint32_t address);
// A message to a host that announced encryption and never gave its key.
std::string NoKeyText(std::string_view name, std::uint32_t address);
// A message to an address that NoHostHas.
std::string NotAHostText(std::string_view name, std::uint32_t address);
// A message to a name that two addresses claim goes to neither.
std::string DisputedText(std::string_view name, std::uint32_t holder, std::uint32_t rival);
// For standard error beside the listing: the names that two addresses claim, a line each
// for the first few; empty when there are none.
std::string DisputesNote(const HostList& hosts);
// What was tried when no host answered, for the user to learn why.
struct Reach {
    std::vector<std::uint32_t> addresses;   // this computer's, loopback aside
    std::vector<std::uint32_t> broadcasts;  // where announcements went on the local networks
    std::vector<std::string> extra;         // the extra destinations asked
    std::vector<std::string> unresolved;    // names among them that were not found
    std::vector<std::string> problems;      // what is wrong in the settings file, a line each
    std::string firewall;                   // how to let UDP 2425 through this system's firewall
};

// A few lines for standard error: what was checked, and the likely cause.
std::string NoAnswerNote(const Reach& reach);

// A message to this computer, which only its messenger service shows.
std::string NotShownHereText(std::string_view name, std::uint32_t address);

}  // namespace zv::ipmsg
