// `net view` and `net send` over the IP Messenger protocol, and `net keys` and `net trust`
// on the keys pinned for senders: through the messenger service when it runs, else alone;
// and `net start` / `net stop` of that service.
#include <algorithm>
#include <charconv>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/ipmsg/Destinations.h"
#include "tools/ipmsg/Envelope.h"
#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/Ipmsg.h"
#include "tools/ipmsg/Listing.h"
#include "tools/ipmsg/PeerKeys.h"
#include "tools/ipmsg/Port.h"
#include "tools/ipmsg/Sending.h"
#include "tools/ipmsg/Socket.h"
#include "tools/ipmsg/UserState.h"
#include "tools/messenger/KeyCommands.h"
#include "tools/messenger/OwnKey.h"
#include "tools/messenger/PinnedKeys.h"
#include "tools/messenger/ReceivedLog.h"
#include "tools/net/Console.h"
#include "tools/net/Service.h"

namespace zv::net {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ipmsg::Clock;
using ipmsg::Error;
using ipmsg::Identity;
using ipmsg::Packet;
using ipmsg::Port;
using Command = ipmsg::Request::Command;

constexpr auto kDefaultWait = 1500ms;
// How long a second computer answering to a name is waited for once the first did: our
// services and iptux answer a BR_ENTRY within milliseconds.
constexpr auto kSecondAnswer = 500ms;

constexpr std::string_view kUsage =
    "Usage:\n"
    "  net view [--wait=MILLISECONDS]   list the IP Messenger hosts of the local network\n"
    "  net send NAME MESSAGE            send MESSAGE to the host NAME (name or IPv4 address)\n"
    "  net send * MESSAGE               send MESSAGE to every host of the local network\n"
    "  net config messenger             list the networks and hosts asked besides the local\n"
    "                                   network\n"
    "  net config messenger --add DESTINATION...\n"
    "  net config messenger --remove DESTINATION...\n"
    "                                   add or remove them: a network's broadcast address\n"
    "                                   (10.1.2.255), a network (10.1.2.0/24), or a host\n"
    "                                   by address or name\n"
    "  net keys                         list your key's fingerprint and the senders' keys\n"
    "                                   pinned on first use, with any other key that signed\n"
    "  net trust USER@HOST              pin the other key that signed for USER@HOST in place\n"
    "                                   of its pinned key, once you compared fingerprints\n"
    "  net keys --forget USER@HOST      forget the key pinned for USER@HOST\n";

struct UsageError {
    std::string reason;  // said before the usage; empty for none
};

// What a host announced of itself.
struct Peer {
    bool utf8 = false;
    bool encrypts = false;
};

// The user's extra destinations; none when there is no settings file, or no folder for one.
ipmsg::Settings UserSettings() {
    try {
        return ipmsg::ParseSettings(ipmsg::ReadSettingsFile(ipmsg::SettingsPath()));
    } catch (const Error& error) {
        return {{}, {error.what()}};
    }
}

void WriteProblems(const ipmsg::Settings& settings) {
    for (const std::string& problem : settings.problems)
        WriteError("net: in the settings, " + problem + '\n');
}

// One run alone: the port and our packet numbers.
class Session {
public:
    // The caller holds the turn.
    Session(Identity me, const std::filesystem::path& folder)
        : me_(std::move(me)), counter_(folder), settings_(UserSettings()) {
        me_.nickname = me_.user;
        port_.OtherNetworks(settings_.destinations);
    }

    // Announces us with BR_ENTRY and gathers the answers until `wait` has passed, or until
    // a little after the host `wanted` answered: long enough for another computer that
    // answers to its name too. Then BR_EXIT makes the peers drop us again.
    ipmsg::HostList Discover(Clock::duration wait, std::string_view wanted = {}) {
        const auto deadline = Clock::now() + wait;
        Everyone(Encode(ipmsg::Entry(ipmsg::AnyPacketNo(), me_, ipmsg::kBrEntry)));
        ipmsg::HostList hosts;
        const auto add = [&](const ipmsg::Incoming& in) {
            if (in.packet.Command() == ipmsg::kAnsEntry && !port_.IsOwn(in.from))
                hosts.Add(in.packet, in.from);
            return !wanted.empty() && hosts.Find(wanted);
        };
        if (port_.ReceiveUntil(deadline, add)) {
            port_.ReceiveUntil(std::min(deadline, Clock::now() + kSecondAnswer),
                               [&](const ipmsg::Incoming& in) {
                                   add(in);
                                   return hosts.Rival(wanted) != nullptr;
                               });
        }
        Everyone(Encode(ipmsg::Entry(ipmsg::AnyPacketNo(), me_, ipmsg::kBrExit)));
        return hosts;
    }

    // What was tried, for when nobody answered.
    ipmsg::Reach Reached() {
        ipmsg::Reach reach{port_.Addresses(), port_.Broadcasts(), {},
                           unresolved_,       settings_.problems, ipmsg::system::FirewallHint()};
        for (const ipmsg::Destination& destination : settings_.destinations)
            reach.extra.push_back(destination.text);
        return reach;
    }

    // From now on we sign with `own`, and are named by it.
    void Sign(ipmsg::RsaKeyPair own) {
        own_ = std::move(own);
        me_ = ipmsg::WithKey(std::move(me_), *own_);
    }

    // Asks the host at `address` to announce itself, to learn whether it reads UTF-8 and
    // encrypts; nothing when it does not answer in time.
    std::optional<Peer> Probe(std::uint32_t address) {
        port_.SendTo(address, Encode(ipmsg::Entry(ipmsg::AnyPacketNo(), me_, ipmsg::kBrEntry)));
        std::optional<Peer> peer;
        port_.ReceiveUntil(Clock::now() + kDefaultWait, [&](const ipmsg::Incoming& in) {
            if (in.from != address || in.packet.Command() != ipmsg::kAnsEntry) return false;
            peer = Peer{in.packet.Has(ipmsg::kCapUtf8Opt), in.packet.Has(ipmsg::kEncryptOpt)};
            return true;
        });
        port_.SendTo(address, Encode(ipmsg::Entry(ipmsg::AnyPacketNo(), me_, ipmsg::kBrExit)));
        return peer;
    }

    // The key of the host at `address`, asked for as often as a message is sent; nothing
    // when it offers only the old algorithms, which get plain text. Throws Error when it
    // does not answer.
    std::optional<ipmsg::PublicKey> FetchKey(std::string_view name, std::uint32_t address) {
        ipmsg::PeerKeys keys;
        std::optional<ipmsg::PublicKey> key;
        auto answers = [&](const ipmsg::Incoming& in) {
            if (in.from != address || in.packet.Command() != ipmsg::kAnsPubKey) return false;
            const ipmsg::Offered offered = keys.Take(in.packet, in.from, Clock::now());
            if (offered == ipmsg::Offered::kKey) key = *keys.Find(in.packet.user, in.packet.host);
            return offered != ipmsg::Offered::kNothing;
        };
        for (int send = 0; send < ipmsg::kSends; ++send) {
            keys.Ask(address, Clock::now());
            port_.SendTo(address,
                         Encode(ipmsg::KeyRequest(ipmsg::AnyPacketNo(), me_, false)));
            if (port_.ReceiveUntil(Clock::now() + ipmsg::kResendInterval, answers)) return key;
        }
        throw Error(ipmsg::NoKeyText(name, address));
    }

    // Sends `text` to `address` until it acknowledges our packet number, unless it
    // acknowledges too many others meanwhile; sealed for `key` when there is one. The
    // recipient may ask for our key meanwhile, to check our signature.
    bool SendChecked(std::uint32_t address, const std::string& text, bool utf8,
                     const std::optional<ipmsg::PublicKey>& key) {
        const std::uint32_t options =
            ipmsg::kSendCheckOpt | ipmsg::kNoAddListOpt | (utf8 ? ipmsg::kUtf8Opt : 0);
        const std::uint32_t packetNo = counter_.Next();
        const Packet message = key ? ipmsg::SealedSendMsg(packetNo, me_, text, options, *key, *own_)
                                   : ipmsg::Message(packetNo, me_, text, options);
        std::string datagram = Encode(message);
        std::uint32_t strays = 0;
        auto acknowledges = [&](const ipmsg::Incoming& in) {
            if (in.from != address) return false;
            if (in.packet.Command() == ipmsg::kGetPubKey && own_) AnswerKeyRequest(address);
            if (in.packet.Command() != ipmsg::kRecvMsg) return false;
            const auto acked = ipmsg::AckedPacketNo(in.packet);
            if (acked && *acked != packetNo) ++strays;
            return acked == packetNo && strays <= ipmsg::kMostStrayAcks;
        };
        for (int send = 0; send < ipmsg::kSends; ++send) {
            port_.SendTo(address, datagram);
            if (port_.ReceiveUntil(Clock::now() + ipmsg::kResendInterval, acknowledges)) {
                return true;
            }
        }
        return false;
    }

    void SendToAll(const std::string& text) {
        Everyone(Encode(Message(text, ipmsg::kBroadcastOpt)));
    }

    void SendToBroadcast(std::uint32_t address, const std::string& text) {
        port_.SendTo(address, Encode(Message(text, ipmsg::kBroadcastOpt)));
    }

    const Port& Network() const { return port_; }

private:
    // The local networks by broadcast, then each extra destination, names looked up as
    // they come: answers meanwhile wait in the socket.
    void Everyone(const std::string& datagram) {
        port_.Broadcast(datagram);
        unresolved_.clear();
        for (const ipmsg::Destination& destination : settings_.destinations) {
            const auto address =
                destination.address ? destination.address : ipmsg::LookUpHost(destination.text);
            if (!address) unresolved_.push_back(destination.text);
            try {
                if (address) port_.SendTo(*address, datagram);
            } catch (const Error&) {
            }
        }
    }

    // A single-shot sender asks not to be listed.
    Packet Message(const std::string& text, std::uint32_t options) {
        return ipmsg::Message(counter_.Next(), me_, text, ipmsg::kNoAddListOpt | options);
    }

    // Only the recipient is answered, and it asks at most a few times.
    void AnswerKeyRequest(std::uint32_t address) {
        try {
            port_.SendTo(address,
                         Encode(ipmsg::KeyAnswer(ipmsg::AnyPacketNo(), me_, own_->Public())));
        } catch (const Error&) {
        }
    }

    Identity me_;
    std::optional<ipmsg::RsaKeyPair> own_;
    ipmsg::PacketCounter counter_;
    ipmsg::Settings settings_;
    std::vector<std::string> unresolved_;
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

int Print(const ipmsg::Reply& reply) {
    if (!reply.ok) throw Error(reply.text);
    WriteOut(reply.text);
    WriteError(reply.note);
    return 0;
}

// Asks the service when one answers, else runs `alone` in turn with other runs alone and
// with a starting service, which takes the turn while it reads what it keeps; after waiting
// for the turn it asks once more, as a service started meanwhile answers from then on.
int ServiceOrInTurn(const ipmsg::Request& request,
                    const std::function<int(const fs::path& folder)>& alone) {
    auto folder = ipmsg::UserFolder();
    if (auto reply = AskService(folder, request)) return Print(*reply);
    ipmsg::FileLock turn(folder / "net.lock", true);
    if (auto reply = AskService(folder, request)) return Print(*reply);
    return alone(folder);
}

// ServiceOrInTurn with the port for `alone`. A service that holds the port without
// answering is ours, not another program's.
int ThroughServiceOrAlone(const ipmsg::Request& request,
                          const std::function<int(Session& session)>& alone) {
    return ServiceOrInTurn(request, [&](const fs::path& folder) {
        std::optional<Session> session;
        try {
            session.emplace(ipmsg::Me(), folder);
        } catch (const ipmsg::PortTaken&) {
            if (ServiceRuns(folder)) throw Error(NotAnsweringText(folder));
            throw;
        }
        return alone(*session);
    });
}

int View(const std::vector<std::string>& args) {
    if (args.size() > 1) throw UsageError{};
    auto wait = args.empty() ? Clock::duration(kDefaultWait) : ParseWait(args[0]);
    return ThroughServiceOrAlone({Command::kView, {}, {}, false}, [&](Session& session) {
        const ipmsg::HostList hosts = session.Discover(wait);
        WriteOut(hosts.Listing());
        WriteError(ipmsg::DisputesNote(hosts));
        if (hosts.Empty()) WriteError(ipmsg::NoAnswerNote(session.Reached()));
        return 0;
    });
}

int SendAlone(Session& session, const std::string& name, const std::string& text) {
    if (name == "*") {
        session.SendToAll(text);
        WriteOut(ipmsg::kSentToAllText);
        return 0;
    }
    auto address = ipmsg::ParseAddress(name);
    if (address && session.Network().IsBroadcast(*address)) {
        session.SendToBroadcast(*address, text);
        WriteOut(ipmsg::SentToBroadcastText(*address));
        return 0;
    }
    // Named by our key from the first packet on, as the service is.
    session.Sign(messenger::LoadOrCreateOwnKey(
        messenger::OwnKeyPath(messenger::UserReceivedLogPath())));
    std::optional<Peer> peer;
    if (!address) {
        const ipmsg::HostList hosts = session.Discover(kDefaultWait, name);
        if (const ipmsg::Host* host = hosts.Find(name)) {
            if (const ipmsg::Host* rival = hosts.Rival(name))
                throw Error(ipmsg::DisputedText(name, host->address, rival->address));
            address = host->address;
            peer = Peer{host->utf8, host->encrypts};
        } else {
            address = ipmsg::LookUpHost(name);
        }
    }
    if (!address) throw Error(ipmsg::NotFoundText(name));
    if (ipmsg::NoHostHas(*address)) throw Error(ipmsg::NotAHostText(name, *address));
    // Without the service nothing here shows a message, and nothing answers for it.
    if (session.Network().IsOwn(*address)) throw Error(ipmsg::NotShownHereText(name, *address));
    if (!peer) peer = session.Probe(*address);
    std::optional<ipmsg::PublicKey> key;
    if (peer && peer->encrypts) key = session.FetchKey(name, *address);
    if (!session.SendChecked(*address, text, peer && peer->utf8, key)) {
        throw Error(ipmsg::NotConfirmedText(name, *address));
    }
    WriteOut(ipmsg::SentText(name));
    return 0;
}

int Send(const std::vector<std::string>& args) {
    if (args.size() < 2) throw UsageError{};
    const std::string& name = args[0];
    std::string text = args[1];
    for (std::size_t i = 2; i < args.size(); ++i) text += ' ' + args[i];
    if (name.empty() || text.empty()) throw UsageError{};
    ipmsg::CheckFits(ipmsg::Me(), text);
    // Longer than any host name: nothing could answer to it.
    if (name.size() > 255) throw Error(ipmsg::NotFoundText(name));
    return ThroughServiceOrAlone({Command::kSend, name, text, Attended()},
                                 [&](Session& session) { return SendAlone(session, name, text); });
}

// The pinned keys at `path`; what is damaged in the file is said, as saving drops it.
messenger::PinnedKeys::Read LoadPinned(const fs::path& path) {
    messenger::PinnedKeys::Read read = messenger::LoadPinnedKeys(path);
    for (const std::string& problem : read.problems)
        WriteError("net: in " + ipmsg::PathUtf8(path) + ", " + problem + '\n');
    return read;
}

messenger::Identity Named(const std::string& text) {
    try {
        return messenger::ParseUserAtHost(text);
    } catch (const std::invalid_argument& error) {
        throw UsageError{error.what()};
    }
}

// Alone, the file is changed in turn, so that a service starting meanwhile reads it after.
// `change` replies ok only when it changed the keys.
int ChangePinned(const ipmsg::Request& request,
                 const std::function<ipmsg::Reply(messenger::PinnedKeys& keys)>& change) {
    return ServiceOrInTurn(request, [&](const fs::path&) {
        const fs::path path = messenger::PinnedKeysPath(messenger::UserReceivedLogPath());
        messenger::PinnedKeys::Read read = LoadPinned(path);
        const ipmsg::Reply reply = change(read.keys);
        if (reply.ok) messenger::SavePinnedKeys(path, read.keys);
        return Print(reply);
    });
}

int Forget(const std::string& text) {
    const messenger::Identity identity = Named(text);
    return ChangePinned({Command::kForget, text, {}, false}, [&](messenger::PinnedKeys& keys) {
        return messenger::ForgetReply(identity, keys.Forget(identity));
    });
}

// `net keys`, and `net keys --forget USER@HOST`. Alone it reads the key the service made,
// and makes none.
int Keys(const std::vector<std::string>& args) {
    if (args.size() == 2 && args[0] == "--forget") return Forget(args[1]);
    if (!args.empty()) throw UsageError{};
    return ServiceOrInTurn({Command::kKeys, {}, {}, false}, [](const fs::path&) {
        const fs::path log = messenger::UserReceivedLogPath();
        const auto own = messenger::LoadOwnKey(messenger::OwnKeyPath(log));
        const messenger::PinnedKeys::Read pinned = LoadPinned(messenger::PinnedKeysPath(log));
        std::optional<std::string_view> modulus;
        if (own) modulus = own->Public().Modulus();
        WriteOut(messenger::KeysListing(modulus, pinned.keys));
        return 0;
    });
}

// `net trust USER@HOST`: the key that signed for USER@HOST since its pin becomes the pin.
int Trust(const std::vector<std::string>& args) {
    if (args.size() != 1) throw UsageError{};
    const messenger::Identity identity = Named(args[0]);
    return ChangePinned({Command::kTrust, args[0], {}, false}, [&](messenger::PinnedKeys& keys) {
        const bool trusted = keys.TrustOther(identity, std::chrono::system_clock::now());
        return messenger::TrustReply(keys, identity, trusted);
    });
}

// `net start messenger` and `net stop messenger`, with --at-login for every login.
int StartOrStop(bool start, const std::vector<std::string>& args) {
    if (args.empty() || !ipmsg::SameHostName(args[0], "messenger") || args.size() > 2 ||
        (args.size() == 2 && args[1] != "--at-login")) {
        throw UsageError{};
    }
    if (args.size() == 2 && start) {
        WriteOut("The messenger service will start at every login: " + AddAutostart() + '\n');
    } else if (args.size() == 2) {
        RemoveAutostart();
        WriteOut("The messenger service will no longer start at login.\n");
    } else if (start) {
        StartService();
        WriteOut("The messenger service was started successfully.\n");
        WriteProblems(UserSettings());
    } else {
        StopService(ipmsg::UserFolder());
        WriteOut("The messenger service was stopped successfully.\n");
    }
    return 0;
}

// `net config messenger`: the extra destinations, and adding and removing them; a running
// service takes them at once.
int Config(const std::vector<std::string>& args) {
    if (args.empty() || !ipmsg::SameHostName(args[0], "messenger")) throw UsageError{};
    const std::filesystem::path path = ipmsg::SettingsPath();
    if (args.size() > 1) {
        const bool add = args[1] == "--add";
        if (args.size() < 3 || (!add && args[1] != "--remove")) throw UsageError{};
        std::string text = ipmsg::ReadSettingsFile(path);
        for (std::size_t i = 2; i < args.size(); ++i) {
            const auto destination = ipmsg::ParseDestination(args[i]);
            if (!destination) {
                throw Error(args[i] +
                            " is not an address (10.1.2.255), a network (10.1.2.0/24) or a host "
                            "name.");
            }
            text = add ? ipmsg::WithDestination(text, *destination)
                       : ipmsg::WithoutDestination(text, *destination);
        }
        ipmsg::WriteSettings(path, text);
    }
    const ipmsg::Settings settings = ipmsg::ParseSettings(ipmsg::ReadSettingsFile(path));
    if (settings.destinations.empty()) {
        WriteOut("Only the local networks are asked (" + ipmsg::PathUtf8(path) + ").\n");
    } else {
        WriteOut("Asked besides the local networks (" + ipmsg::PathUtf8(path) + "):\n");
        for (const ipmsg::Destination& destination : settings.destinations)
            WriteOut("  " + destination.text + '\n');
    }
    WriteProblems(settings);
    if (args.size() > 1) AskService(ipmsg::UserFolder(), {Command::kReload, {}, {}, false});
    return 0;
}

int Run(const std::vector<std::string>& args) {
    if (args.empty()) throw UsageError{};
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "view") return View(rest);
    if (args[0] == "send") return Send(rest);
    if (args[0] == "start") return StartOrStop(true, rest);
    if (args[0] == "stop") return StartOrStop(false, rest);
    if (args[0] == "config") return Config(rest);
    if (args[0] == "keys") return Keys(rest);
    if (args[0] == "trust") return Trust(rest);
    throw UsageError{};
}

}  // namespace

int Main(const std::vector<std::string>& args) {
    try {
        return Run(args);
    } catch (const UsageError& error) {
        if (!error.reason.empty()) WriteError("net: " + error.reason + '\n');
        bool help = !args.empty() && args[0] == "help";
        (help ? WriteOut : WriteError)(std::string(kUsage) + std::string(kServiceUsage));
    } catch (const Error& error) {
        WriteError("net: " + std::string(error.what()) + '\n');
    } catch (const messenger::LogError& error) {
        WriteError("net: " + std::string(error.what()) + '\n');
    }
    return 2;
}

}  // namespace zv::net
