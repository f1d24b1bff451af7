#include "tools/ipmsg/Sending.h"

#include <charconv>

#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/Sealed.h"

namespace zv::ipmsg {

Packet Entry(std::uint32_t packetNo, const Identity& me, std::uint32_t command) {
    return {packetNo, me.user, me.host, command | kCapUtf8Opt | (me.encrypts ? kEncryptOpt : 0),
            EntryExtra(me.nickname, "")};
}

Packet Message(std::uint32_t packetNo, const Identity& me, std::string_view text,
               std::uint32_t options) {
    return {packetNo, me.user, me.host, kSendMsg | options, WireText(text) + '\0'};
}

Packet Answer(std::uint32_t packetNo, const Identity& me, std::uint32_t command,
              std::uint32_t about) {
    return {packetNo, me.user, me.host, command, std::to_string(about) + '\0'};
}

Packet KeyRequest(std::uint32_t packetNo, const Identity& me, bool automatic) {
    return {packetNo, me.user, me.host, kGetPubKey | (automatic ? kAutoRetOpt : 0),
            GetPubKeyExtra()};
}

Packet KeyAnswer(std::uint32_t packetNo, const Identity& me, const RsaPublicKey& own) {
    const std::string& e = own.Exponent();
    std::uint32_t exponent = 0;
    for (const char byte : e) exponent = exponent << 8 | static_cast<unsigned char>(byte);
    return {packetNo, me.user, me.host, kAnsPubKey,
            AnsPubKeyExtra({kOurCapa, exponent, own.Modulus()})};
}

void CheckFits(const Identity& me, std::string_view text) {
    auto size = Encode(Message(kMaxPacketNo, me, text, 0xffffffff)).size();
    if (size > kMaxPlainDatagram) {
        throw Error("The message is too long: it takes " + std::to_string(size) +
                    " bytes on the network, and at most " + std::to_string(kMaxPlainDatagram) +
                    " fit in one datagram.");
    }
}

std::string AddressText(std::uint32_t address) {
    return std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 0xff) + '.' +
           std::to_string((address >> 8) & 0xff) + '.' + std::to_string(address & 0xff);
}

std::optional<std::uint32_t> ParseAddress(const std::string& text) {
    std::uint32_t address = 0;
    const char* next = text.data();
    const char* end = text.data() + text.size();
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && (next == end || *next++ != '.')) return std::nullopt;
        // Up to three decimal digits, without a leading zero, as "0.0.0.0" allows.
        unsigned value = 0;
        auto [stop, error] = std::from_chars(next, end, value);
        if (error != std::errc{} || stop - next > 3 || value > 255 ||
            (*next == '0' && stop - next > 1)) {
            return std::nullopt;
        }
        address = (address << 8) | value;
        next = stop;
    }
    if (next != end) return std::nullopt;
    return address;
}

bool NoHostHas(std::uint32_t address) {
    return (address >> 24) == 0 || address >= 0xe0000000;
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

std::string NoKeyText(std::string_view name, std::uint32_t address) {
    return "The message to " + std::string(name) + " (" + AddressText(address) +
           ") was not sent: the host announced encryption but did not give its key after " +
           std::to_string(kSends) + " requests, and a message for it is never sent in clear.";
}

std::string NotAHostText(std::string_view name, std::uint32_t address) {
    return "The message to " + std::string(name) + " (" + AddressText(address) +
           ") was not sent: no one host has that address. This computer is 127.0.0.1, and "
           "every host of the local network is *.";
}

std::string DisputedText(std::string_view name, std::uint32_t holder, std::uint32_t rival) {
    return "The message to " + std::string(name) +
           " was not sent: two computers answer to that name, " + AddressText(holder) + " and " +
           AddressText(rival) + ". Send it to the address of the one meant.";
}

std::string DisputesNote(const HostList& hosts) {
    constexpr std::size_t kMostTold = 5;
    const auto disputes = hosts.Disputes();
    std::string note;
    for (std::size_t i = 0; i < disputes.size() && i < kMostTold; ++i) {
        const auto [holder, rival] = disputes[i];
        note += "Two computers answer to the name " + holder->name + ", " +
                AddressText(holder->address) + " and " + AddressText(rival->address) +
                ": messages to it are not sent; send to the address of the one meant.\n";
    }
    if (disputes.size() > kMostTold) {
        note += "And " + std::to_string(disputes.size() - kMostTold) +
                " more names that two computers answer to.\n";
    }
    return note;
}

std::string NotShownHereText(std::string_view name, std::uint32_t address) {
    return "The message to " + std::string(name) + " (" + AddressText(address) +
           ") was not delivered: it is this computer, which shows messages only while its "
           "messenger service runs (net start messenger).";
}

namespace {

template <typename Items, typename Text>
std::string Listed(const Items& items, Text text) {
    std::string list;
    for (const auto& item : items) list += (list.empty() ? "" : ", ") + text(item);
    return list;
}

}  // namespace

std::string NoAnswerNote(const Reach& reach) {
    std::string note = "No computer answered.\n";
    if (reach.addresses.empty()) {
        note += "- This computer has no IPv4 address on any network: connect it to one.\n";
    } else {
        note += "- Asked on this computer's networks, by broadcast to " +
                Listed(reach.broadcasts, AddressText) + ".\n";
    }
    const auto same = [](const std::string& text) { return text; };
    if (reach.extra.empty()) {
        note +=
            "- No other network is asked; to reach one behind a router: net config messenger "
            "--add ADDRESS\n";
    } else {
        note += "- Also asked: " + Listed(reach.extra, same) + ".\n";
    }
    if (!reach.unresolved.empty())
        note += "- Not found by name: " + Listed(reach.unresolved, same) + ".\n";
    for (const std::string& problem : reach.problems)
        note += "- In the settings, " + problem + "\n";
    if (!reach.addresses.empty()) {
        note +=
            "Most likely no IP Messenger program runs on the other computers, or a firewall, "
            "on this computer or on theirs, blocks UDP port 2425 (" +
            reach.firewall + ").\n";
    }
    return note;
}

}  // namespace zv::ipmsg
