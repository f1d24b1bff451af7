#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tools/ipmsg/Crypto.h"
#include "tools/ipmsg/Destinations.h"
#include "tools/ipmsg/Listing.h"
#include "tools/ipmsg/PeerKeys.h"
#include "tools/ipmsg/Port.h"
#include "tools/ipmsg/Request.h"
#include "tools/ipmsg/UserState.h"
#include "tools/messenger/Inbox.h"
#include "tools/messenger/Shares.h"

// The messenger service's rules, apart from any event loop: the live list of IP Messenger
// hosts, the sends it does for `net`, and the messages it receives. A driver of the
// system's own gives it what happens (datagrams, requests, the time) and does what it asks
// through Network and Screen; it calls OnTime at NextDeadline.
namespace zv::messenger {

// UDP 2425 and name lookups, as the service uses them.
class Network {
public:
    virtual ~Network() = default;

    // As ipmsg::Port does: throw ipmsg::Error on failure.
    virtual void SendTo(std::uint32_t address, const std::string& datagram) = 0;
    virtual void Broadcast(const std::string& datagram) = 0;
    virtual bool IsOwn(std::uint32_t address) const = 0;
    virtual bool IsBroadcast(std::uint32_t address) const = 0;
    // The extra destinations, whose networks' broadcast and network addresses then count as
    // the local ones do.
    virtual void OtherNetworks(const std::vector<ipmsg::Destination>& destinations) = 0;

    // This computer's addresses as they are now, loopback aside.
    virtual std::vector<std::uint32_t> Addresses() = 0;
    // Where Broadcast sends.
    virtual std::vector<std::uint32_t> Broadcasts() const = 0;

    // Looks `name` up in the system's names; `found` gets its first IPv4 address, or
    // nothing, and the time, later, from the event loop.
    using Found = std::function<void(std::optional<std::uint32_t> address, Clock::time_point now)>;
    virtual void Resolve(const std::string& name, Found found) = 0;
};

// Where the service's packet numbers come from: a message's keep rising across runs, as
// peers drop one not above the last they had from an address; every other packet's are
// drawn apart from them, so that they tell nothing of the next message's.
struct PacketNumbers {
    std::function<std::uint32_t()> message;
    std::function<std::uint32_t()> other;
};

class Service {
public:
    // Peers answer a BR_ENTRY after up to 4 s.
    static constexpr Clock::duration kAnswerTime = std::chrono::milliseconds(4500);
    // A `net view` of a list older than this refreshes it.
    static constexpr Clock::duration kListAge = std::chrono::seconds(60);

    // Us, holding `own`, on `network`, numbering our packets from `numbers`, with the extra
    // destinations of the settings file at `settings`; received messages go to an inbox
    // built from `log`, `display` and `shares`.
    Service(ipmsg::Identity me, ipmsg::RsaKeyPair own, PacketNumbers numbers, Network& network,
            std::filesystem::path settings, ReceivedLog log, std::optional<Display> display,
            ShareLimits shares = {});

    // Reads the settings and announces us with BR_ENTRY, by broadcast and to every extra
    // destination; without a network yet (a service started at login), peers learn of us
    // once it is up (AddressesChanged).
    void Start(Clock::time_point now);
    // Says goodbye with BR_EXIT, the same way.
    void Stop();

    // This computer's addresses changed. A new one announces us at once, and once more a
    // little later, when the routes that come with an address are there too; when the last
    // one goes, the list is kept but counts as stale, and is refreshed when an address
    // returns.
    void AddressesChanged(Clock::time_point now);

    // How long after a new address it is announced again.
    static constexpr Clock::duration kAnnounceAgain = std::chrono::seconds(2);

    // Answers to announcements (ANSENTRY, and the questions that a claim of a name asks),
    // counted, not weighed: a host announces itself a few times a minute at most, a whole
    // network after a power cut some tens a second. For each address 5 at once and one a
    // second; for all 30 at once and 10 a second.
    static constexpr ShareLimits kEntryAnswers{5, 0, std::chrono::seconds(5), 1024};
    static constexpr TotalLimits kAllEntryAnswers{30, 0, std::chrono::seconds(3), 0, 0};

    // A datagram that arrived at `now` (`arrival` on the wall clock). Messages among them
    // are stored by Received, once the datagrams that came together are all in.
    void Receive(const ipmsg::Incoming& in, Clock::time_point now,
                 std::chrono::system_clock::time_point arrival);
    void Received();

    // The verdict of a request, with the text `net` prints or its reason.
    using Verdict = std::function<void(const ipmsg::Reply& reply)>;

    // Answers a request of `net` that came at `now` (`wall` on the wall clock), at once or,
    // for a send, once the peer acknowledged or the last resend went unanswered; sends do
    // not wait for each other. A failed send of a `net` without a terminal is shown in a box
    // too, as no one saw `net` report it. A view that finds no host notes what was tried; a
    // reload reads the settings again and notes what is wrong in them. Keys lists our key
    // and the pinned ones; trust and forget change a pin and save it at once. Returns true
    // for a stop request, which the caller carries out after the answer.
    bool Ask(const ipmsg::Request& request, Clock::time_point now,
             std::chrono::system_clock::time_point wall, Verdict verdict);

    // When OnTime is next due, if ever.
    std::optional<Clock::time_point> NextDeadline() const;
    void OnTime(Clock::time_point now);

    Inbox& Boxes() { return inbox_; }

private:
    // A checked message on its way, resent until acknowledged.
    struct Pending {
        std::string name;
        std::string datagram;  // none while the recipient's key is awaited
        std::string text;      // until then, to be sealed once the key is there
        bool utf8 = false;
        int sends = 0;
        std::uint32_t strays = 0;  // acknowledgements of other numbers from its address
        Clock::time_point due{};
        Verdict done;
    };
    using PendingKey = std::pair<std::uint32_t, std::uint32_t>;  // address, packet number
    // Another address's claim to a listed name, waiting to learn which of the two still
    // answers for it.
    struct Contender {
        ipmsg::Host claimer;  // as it would be listed
        std::uint32_t holder = 0;
        Clock::time_point asked{};
        bool answered = false;  // the claimer announced the name again since
    };

    ipmsg::Reply View(Clock::time_point now);
    std::string Reload();
    ipmsg::Reply Pinning(const ipmsg::Request& request, std::chrono::system_clock::time_point wall);
    void ResolveNames(std::uint32_t command);
    void Everyone(const std::string& datagram);
    void Send(const std::string& name, const std::string& text, Clock::time_point now,
              Verdict done);
    void Announced(const ipmsg::Packet& entry, std::uint32_t from, Clock::time_point now);
    void Withdraw(std::uint32_t from, std::string_view keeping = {});
    void Settle(const Contender& contender);
    void Acknowledged(const ipmsg::Packet& ack, std::uint32_t from);
    void SendChecked(const std::string& name, std::uint32_t address, const std::string& text,
                     Clock::time_point now, Verdict done);
    std::string Datagram(std::uint32_t packetNo, Pending& send, const ipmsg::PublicKey* key);
    void SendAgain(std::map<PendingKey, Pending>::iterator pending, Clock::time_point now);
    void Finish(std::map<PendingKey, Pending>::iterator pending, const ipmsg::Reply& reply);
    void Announce(std::uint32_t command);
    void Refresh(Clock::time_point now);
    void SendEntry(std::uint32_t address, std::uint32_t command);
    void Answer(std::uint32_t address, std::uint32_t command, std::uint32_t about);
    void AnswerKeyRequest(const ipmsg::Packet& request, std::uint32_t from, Clock::time_point now);
    bool AskKey(std::uint32_t address, bool automatic, Clock::time_point now);
    void KeyAnswered(const ipmsg::Packet& answer, std::uint32_t from, Clock::time_point now);

    ipmsg::RsaKeyPair own_;
    ipmsg::Identity me_;
    PacketNumbers numbers_;
    Network& network_;
    std::filesystem::path settingsPath_;
    ipmsg::Settings settings_;
    // Where messages to everyone go besides the local broadcasts: the address destinations
    // and the names found so far.
    std::vector<std::uint32_t> extra_;
    std::vector<std::string> unresolved_;
    std::uint64_t lookups_ = 0;  // answers to older lookups are left out
    std::vector<std::uint32_t> addresses_;
    bool stale_ = false;  // no address since the list was made
    std::optional<Clock::time_point> announceAgain_;
    ipmsg::HostList hosts_;
    Clock::time_point listed_{};  // when everyone was last asked to announce
    std::optional<Clock::time_point> refreshEnd_;
    std::map<PendingKey, Pending> pending_;
    std::map<std::string, Contender> contenders_;  // by name in small letters
    SenderShares entryAnswers_{kEntryAnswers, kAllEntryAnswers};
    // Key requests answered, and those sent unasked for by the user (to check a signature),
    // are counted as announcements are: an answer is ten times the size of a request.
    SenderShares keyAnswers_{kEntryAnswers, kAllEntryAnswers};
    SenderShares keyRequests_{kEntryAnswers, kAllEntryAnswers};
    ipmsg::PeerKeys peerKeys_;
    Inbox inbox_;
};

}  // namespace zv::messenger
