#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/History.h"
#include "tools/ipmsg/Crypto.h"
#include "tools/ipmsg/Envelope.h"
#include "tools/ipmsg/Listing.h"
#include "tools/ipmsg/PeerKeys.h"
#include "tools/ipmsg/Port.h"
#include "tools/messenger/BoxQueue.h"
#include "tools/messenger/PinnedKeys.h"
#include "tools/messenger/ReceivedLog.h"
#include "tools/messenger/RecentPackets.h"
#include "tools/messenger/Screen.h"
#include "tools/messenger/Shares.h"

namespace zv::messenger {

// What sealed messages are opened with: our key, the keys senders gave (shared with
// sending), and a way to ask a sender for its key.
struct Keys {
    ipmsg::RsaKeyPair own;
    ipmsg::PeerKeys* peers = nullptr;
    // Sends GETPUBKEY with AUTORETOPT to `address` at `now`, within the service's budget of
    // requests.
    std::function<void(std::uint32_t address, Clock::time_point now)> ask;
};

// Where boxes go when there is a display: the screen, and the formats of the arrival time
// in their header.
struct Display {
    Screen* screen = nullptr;
    RegionalFormats formats;
};

// Where received messages go: into the log, then, acknowledged, into boxes on the screen.
// An acknowledgement means the message is stored, so a message is acknowledged only after
// the log has it on disk; messages that arrive together share one flush. A message sent
// again because its acknowledgement was lost is acknowledged again but neither logged nor
// shown twice. Each sender may store only its share of the log, and all of them together
// only a total (SenderShares), counted as the log holds the message: past them messages are
// refused before they are logged, so their senders learn they did not arrive, and the log
// tells how many were refused. Every stored message is shown in a box of its own, or listed
// in one window from which the user opens it, or, past the list's bounds, counted there
// (BoxQueue).
//
// An encrypted message is decrypted only once its share admitted it, charged as its sealed
// extension, so that a flood costs no more work than the shares allow; a repeat is never
// decrypted again. One that does not decrypt is neither stored, shown nor acknowledged, and
// stderr counts such messages in a few lines. A signed one whose sender's key we lack waits
// for that key (asked for once) a few seconds at most. Each stored message carries the trust
// in it (PinnedKeys), kept in the file of pinned keys beside the log.
class Inbox {
public:
    // Acknowledgements of repeats, counted: a sender sends a message a few times, about a
    // second apart, until one acknowledgement reaches it. For each address 10 at once and
    // 2 a second; for all 30 at once and 10 a second.
    static constexpr ShareLimits kRepeatAnswers{10, 0, std::chrono::seconds(5), 1024};
    static constexpr TotalLimits kAllRepeatAnswers{30, 0, std::chrono::seconds(3), 0, 0};
    // Signed messages waiting for their senders' keys, and how long each waits: as long as
    // an answer to a key request is taken. Past the bound a message waits for nothing.
    static constexpr std::size_t kMaxWaiting = 64;
    static constexpr Clock::duration kKeyWait = ipmsg::PeerKeys::kAnswerTime;
    // Opening a sealed message takes milliseconds: each Store opens so many of those
    // admitted, and the rest wait for the next pass of the event loop (NextDeadline is then
    // due at once), so that a flood of them holds up nothing else for long. One a pass still
    // opens some hundreds a second, far more than the shares admit.
    static constexpr std::size_t kOpenedAtOnce = 1;

    // Sends `command` (RECVMSG or READMSG) about the message numbered `about` to `address`.
    using Answer =
        std::function<void(std::uint32_t address, std::uint32_t command, std::uint32_t about)>;

    // Messages go to `log`, and, with a `display`, into boxes whose header names `user`
    // (us). Senders' nicknames are taken from `hosts`; sealed messages are opened with `keys`.
    // The pinned keys are read from beside the log (PinnedKeysPath); a file that cannot be
    // read is reported on stderr, and then none is pinned and nothing is saved over it.
    Inbox(ReceivedLog log, std::string user, std::optional<Display> display,
          const ipmsg::HostList& hosts, Answer answer, Keys keys, ShareLimits shares = {},
          BoxLimits boxes = {}, TotalLimits total = {});
    Inbox(const Inbox&) = delete;
    Inbox& operator=(const Inbox&) = delete;

    // A SENDMSG that arrived at `arrival` (`now` on the steady clock). It waits for Store
    // unless it is refused or a repeat of one stored already, which is acknowledged again
    // at once.
    void Take(const ipmsg::Incoming& message, std::chrono::system_clock::time_point arrival,
              Clock::time_point now);

    // Stores every message taken since the last call with one flush to disk; then
    // acknowledges those that ask for it and queues their boxes. A message that could not
    // be stored is neither acknowledged nor shown, unless it never would have been
    // acknowledged anyway (a broadcast, an unchecked message): that one is still shown.
    // Pinned keys that changed are saved then.
    void Store();

    // The key of `user` at `host` (as the ANSPUBKEY named them) arrived: the messages that
    // waited for it, and those that waited long enough by `now`, are taken to be stored.
    void KeyArrived(std::string_view user, std::string_view host, Clock::time_point now);

    // The pinned keys, and the user's changes to them, saved at once: each throws LogError
    // when the file cannot be written, or could not be read at start. TrustOther is false
    // when no other key signed for the identity, Forget when nothing was pinned for it.
    const PinnedKeys& Pinned() const { return pins_; }
    bool TrustOther(const Identity& identity, std::chrono::system_clock::time_point now);
    bool Forget(const Identity& identity);

    // Opens the next box that may open now, first closing a flooding sender's box to make
    // way for it when it must; returns whether one opened. Opening a box takes milliseconds:
    // call it again on a later pass of the event loop rather than at once.
    bool OpenNext();

    // The user closed box `id`.
    void Closed(std::uint64_t id);

    // The host at `address` confirmed a message from this computer, so it holds that
    // address: it may store from the part of the total kept for such hosts.
    void Known(std::uint32_t address);

    // How many messages were refused, and when, goes to the log as an entry of its own with
    // no host or address, as soon as one is refused and then at most once a period of the
    // total budget, when OnTime is called at NextDeadline. So are the messages whose wait
    // for a key is over stored, without it.
    std::optional<Clock::time_point> NextDeadline() const;
    void OnTime(Clock::time_point now);

    // The user asked for the message of list row `row`: it leaves the list and its box opens
    // at once, whatever else is open. The list closes once nothing is left in it.
    void OpenListed(std::uint64_t row);

    // The user closed the list: the messages left in it are only in the log now.
    void ListClosed();

    // A box saying that a send failed, with `reason` as `net` prints it (UTF-8).
    void ShowFailure(const std::string& reason);

private:
    // A message as its box will show it.
    struct Shown {
        std::string sender;    // the host's name
        std::string details;   // nickname, user and address, a line each
        std::string dateTime;  // of arrival
        std::string text;
        std::uint32_t packetNo = 0;
        bool sealed = false;  // the sender asks to be told when it was read
        Verdict trust;
    };
    // A message taken and not stored yet.
    struct Taken {
        PacketId id;
        Clock::time_point arrived{};  // on the steady clock
        int acknowledgements = 0;     // asked for, by it and by repeats in the same batch
        LogEntry entry;
        Shown shown;
    };
    // A sealed message admitted, not opened yet.
    struct Sealed {
        ipmsg::Incoming in;
        Taken taken;
        std::size_t charged = 0;
        std::chrono::system_clock::time_point arrival{};
    };
    // A signed message waiting for its sender's key.
    struct Waiting {
        Taken taken;
        std::string user;  // as the packet names them, the digest kept, as keys are kept
        std::string host;
        Identity identity;
        ipmsg::Opened opened;
        std::chrono::system_clock::time_point arrival{};
        Clock::time_point until{};
    };
    struct Open {
        std::uint64_t id = 0;
        int place = 0;
        std::uint32_t sender = 0;
        std::optional<Shown> shown;  // none for a failure
        bool asked = false;          // opened from the list
    };

    std::string Nickname(const ipmsg::Packet& message, std::uint32_t from) const;
    void Refused(std::chrono::system_clock::time_point arrival, Clock::time_point now);
    bool Repeated(const PacketId& id, bool asks, Clock::time_point now);
    Taken* InBatch(const PacketId& id);
    Taken* Waits(const PacketId& id);
    Taken* Unopened(const PacketId& id);
    void OpenSealed(Clock::time_point now);
    void OpenOne(Sealed sealed, Clock::time_point now);
    Shown ShownOf(const ipmsg::Packet& message, const LogEntry& entry,
                  std::chrono::system_clock::time_point arrival) const;
    void Checked(Taken taken, const Identity& identity, const ipmsg::Opened& opened,
                 const ipmsg::PublicKey* key, std::chrono::system_clock::time_point when);
    void Admit(Taken taken, const Identity& identity, Arrival arrival, std::string_view modulus,
               std::chrono::system_clock::time_point when);
    void Undecryptable(std::uint32_t from);
    void StopWaiting(const std::function<bool(const Waiting&)>& done);
    void NoteRefused(Clock::time_point now);
    void WritablePins() const;
    BoxText TextOf(const Shown& shown) const;
    void Show(Open open, const BoxText& text);
    void MakeWay(std::uint32_t sender);
    void Listed(std::uint64_t row, const Shown& shown);
    std::string ListNote() const;
    void Noted();
    void CloseList();

    ReceivedLog log_;
    std::string user_;
    std::optional<Display> display_;
    const ipmsg::HostList& hosts_;
    Answer answer_;
    Keys keys_;
    SenderShares shares_;
    Clock::duration noteEvery_;
    // Messages refused since the last note, the first and the last of them, and when the
    // next note is due.
    std::size_t refused_ = 0;
    std::chrono::system_clock::time_point firstRefused_{};
    std::chrono::system_clock::time_point lastRefused_{};
    std::optional<Clock::time_point> noteDue_;
    std::optional<Clock::time_point> lastNote_;
    SenderShares repeats_{kRepeatAnswers, kAllRepeatAnswers};
    RecentPackets recent_;
    BoxQueue<Shown> queue_;
    std::vector<Taken> batch_;
    std::deque<Sealed> sealed_;
    Clock::time_point latest_{};  // the last time Take or OnTime was given
    std::vector<Waiting> waiting_;
    std::size_t undecryptable_ = 0;
    std::filesystem::path pinsPath_;
    PinnedKeys pins_;
    bool pinsRead_ = true;  // else they are never saved over the file
    bool pinsChanged_ = false;
    std::vector<Open> open_;
    std::uint64_t lastId_ = 0;
    bool listShown_ = false;
    std::size_t noted_ = 0;  // the count the list's note gives
};

// The first line of a received message's box: who sent it, to whom, and when. Each field
// stands apart, so that right-to-left text in one cannot reorder the others.
std::string BoxHeader(std::string_view sender, std::string_view user, std::string_view dateTime);

}  // namespace zv::messenger
