#include "tools/messenger/Service.h"

#include <algorithm>
#include <stdexcept>

#include "tools/ipmsg/Envelope.h"
#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/Sending.h"
#include "tools/ipmsg/Socket.h"
#include "tools/messenger/KeyCommands.h"

namespace zv::messenger {

namespace {

using ipmsg::Error;
using ipmsg::Packet;
using ipmsg::Reply;

std::string Lower(std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

}  // namespace

Service::Service(ipmsg::Identity me, ipmsg::RsaKeyPair own, PacketNumbers numbers,
                 Network& network, std::filesystem::path settings, ReceivedLog log,
                 std::optional<Display> display, ShareLimits shares)
    : own_(std::move(own)),
      me_(ipmsg::WithKey(std::move(me), own_)),
      numbers_(std::move(numbers)),
      network_(network),
      settingsPath_(std::move(settings)),
      // Boxes name us as the user knows us, without the key's digest.
      inbox_(
          std::move(log), std::string(ipmsg::SplitDigestName(me_.user).login),
          std::move(display), hosts_,
          [this](std::uint32_t address, std::uint32_t command, std::uint32_t about) {
              Answer(address, command, about);
          },
          {own_, &peerKeys_, [this](std::uint32_t address, Clock::time_point now) {
                                    AskKey(address, true, now);
                                }},
          shares) {}

void Service::Start(Clock::time_point now) {
    listed_ = now;
    addresses_ = network_.Addresses();
    Reload();
}

void Service::Stop() {
    Announce(ipmsg::kBrExit);
}

// Announcing fails without a network; peers learn of us once it is up.
void Service::Announce(std::uint32_t command) {
    const std::string datagram = Encode(ipmsg::Entry(numbers_.other(), me_, command));
    try {
        Everyone(datagram);
    } catch (const Error&) {
    }
}

// The local networks by broadcast, then each extra destination; one that cannot be reached
// keeps none of the others from it.
void Service::Everyone(const std::string& datagram) {
    std::optional<Error> failed;
    try {
        network_.Broadcast(datagram);
    } catch (const Error& error) {
        failed = error;
    }
    for (const std::uint32_t address : extra_) {
        try {
            network_.SendTo(address, datagram);
            failed.reset();
        } catch (const Error&) {
        }
    }
    if (failed) throw *failed;
}

// Names are looked up now, each on its own; what one finds is announced to at once.
void Service::ResolveNames(std::uint32_t command) {
    const std::uint64_t lookup = ++lookups_;
    unresolved_.clear();
    for (const ipmsg::Destination& destination : settings_.destinations) {
        if (destination.address) continue;
        network_.Resolve(destination.text,
                         [this, lookup, command, name = destination.text](
                             std::optional<std::uint32_t> found, Clock::time_point) {
                             if (lookup != lookups_) return;
                             if (!found) {
                                 unresolved_.push_back(name);
                                 return;
                             }
                             if (std::ranges::find(extra_, *found) == extra_.end())
                                 extra_.push_back(*found);
                             SendEntry(*found, command);
                         });
    }
}

std::string Service::Reload() {
    std::string problems;
    try {
        settings_ = ipmsg::ParseSettings(ipmsg::ReadSettingsFile(settingsPath_));
    } catch (const Error& error) {
        settings_ = {};
        settings_.problems.push_back(error.what());
    }
    network_.OtherNetworks(settings_.destinations);
    extra_.clear();
    for (const ipmsg::Destination& destination : settings_.destinations) {
        if (destination.address && std::ranges::find(extra_, *destination.address) == extra_.end())
            extra_.push_back(*destination.address);
    }
    for (const std::string& problem : settings_.problems) problems += problem + '\n';
    Announce(ipmsg::kBrEntry);
    ResolveNames(ipmsg::kBrEntry);
    return problems;
}

// Everyone is asked to announce again; whoever stays silent for the answer time leaves
// the list.
void Service::Refresh(Clock::time_point now) {
    listed_ = now;
    Announce(ipmsg::kBrEntry);
    ResolveNames(ipmsg::kBrEntry);
    refreshEnd_ = now + kAnswerTime;
}

void Service::AddressesChanged(Clock::time_point now) {
    const std::vector<std::uint32_t> addresses = network_.Addresses();
    const bool gained = std::ranges::any_of(addresses, [this](std::uint32_t address) {
        return std::ranges::find(addresses_, address) == addresses_.end();
    });
    addresses_ = addresses;
    if (addresses_.empty()) {
        stale_ = true;
        return;
    }
    if (!gained) return;
    if (stale_ && !refreshEnd_) {
        stale_ = false;
        Refresh(now);
    } else {
        Announce(ipmsg::kBrEntry);
        ResolveNames(ipmsg::kBrEntry);
    }
    announceAgain_ = now + kAnnounceAgain;
}

// An answer lost is as if the datagram was: the peer sends again.
void Service::SendEntry(std::uint32_t address, std::uint32_t command) {
    try {
        network_.SendTo(address, Encode(ipmsg::Entry(numbers_.other(), me_, command)));
    } catch (const Error&) {
    }
}

void Service::Answer(std::uint32_t address, std::uint32_t command, std::uint32_t about) {
    try {
        network_.SendTo(address, Encode(ipmsg::Answer(numbers_.other(), me_, command, about)));
    } catch (const Error&) {
    }
}

// A peer that shares none of our algorithms could use no answer.
void Service::AnswerKeyRequest(const Packet& request, std::uint32_t from, Clock::time_point now) {
    ipmsg::Capa offered = ipmsg::Capa::kNone;
    try {
        offered = ipmsg::ParseGetPubKey(request.extra);
    } catch (const Error&) {
        return;
    }
    if (!Has(offered, ipmsg::Capa::kRsa2048 | ipmsg::Capa::kAes256) ||
        !keyAnswers_.Take(from, 0, now)) {
        return;
    }
    try {
        network_.SendTo(from, Encode(ipmsg::KeyAnswer(numbers_.other(), me_, own_.Public())));
    } catch (const Error&) {
    }
}

// Requests the user's sends make are not counted; the others are.
bool Service::AskKey(std::uint32_t address, bool automatic, Clock::time_point now) {
    if ((automatic && !keyRequests_.Take(address, 0, now)) || !peerKeys_.Ask(address, now))
        return false;
    try {
        network_.SendTo(address, Encode(ipmsg::KeyRequest(numbers_.other(), me_, automatic)));
    } catch (const Error&) {
        return false;
    }
    return true;
}

void Service::Receive(const ipmsg::Incoming& in, Clock::time_point now,
                      std::chrono::system_clock::time_point arrival) {
    const Packet& packet = in.packet;
    switch (packet.Command()) {
        case ipmsg::kBrEntry:
        case ipmsg::kAnsEntry:
        case ipmsg::kBrAbsence:
            // This computer is never one of the others, whatever a datagram says.
            if (network_.IsOwn(in.from)) break;
            if (packet.Command() == ipmsg::kBrEntry && entryAnswers_.Take(in.from, 0, now))
                SendEntry(in.from, ipmsg::kAnsEntry);
            Announced(packet, in.from, now);
            break;
        case ipmsg::kBrExit:
            hosts_.Remove(packet.host, in.from);
            Withdraw(in.from);
            break;
        case ipmsg::kRecvMsg:
            Acknowledged(packet, in.from);
            break;
        case ipmsg::kSendMsg:
            inbox_.Take(in, arrival, now);
            break;
        case ipmsg::kGetPubKey:
            AnswerKeyRequest(packet, in.from, now);
            break;
        case ipmsg::kAnsPubKey:
            KeyAnswered(packet, in.from, now);
            break;
    }
}

void Service::Received() {
    inbox_.Store();
}

// Another address's claim to a listed name is checked by asking both, which a forged
// source cannot answer: a holder that stays silent gives the name to the claimer; one that
// answers keeps it, and disputes it with a claimer that answers too. A claim past the
// claimer's budget of answers asks nothing and takes nothing.
void Service::Announced(const Packet& entry, std::uint32_t from, Clock::time_point now) {
    Withdraw(from, entry.host);
    ipmsg::Announced announced = hosts_.Update(entry, from, now);
    if (!announced.rival) return;
    const std::uint32_t holder = hosts_.Find(entry.host)->address;
    const auto [contender, added] = contenders_.try_emplace(Lower(entry.host));
    Contender& claim = contender->second;
    if (!added && claim.holder == holder) {
        if (claim.claimer.address == from) {
            claim.claimer = std::move(*announced.rival);
            claim.answered = true;
        }
        return;
    }
    if (!entryAnswers_.Take(from, 0, now)) {
        if (added) contenders_.erase(contender);
        return;
    }
    claim = {std::move(*announced.rival), holder, now};
    SendEntry(holder, ipmsg::kBrEntry);
    SendEntry(claim.claimer.address, ipmsg::kBrEntry);
}

// An address that says goodbye withdraws its claims to names, and one that announces a name
// its claims to any other.
void Service::Withdraw(std::uint32_t from, std::string_view keeping) {
    std::erase_if(contenders_, [&](const auto& contender) {
        const ipmsg::Host& claimer = contender.second.claimer;
        return claimer.address == from && !ipmsg::SameHostName(claimer.name, keeping);
    });
}

ipmsg::Reply Service::View(Clock::time_point now) {
    if (now - listed_ >= kListAge && !refreshEnd_) Refresh(now);
    ipmsg::Reply reply{true, hosts_.Listing(), ipmsg::DisputesNote(hosts_)};
    if (!hosts_.Empty()) return reply;
    ipmsg::Reach reach{addresses_,  network_.Broadcasts(), {},
                       unresolved_, settings_.problems,    ipmsg::system::FirewallHint()};
    for (const ipmsg::Destination& destination : settings_.destinations)
        reach.extra.push_back(destination.text);
    reply.note = ipmsg::NoAnswerNote(reach);
    return reply;
}

// What the user typed comes from outside as every request does, and is read strictly.
Reply Service::Pinning(const ipmsg::Request& request, std::chrono::system_clock::time_point wall) {
    try {
        const Identity identity = ParseUserAtHost(request.name);
        if (request.command == ipmsg::Request::Command::kForget)
            return ForgetReply(identity, inbox_.Forget(identity));
        const bool trusted = inbox_.TrustOther(identity, wall);
        return TrustReply(inbox_.Pinned(), identity, trusted);
    } catch (const std::invalid_argument& error) {
        return {false, error.what()};
    } catch (const LogError& error) {
        return {false, error.what()};
    }
}

bool Service::Ask(const ipmsg::Request& request, Clock::time_point now,
                  std::chrono::system_clock::time_point wall, Verdict verdict) {
    switch (request.command) {
        case ipmsg::Request::Command::kView:
            verdict(View(now));
            return false;
        case ipmsg::Request::Command::kStop:
            verdict({true, ""});
            return true;
        case ipmsg::Request::Command::kReload:
            verdict({true, "", Reload()});
            return false;
        case ipmsg::Request::Command::kKeys:
            verdict({true, KeysListing(own_.Public().Modulus(), inbox_.Pinned())});
            return false;
        case ipmsg::Request::Command::kTrust:
        case ipmsg::Request::Command::kForget:
            verdict(Pinning(request, wall));
            return false;
        case ipmsg::Request::Command::kSend:
            break;
    }
    auto told = [this, verdict = std::move(verdict),
                 attended = request.attended](const Reply& reply) {
        if (!reply.ok && !attended) inbox_.ShowFailure(reply.text);
        verdict(reply);
    };
    try {
        Send(request.name, request.text, now, told);
    } catch (const Error& error) {
        told({false, error.what()});
    }
    return false;
}

void Service::Send(const std::string& name, const std::string& text, Clock::time_point now,
                   Verdict done) {
    ipmsg::CheckFits(me_, text);
    const auto address = ipmsg::ParseAddress(name);
    if (name == "*" || (address && network_.IsBroadcast(*address))) {
        const std::string datagram =
            Encode(ipmsg::Message(numbers_.message(), me_, text, ipmsg::kBroadcastOpt));
        if (name == "*") {
            Everyone(datagram);
            done({true, std::string(ipmsg::kSentToAllText)});
        } else {
            network_.SendTo(*address, datagram);
            done({true, ipmsg::SentToBroadcastText(*address)});
        }
    } else if (address) {
        SendChecked(name, *address, text, now, std::move(done));
    } else if (const ipmsg::Host* host = hosts_.Find(name)) {
        if (const ipmsg::Host* rival = hosts_.Rival(name))
            throw Error(ipmsg::DisputedText(name, host->address, rival->address));
        SendChecked(name, host->address, text, now, std::move(done));
    } else {
        network_.Resolve(name, [this, name, text, done](std::optional<std::uint32_t> found,
                                                        Clock::time_point later) {
            if (found)
                SendChecked(name, *found, text, later, done);
            else
                done({false, ipmsg::NotFoundText(name)});
        });
    }
}

// A host the list knows to read UTF-8 gets it marked as such, however it was named; one
// that announced encryption gets the message sealed for its key, fetched first when need be,
// and never in clear.
void Service::SendChecked(const std::string& name, std::uint32_t address, const std::string& text,
                          Clock::time_point now, Verdict done) {
    if (ipmsg::NoHostHas(address)) {
        done({false, ipmsg::NotAHostText(name, address)});
        return;
    }
    const ipmsg::Host* host = hosts_.At(address);
    const std::uint32_t packetNo = numbers_.message();
    Pending send{name, {}, text, host && host->utf8, 0, 0, now, std::move(done)};
    const ipmsg::PublicKey* key = host ? peerKeys_.Find(host->user, host->name) : nullptr;
    if (!host || !host->encrypts || key) {
        try {
            send.datagram = Datagram(packetNo, send, key);
        } catch (const Error& error) {
            send.done({false, error.what()});
            return;
        }
    }
    const auto [pending, added] =
        pending_.insert_or_assign({address, packetNo}, std::move(send));
    SendAgain(pending, now);
}

std::string Service::Datagram(std::uint32_t packetNo, Pending& send, const ipmsg::PublicKey* key) {
    const std::uint32_t options = ipmsg::kSendCheckOpt | (send.utf8 ? ipmsg::kUtf8Opt : 0);
    const Packet message =
        key ? ipmsg::SealedSendMsg(packetNo, me_, send.text, options, *key, own_)
            : ipmsg::Message(packetNo, me_, send.text, options);
    send.text.clear();
    return Encode(message);
}

// A key request goes out as often as the message would, and the message only once the key is
// there.
void Service::SendAgain(std::map<PendingKey, Pending>::iterator pending, Clock::time_point now) {
    Pending& send = pending->second;
    const std::uint32_t address = pending->first.first;
    if (send.sends == ipmsg::kSends) {
        Finish(pending, {false, send.datagram.empty() ? ipmsg::NoKeyText(send.name, address)
                                                      : ipmsg::NotConfirmedText(send.name, address)});
        return;
    }
    if (send.datagram.empty()) {
        AskKey(address, false, now);
    } else {
        try {
            network_.SendTo(address, send.datagram);
        } catch (const Error& error) {
            Finish(pending, {false, error.what()});
            return;
        }
    }
    ++send.sends;
    send.due = now + ipmsg::kResendInterval;
}

// Messages waiting for the key of the address that answered are sealed with it, or sent in
// clear to a peer that offers only the old algorithms, as to one without encryption.
void Service::KeyAnswered(const Packet& answer, std::uint32_t from, Clock::time_point now) {
    if (peerKeys_.Take(answer, from, now) == ipmsg::Offered::kNothing) return;
    inbox_.KeyArrived(answer.user, answer.host, now);
    const ipmsg::PublicKey* key = peerKeys_.Find(answer.user, answer.host);
    for (auto p = pending_.lower_bound({from, 0}); p != pending_.end() && p->first.first == from;) {
        auto current = p++;
        Pending& send = current->second;
        if (!send.datagram.empty()) continue;
        try {
            send.datagram = Datagram(current->first.second, send, key);
        } catch (const Error& error) {
            Finish(current, {false, error.what()});
            continue;
        }
        send.sends = 0;
        SendAgain(current, now);
    }
}

// Only the address the message went to acknowledges it, and only while it has not
// acknowledged too many numbers it was not sent; a message to this computer is acknowledged
// from whichever of its addresses the system answers by (127.0.0.1 for 127.0.0.2).
void Service::Acknowledged(const Packet& ack, std::uint32_t from) {
    auto packetNo = ipmsg::AckedPacketNo(ack);
    if (!packetNo) return;
    auto confirmed = pending_.end();
    for (auto p = pending_.lower_bound({from, 0}); p != pending_.end() && p->first.first == from;
         ++p) {
        if (p->first.second == *packetNo)
            confirmed = p;
        else
            ++p->second.strays;
    }
    if (confirmed == pending_.end() && network_.IsOwn(from)) {
        confirmed = std::ranges::find_if(pending_, [&](const auto& send) {
            return send.first.second == *packetNo && network_.IsOwn(send.first.first);
        });
    }
    if (confirmed == pending_.end() || confirmed->second.strays > ipmsg::kMostStrayAcks) return;
    inbox_.Known(from);
    Finish(confirmed, {true, ipmsg::SentText(confirmed->second.name)});
}

void Service::Finish(std::map<PendingKey, Pending>::iterator pending, const Reply& reply) {
    Verdict done = std::move(pending->second.done);
    pending_.erase(pending);
    done(reply);
}

std::optional<Clock::time_point> Service::NextDeadline() const {
    std::optional<Clock::time_point> next = refreshEnd_;
    auto earlier = [&next](Clock::time_point t) {
        if (!next || t < *next) next = t;
    };
    for (const auto& [key, send] : pending_) earlier(send.due);
    for (const auto& [name, contender] : contenders_) earlier(contender.asked + kAnswerTime);
    if (announceAgain_) earlier(*announceAgain_);
    if (const auto note = inbox_.NextDeadline()) earlier(*note);
    return next;
}

// A name goes to a claimer whose holder left or stayed silent, and is disputed when both
// answered; a holder that has changed meanwhile settled the claim already.
void Service::Settle(const Contender& contender) {
    const ipmsg::Host* holder = hosts_.Find(contender.claimer.name);
    if (!holder || (holder->address == contender.holder && holder->heard <= contender.asked))
        hosts_.Give(contender.claimer);
    else if (holder->address == contender.holder && contender.answered)
        hosts_.Dispute(contender.claimer);
}

void Service::OnTime(Clock::time_point now) {
    if (announceAgain_ && *announceAgain_ <= now) {
        announceAgain_.reset();
        Announce(ipmsg::kBrEntry);
        ResolveNames(ipmsg::kBrEntry);
    }
    if (refreshEnd_ && *refreshEnd_ <= now) {
        hosts_.DropSilent(listed_);
        refreshEnd_.reset();
    }
    for (auto c = contenders_.begin(); c != contenders_.end();) {
        if (c->second.asked + kAnswerTime > now) {
            ++c;
            continue;
        }
        Settle(c->second);
        c = contenders_.erase(c);
    }
    for (auto p = pending_.begin(); p != pending_.end();) {
        auto current = p++;
        if (current->second.due <= now) SendAgain(current, now);
    }
    inbox_.OnTime(now);
}

}  // namespace zv::messenger
