// `net view` and `net send` over the IP Messenger protocol.
#include <arpa/inet.h>
#include <netdb.h>
#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/Ipmsg.h"
#include "tools/ipmsg/Listing.h"
#include "tools/ipmsg/Port.h"
#include "tools/ipmsg/UserState.h"

namespace zv::net {

namespace {

using namespace std::chrono_literals;
using ipmsg::Clock;
using ipmsg::Error;
using ipmsg::Packet;
using ipmsg::Port;
using ipmsg::UserState;

constexpr auto kDefaultWait = 1500ms;
constexpr auto kResendInterval = 1s;
constexpr int kSends = 4;

constexpr std::string_view kUsage =
    "Usage:\n"
    "  net view [--wait=MILLISECONDS]   list the IP Messenger hosts of the local network\n"
    "  net send NAME MESSAGE            send MESSAGE to the host NAME (name or IPv4 address)\n"
    "  net send * MESSAGE               send MESSAGE to every host of the local network\n";

struct UsageError {};

// Who we are on the wire.
struct Identity {
    std::string user;
    std::string host;
};

Identity Me() {
    Identity me{"user", "localhost"};
    if (const passwd* entry = getpwuid(geteuid())) me.user = entry->pw_name;
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0 && host[0]) me.host = host;
    return me;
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

std::optional<std::uint32_t> Resolve(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    auto address = ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
    return address;
}

// Refuses a text that would not fit one datagram, whatever numbers it gets.
void CheckFits(const Identity& me, const std::string& text) {
    Packet largest{ipmsg::kMaxPacketNo, me.user, me.host, 0xffffffff, ipmsg::WireText(text) + '\0'};
    auto size = Encode(largest).size();
    if (size > ipmsg::kMaxDatagram) {
        throw Error("The message is too long: it takes " + std::to_string(size) +
                    " bytes on the network, and at most " + std::to_string(ipmsg::kMaxDatagram) +
                    " fit in one datagram.");
    }
}

// One run: the port and our packet numbers, taken in turn with our other runs.
class Session {
public:
    explicit Session(Identity me) : me_(std::move(me)) {}

    // Announces us with BR_ENTRY and gathers the answers until `wait` has passed or
    // `enough` says so; then BR_EXIT makes the peers drop us again.
    ipmsg::HostList Discover(Clock::duration wait,
                             const std::function<bool(const ipmsg::Host&)>& enough = {}) {
        port_.Broadcast(Encode(Entry(ipmsg::kBrEntry)));
        ipmsg::HostList hosts;
        port_.ReceiveUntil(Clock::now() + wait, [&](const Packet& packet, std::uint32_t from) {
            if (packet.Command() != ipmsg::kAnsEntry) return false;
            const ipmsg::Host* host = hosts.Add(packet, from);
            return host && enough && enough(*host);
        });
        port_.Broadcast(Encode(Entry(ipmsg::kBrExit)));
        return hosts;
    }

    // Sends `text` to `address` until it acknowledges our packet number.
    bool SendChecked(std::uint32_t address, const std::string& text, bool utf8) {
        Packet message = Message(text, ipmsg::kSendCheckOpt | (utf8 ? ipmsg::kUtf8Opt : 0));
        std::string datagram = Encode(message);
        auto acknowledges = [&](const Packet& packet, std::uint32_t from) {
            return from == address && packet.Command() == ipmsg::kRecvMsg &&
                   ipmsg::AckedPacketNo(packet) == message.packetNo;
        };
        for (int send = 0; send < kSends; ++send) {
            port_.SendTo(address, datagram);
            if (port_.ReceiveUntil(Clock::now() + kResendInterval, acknowledges)) return true;
        }
        return false;
    }

    void SendToAll(const std::string& text) {
        port_.Broadcast(Encode(Message(text, ipmsg::kBroadcastOpt)));
    }

private:
    Packet Entry(std::uint32_t command) {
        return {state_.NextPacketNo(), me_.user, me_.host, command | ipmsg::kCapUtf8Opt,
                ipmsg::EntryExtra(me_.user, "")};
    }

    Packet Message(const std::string& text, std::uint32_t options) {
        return {state_.NextPacketNo(), me_.user, me_.host,
                ipmsg::kSendMsg | ipmsg::kNoAddListOpt | options, ipmsg::WireText(text) + '\0'};
    }

    Identity me_;
    UserState state_;
    Port port_;
};

Clock::duration ParseWait(std::string_view option) {
    constexpr std::string_view prefix = "--wait=";
    if (!option.starts_with(prefix)) throw UsageError{};
    option.remove_prefix(prefix.size());
    unsigned milliseconds = 0;
    const char* end = option.data() + option.size();
    auto [stop, error] = std::from_chars(option.data(), end, milliseconds);
    if (option.empty() || error != std::errc{} || stop != end || milliseconds > 60000) {
        throw UsageError{};
    }
    return std::chrono::milliseconds(milliseconds);
}

int View(const std::vector<std::string>& args) {
    if (args.size() > 1) throw UsageError{};
    auto wait = args.empty() ? Clock::duration(kDefaultWait) : ParseWait(args[0]);
    Session session(Me());
    std::cout << session.Discover(wait).Listing();
    return 0;
}

int Send(const std::vector<std::string>& args) {
    if (args.size() < 2) throw UsageError{};
    const std::string& name = args[0];
    std::string text = args[1];
    for (std::size_t i = 2; i < args.size(); ++i) text += ' ' + args[i];
    if (name.empty() || text.empty()) throw UsageError{};

    Identity me = Me();
    CheckFits(me, text);
    Session session(me);
    if (name == "*") {
        session.SendToAll(text);
        std::cout << "The message was sent to all hosts of the local network.\n";
        return 0;
    }
    auto address = ParseAddress(name);
    bool utf8 = false;
    if (!address) {
        auto hosts = session.Discover(kDefaultWait, [&](const ipmsg::Host& host) {
            return ipmsg::SameHostName(host.name, name);
        });
        if (const ipmsg::Host* host = hosts.Find(name)) {
            address = host->address;
            utf8 = host->utf8;
        } else {
            address = Resolve(name);
        }
    }
    if (!address) {
        throw Error("The name " + name + " could not be found: no IP Messenger host of that " +
                    "name answered, and the system knows no such host.");
    }
    if (!session.SendChecked(*address, text, utf8)) {
        throw Error("The message to " + name + " (" + AddressText(*address) +
                    ") was not confirmed: no answer after " + std::to_string(kSends) + " sends.");
    }
    std::cout << "The message was successfully sent to " << name << ".\n";
    return 0;
}

int Run(const std::vector<std::string>& args) {
    if (args.empty()) throw UsageError{};
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "view") return View(rest);
    if (args[0] == "send") return Send(rest);
    throw UsageError{};
}

}  // namespace

}  // namespace zv::net

int main(int argc, char* argv[]) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        return zv::net::Run(args);
    } catch (const zv::net::UsageError&) {
        bool help = !args.empty() && args[0] == "help";
        (help ? std::cout : std::cerr) << zv::net::kUsage;
    } catch (const zv::ipmsg::Error& error) {
        std::cout.flush();
        std::cerr << "net: " << error.what() << '\n';
    }
    return 2;
}
