// Datagrams from any computer of the network: decoding never fails, what decodes encodes
// back within the size limit into the same packet, every packet whose encoding fits
// decodes as it was, and the `net view` listing of the hosts that answered reads back
// through the program's own listing parser as exactly those hosts.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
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

void CheckDecoded(const Packet& packet) {
    const std::string datagram = Encode(packet);
    Require(datagram.size() <= ipmsg::kMaxDatagram, "what decodes encodes within the limit");
    Require(ipmsg::Decode(datagram) == packet, "what decodes encodes into the same packet");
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
    std::vector<std::string> read = RecipientList(SplitLines(hosts.Listing()));
    Require(read.size() >= 2, "the recipient list starts with its two fixed entries");
    read.erase(read.begin(), read.begin() + 2);
    std::ranges::sort(added);
    std::ranges::sort(read);
    Require(read == added, "the listing reads back as exactly the hosts that answered");
}

}  // namespace
}  // namespace zv::fuzz

// The whole input is one datagram. Read again, it is a packet to encode (numbers from its
// end, user, host and extra from its start) and then datagrams to list, each ended by a
// backslash and another byte (a doubled backslash stands for one).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zv;
    if (const auto packet = ipmsg::Decode({reinterpret_cast<const char*>(data), size}))
        fuzz::CheckDecoded(*packet);

    FuzzedDataProvider in(data, size);
    ipmsg::Packet packet;
    packet.packetNo = in.ConsumeIntegral<std::uint32_t>();
    packet.commandNo = in.ConsumeIntegral<std::uint32_t>();
    packet.user = in.ConsumeRandomLengthString();
    packet.host = in.ConsumeRandomLengthString();
    packet.extra = in.ConsumeRandomLengthString();
    fuzz::CheckEncoded(packet);

    std::vector<std::string> datagrams;
    while (in.remaining_bytes() > 0) {
        datagrams.push_back(in.ConsumeRandomLengthString());
        if (const auto decoded = ipmsg::Decode(datagrams.back())) fuzz::CheckDecoded(*decoded);
    }
    fuzz::CheckListing(datagrams);
    return 0;
}
