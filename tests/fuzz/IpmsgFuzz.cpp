// Datagrams from any computer of the network: decoding never fails, what decodes encodes
// back within the size limit into the same packet, every packet whose encoding fits
// decodes as it was, and the `net view` listing of the hosts that answered reads back
// through the program's own listing parser as exactly those hosts. Announced, withdrawn
// and claimed from a few addresses, names stay each with one address, and each address
// with one name.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Recipients.h"
#include "core/Text.h"
#include "tests/fuzz/Fuzz.h"
#include "tools/ipmsg/Ipmsg.h"
#include "tools/ipmsg/Listing.h"

namespace zv::fuzz {
namespace {

using ipmsg::Packet;

// Datagrams at the size limit matter most, but inputs of 8 KB would slow every run. So a
// byte below 64 stretches a short text to a length around the limit, by repeating the
// byte at `at`; any other leaves it as it is.
constexpr std::size_t kStretchLengths = 64;

std::size_t StretchedLength(std::uint8_t stretch) {
    return stretch < kStretchLengths ? ipmsg::kMaxDatagram - kStretchLengths / 2 + stretch : 0;
}

std::string Stretched(std::string text, std::uint8_t stretch, std::uint8_t at) {
    const std::size_t length = StretchedLength(stretch);
    if (text.empty() || length <= text.size()) return text;
    const std::size_t from = at % text.size();
    text.insert(from, length - text.size(), text[from]);
    return text;
}

// Decoding takes any bytes; what it accepts encodes within the limit into the same packet.
void CheckDatagram(std::string_view datagram) {
    const auto packet = ipmsg::Decode(datagram);
    if (!packet) return;
    const std::string encoded = Encode(*packet);
    Require(encoded.size() <= ipmsg::kMaxDatagram, "what decodes encodes within the limit");
    Require(ipmsg::Decode(encoded) == packet, "what decodes encodes into the same packet");
}

// Encoding writes a colon of user or host as ';'; anything else comes back as it was, when
// it fits.
void CheckEncoded(Packet packet) {
    const std::string datagram = Encode(packet);
    std::replace(packet.user.begin(), packet.user.end(), ':', ';');
    std::replace(packet.host.begin(), packet.host.end(), ':', ';');
    const auto decoded = ipmsg::Decode(datagram);
    if (datagram.size() <= ipmsg::kMaxDatagram)
        Require(decoded == packet, "a packet that fits decodes as it was");
    else
        Require(!decoded, "a packet too long to send is not accepted either");
}

// The listing of the hosts that `datagrams` announce, read as Zavorora reads it.
void CheckListing(const std::vector<std::string>& datagrams) {
    ipmsg::HostList hosts;
    std::vector<std::string> added;
    std::uint32_t address = 0x0a000001;
    for (const std::string& datagram : datagrams) {
        const auto packet = ipmsg::Decode(datagram);
        if (!packet) continue;
        if (const ipmsg::Host* host = hosts.Add(*packet, address++)) {
            Require(host->name == packet->host, "a host is listed under its own name");
            added.push_back(host->name);
        }
    }
    const std::string listing = hosts.Listing();
    Require(IsUtf8(listing), "the listing is UTF-8");
    for (std::size_t i = 0; i < listing.size();) {
        const Utf8Char c = DecodeUtf8(listing, i);
        Require(
            c.c == '\n' || (c.c >= 0x20 && c.c != 0x7f && !(c.c >= 0x80 && c.c <= 0x9f) &&
                            !(c.c >= 0x202a && c.c <= 0x202e) && !(c.c >= 0x2066 && c.c <= 0x2069)),
            "nothing in the listing drives a terminal or reorders a line");
        i += c.length;
    }
    std::vector<std::string> read = RecipientList(SplitLines(listing));
    Require(read.size() >= 2, "the recipient list starts with its two fixed entries");
    read.erase(read.begin(), read.begin() + 2);
    std::ranges::sort(added);
    std::ranges::sort(read);
    Require(read == added, "the listing reads back as exactly the hosts that answered");
}

// Each listed name once, with one address, and a rival for it only at another address;
// no address holds two names, as holder or as rival.
void CheckHostsApart(const ipmsg::HostList& hosts) {
    std::vector<std::string> names = RecipientList(SplitLines(hosts.Listing()));
    names.erase(names.begin(), names.begin() + 2);
    std::vector<std::uint32_t> addresses;
    for (const std::string& name : names) {
        const ipmsg::Host* holder = hosts.Find(name);
        Require(holder && holder->name == name, "a listed name is found under itself");
        Require(hosts.At(holder->address) == holder, "an address holds the name it is found at");
        addresses.push_back(holder->address);
        if (const ipmsg::Host* rival = hosts.Rival(name)) {
            Require(ipmsg::SameHostName(rival->name, name), "a rival claims the name it disputes");
            addresses.push_back(rival->address);
        }
    }
    Require(hosts.Disputes().size() + names.size() == addresses.size(),
            "every dispute is of a listed name");
    std::ranges::sort(addresses);
    Require(std::ranges::adjacent_find(addresses) == addresses.end(),
            "no address holds two names or both sides of a dispute");
    for (std::string& name : names) {
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::ranges::sort(names);
    Require(std::ranges::adjacent_find(names) == names.end(), "each name is listed once");
}

// The datagrams as the service takes them, from four addresses (chosen by the packet
// number), a second apart: goodbyes, refreshes (READMSG, the packet number choosing how
// far back), and the rest announcements, whose claims are given over or disputed as
// SENDCHECKOPT says.
void CheckHostList(const std::vector<std::string>& datagrams) {
    ipmsg::HostList hosts;
    ipmsg::Clock::time_point now{};
    for (const std::string& datagram : datagrams) {
        const auto packet = ipmsg::Decode(datagram);
        if (!packet) continue;
        now += std::chrono::seconds(1);
        const std::uint32_t address = 0x0a000001 + packet->packetNo % 4;
        if (packet->Command() == ipmsg::kBrExit) {
            hosts.Remove(packet->host, address);
        } else if (packet->Command() == ipmsg::kReadMsg) {
            hosts.DropSilent(now - std::chrono::seconds(packet->packetNo % 8));
        } else if (auto rival = hosts.Update(*packet, address, now).rival) {
            if (packet->Has(ipmsg::kSendCheckOpt))
                hosts.Give(*rival);
            else
                hosts.Dispute(*rival);
        }
        CheckHostsApart(hosts);
    }
}

void CheckInput(std::string_view bytes, FuzzedDataProvider& in) {
    CheckDatagram(bytes);

    Packet packet;
    packet.packetNo = in.ConsumeIntegral<std::uint32_t>();
    packet.commandNo = in.ConsumeIntegral<std::uint32_t>();
    packet.user = in.ConsumeRandomLengthString();
    packet.host = in.ConsumeRandomLengthString();
    packet.extra = in.ConsumeRandomLengthString();
    const std::size_t length = StretchedLength(in.ConsumeIntegral<std::uint8_t>());
    const std::size_t size = Encode(packet).size();
    if (length > size) packet.extra.append(length - size, '.');
    CheckEncoded(packet);

    std::vector<std::string> datagrams;
    while (in.remaining_bytes() > 0) {
        const auto stretch = in.ConsumeIntegral<std::uint8_t>();
        const auto at = in.ConsumeIntegral<std::uint8_t>();
        datagrams.push_back(Stretched(in.ConsumeRandomLengthString(), stretch, at));
        CheckDatagram(datagrams.back());
    }
    CheckListing(datagrams);
    CheckHostList(datagrams);
}

}  // namespace
}  // namespace zv::fuzz

// The whole input is one datagram. Read again, it is a packet to encode (numbers from its
// end, user, host and extra from its start) and then datagrams to list, each ended by a
// backslash and another byte (a doubled backslash stands for one), with bytes from the
// end saying which of them to stretch.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    zv::fuzz::CheckInput({reinterpret_cast<const char*>(data), size}, in);
    return 0;
}
