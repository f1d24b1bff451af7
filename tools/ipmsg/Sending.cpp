#include "tools/ipmsg/Sending.h"

#include <arpa/inet.h>

#include "tools/ipmsg/Error.h"

namespace zv::ipmsg {

Packet Entry(std::uint32_t packetNo, const Identity& me, std::uint32_t command) {
    return {packetNo, me.user, me.host, command | kCapUtf8Opt, EntryExtra(me.nickname, "")};
}

Packet Message(std::uint32_t packetNo, const Identity& me, std::string_view text,
               std::uint32_t options) {
    return {packetNo, me.user, me.host, kSendMsg | options, WireText(text) + '\0'};
}

Packet Answer(std::uint32_t packetNo, const Identity& me, std::uint32_t command,
              std::uint32_t about) {
    return {packetNo, me.user, me.host, command, std::to_string(about) + '\0'};
}

void CheckFits(const Identity& me, std::string_view text) {
    auto size = Encode(Message(kMaxPacketNo, me, text, 0xffffffff)).size();
    if (size > kMaxDatagram) {
        throw Error("The message is too long: it takes " + std::to_string(size) +
                    " bytes on the network, and at most " + std::to_string(kMaxDatagram) +
                    " fit in one datagram.");
    }
}

std::string AddressText(std::uint32_t address) {
    in_addr raw{htonl(address)};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &raw, text, sizeof text);
    return text;
}

std::optional<std::uint32_t> ParseAddress(const std::string& text) {
    in_addr raw{};
    if (inet_pton(AF_INET, text.c_str(), &raw) != 1) return std::nullopt;
    return ntohl(raw.s_addr);
}

std::string SentText(std::string_view name) {
    return "The message was successfully sent to " + std::string(name) + ".\n";
}

std::string SentToBroadcastText(std::uint32_t address) {
    return "The message was sent to all hosts reached by " + AddressText(address) + ".\n";
}

std::string NotFoundText(std::string_view name) {
    return "The name " + std::string(name) +
           " could not be found: no IP Messenger host of that name answered, and the system "
           "knows no such host.";
}

std::string NotConfirmedText(std::string_view name, std::uint32_t address) {
    return "The message to " + std::string(name) + " (" + AddressText(address) +
           ") was not confirmed: no answer after " + std::to_string(kSends) + " sends.";
}

std::string NotShownHereText(std::string_view name, std::uint32_t address) {
    return "The message to " + std::string(name) + " (" + AddressText(address) +
           ") was not delivered: it is this computer, which shows messages only while its "
           "messenger service runs (net start messenger).";
}

}  // namespace zv::ipmsg
