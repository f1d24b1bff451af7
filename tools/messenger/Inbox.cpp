/*
 * Receives messenger packets, writes them to the received log in batches, acknowledges them and
 * shows them in boxes. Take drops repeats and charges each sender's share, then either admits a
 * plain message to the batch or queues a sealed one. Store, run from OnTime, opens a bounded
 * number of sealed messages, parks those whose sender's key is unknown until KeyArrived or their
 * wait ends, and appends the batch to the log. After the append it sends acknowledgements, queues
 * boxes for display and records ids in recent_, against which later repeats are checked. Each
 * message's trust comes from the pinned keys, which are saved after a batch that changed them.
 * Boxes are placed in a cascade, a flooding sender's newest box makes way into a list, and closing
 * a secret message sends a read notice.
 */
#include "tools/messenger/Inbox.h"

#include <algorithm>
#include <bit>
#include <iostream>

#include "core/Text.h"
#include "tools/ipmsg/Received.h"
#include "tools/ipmsg/Sending.h"

namespace zv::messenger {

namespace {

// Isolates a field from the text around it (FIRST STRONG ISOLATE ... POP DIRECTIONAL ISOLATE).
std::string Isolated(std::string_view field) {
    return "\u2068" + std::string(field) + "\u2069";
}

// A path as UTF-8, as boxes show text, whatever the system's own encoding of paths.
std::string PathText(const std::filesystem::path& path) {
    // The char8_t bytes are copied unchanged into a plain string.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The first line of a message as its list row shows it: up to a length that a row shows
// whole, cleaned as a name is, with an ellipsis when more follows.
std::string Beginning(std::string_view text) {
    constexpr std::size_t kCharacters = 100;
    // With no newline, find gives npos and substr takes the whole text.
    const std::string_view line = text.substr(0, text.find('\n'));
    std::size_t end = 0;
    // Counts characters, not bytes: each pass moves `end` past one lead byte and the continuation
    // bytes (10xxxxxx) after it, so a character is never cut. For "ab" followed by a two-byte
    // letter and a limit of 2, `end` stops at 2, before the letter.
    for (std::size_t characters = 0; end < line.size() && characters < kCharacters; ++characters)
        while (++end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) {
        }
    std::string beginning(line.substr(0, end));
    std::replace(beginning.begin(), beginning.end(), '\t', ' ');
    beginning = ipmsg::PeerName(beginning, true);
    // `end` is compared with the whole text, so the ellipsis also marks further lines, not only a
    // cut first line.
    return end < text.size() ? beginning + "…" : beginning;
}

// Broadcasts and automatic answers are never acknowledged, lest peers answer each other
// for ever.
bool AsksForAcknowledgement(const ipmsg::Packet& message) {
    return message.Has(ipmsg::kSendCheckOpt) &&
           !message.Has(ipmsg::kBroadcastOpt | ipmsg::kAutoRetOpt);
}

// How a message arrived, its signature checked with `key` when it was signed.
Arrival ArrivalOf(const ipmsg::Opened& opened, const ipmsg::PublicKey* key) {
    // A signed message whose sender's key is unknown counts as badly signed.
    if (opened.verdict == ipmsg::Verdict::kUnsigned) return Arrival::kUnsigned;
    if (key == nullptr) return Arrival::kSignedInvalid;
    try {
        return ipmsg::VerifySignature(opened, ipmsg::PeerRsaKey(*key)) == ipmsg::Verdict::kValid
                   ? Arrival::kSignedValid
                   : Arrival::kSignedInvalid;
    } catch (const ipmsg::Error&) {
        return Arrival::kSignedInvalid;  // no RSA key verifies anything
    }
}

// What the box says of the trust in its message, under the header.
std::string TrustLine(const Verdict& verdict) {
    // Verdicts with a fixed line return here; unsigned and plain ones fall through to the line
    // built below, which can gain the warning.
    switch (verdict.trust) {
        case Trust::kVerified:
            return "Подпись проверена.";
        case Trust::kNewKey:
            return "Подпись верна, ключ отправителя запомнен впервые: сверьте его отпечаток "
                   "(net keys).";
        case Trust::kKeyChanged:
            return "ВНИМАНИЕ: сообщение подписано другим ключом, чем прежде: возможно, его "
                   "отправил не тот, кем он назвался.";
        case Trust::kBadSignature:
            return "ВНИМАНИЕ: подпись неверна: сообщение могло быть подделано.";
        case Trust::kUnsigned:
        case Trust::kPlain:
            break;
    }
    std::string line =
        verdict.trust == Trust::kUnsigned ? "Зашифровано, но не подписано." : "Не зашифровано.";
    if (verdict.warn) line += "\nВНИМАНИЕ: этот отправитель всегда подписывает свои сообщения.";
    return line;
}

}  // namespace

// Each field is isolated, so right-to-left text in a name or date cannot reorder the words around
// it.
std::string BoxHeader(std::string_view sender, std::string_view user, std::string_view dateTime) {
    return "Сообщение от " + Isolated(sender) + " для " + Isolated(user) + " от " +
           Isolated(dateTime);
}

Inbox::Inbox(ReceivedLog log, std::string user, std::optional<Display> display,
             const ipmsg::HostList& hosts, Answer answer, Keys keys, ShareLimits shares,
             BoxLimits boxes, TotalLimits total)
    : log_(std::move(log)),
      user_(std::move(user)),
      display_(std::move(display)),
      hosts_(hosts),
      answer_(std::move(answer)),
      keys_(std::move(keys)),
      shares_(shares, total),
      noteEvery_(total.period),
      queue_(boxes, {[](const Shown& shown) {
                         // A queued box weighs its struct plus the bytes of its four strings when
                         // the queue measures it against `boxes`.
                         return sizeof shown + shown.sender.size() + shown.details.size() +
                                shown.dateTime.size() + shown.text.size();
                     },
                     [this](std::uint64_t row, const Shown& shown) { Listed(row, shown); },
                     [this](std::uint64_t row) { display_->screen->Unlist(row); }}),
      pinsPath_(PinnedKeysPath(log_.Path())) {
    // An unreadable file leaves pins_ empty and pinsRead_ false, which keeps Store, TrustOther and
    // Forget from overwriting it; problems within a readable file are only reported.
    try {
        PinnedKeys::Read read = LoadPinnedKeys(pinsPath_);
        pins_ = std::move(read.keys);
        for (const std::string& problem : read.problems)
            std::cerr << "messenger: " << PathText(pinsPath_) << ": " << problem << '\n';
    } catch (const LogError& error) {
        pinsRead_ = false;
        std::cerr << "messenger: " << error.what() << "; no key is pinned, nor saved over it\n";
    }
}

void Inbox::Take(const ipmsg::Incoming& in, std::chrono::system_clock::time_point arrival,
                 Clock::time_point now) {
    const ipmsg::Packet& message = in.packet;
    // latest_ is the newest time seen; Store opens sealed messages with it, and NextDeadline
    // returns it while any remain.
    latest_ = std::max(latest_, now);
    PacketId id{in.from, in.port, message.user, message.host, message.packetNo};
    // A repeat is acknowledged in Repeated, if at all, and goes no further: it is neither charged
    // nor stored again.
    if (Repeated(id, AsksForAcknowledgement(message), now)) return;
    const bool utf8 = message.Has(ipmsg::kUtf8Opt);
    const bool sealed = message.Has(ipmsg::kEncryptOpt);
    // A sealed message is charged before it is opened the most it can cost: its text is
    // shorter than its extension, and cleaning makes no byte of it more than three.
    LogEntry entry{
        LogTime(arrival),
        ipmsg::PeerLine(message.host, utf8),
        Nickname(message, in.from),
        ipmsg::PeerLine(ipmsg::SplitDigestName(message.user).login, utf8),
        ipmsg::AddressText(in.from),
        sealed ? std::string(ipmsg::FirstString(message.extra)) : ipmsg::ReceivedText(message),
        std::string(TrustWord(sealed ? Trust::kBadSignature : Trust::kPlain))};
    // Example: a 1000-byte ciphertext is charged as part of the entry and again as 2000 more;
    // OpenOne refunds whatever the opened entry does not use.
    const std::size_t charged =
        EntryText(entry).size() + (sealed ? 2 * ipmsg::FirstString(message.extra).size() : 0);
    // A sender over its share is neither stored nor acknowledged, only counted for the note that
    // NoteRefused writes later.
    if (!shares_.Take(in.from, charged, now)) {
        Refused(arrival, now);
        return;
    }
    // At most one acknowledgement to begin with; Repeated adds one for each repeat that asks while
    // this copy is still pending.
    Taken taken{std::move(id), now, AsksForAcknowledgement(message) ? 1 : 0, std::move(entry), {}};
    if (sealed) {
        // Decryption happens only in Store, at most kOpenedAtOnce messages per call.
        sealed_.push_back({in, std::move(taken), charged, arrival});
        return;
    }
    // The shown copy is built only with a display, since ShownOf reads display_'s formats.
    if (display_) taken.shown = ShownOf(message, taken.entry, arrival);
    Admit(std::move(taken), IdentityOf(message.user, message.host, utf8), Arrival::kPlain, {},
          arrival);
}

// A message taken already, in the batch or waiting for a key, or stored lately, is
// acknowledged as often as it asks, within the budget of repeats.
bool Inbox::Repeated(const PacketId& id, bool asks, Clock::time_point now) {
    const bool recent = recent_.Contains(id, now);
    Taken* taken = recent ? nullptr : InBatch(id);
    if (!recent && taken == nullptr) taken = Waits(id);
    if (!recent && taken == nullptr) taken = Unopened(id);
    if (!recent && taken == nullptr) return false;
    if (!asks || !repeats_.Take(id.address, 0, now)) return true;
    // A stored copy is acknowledged at once; a pending one gets one more acknowledgement when
    // Store writes it.
    if (recent)
        answer_(id.address, ipmsg::kRecvMsg, id.packetNo);
    else
        ++taken->acknowledgements;
    return true;
}

void Inbox::OpenSealed(Clock::time_point now) {
    // The rest stay queued, and NextDeadline reports a deadline already due while any remain.
    for (std::size_t opened = 0; opened < kOpenedAtOnce && !sealed_.empty(); ++opened) {
        Sealed next = std::move(sealed_.front());
        sealed_.pop_front();
        OpenOne(std::move(next), now);
    }
}

// Opened once its share admitted it; what it was charged past its entry comes back.
void Inbox::OpenOne(Sealed sealed, Clock::time_point now) {
    const ipmsg::Incoming& in = sealed.in;
    const ipmsg::Packet& message = in.packet;
    Taken& taken = sealed.taken;
    const std::size_t charged = sealed.charged;
    const auto arrival = sealed.arrival;
    ipmsg::Opened opened;
    try {
        // A message that the service's own key cannot open is dropped unacknowledged, and its
        // charge is not refunded.
        opened = ipmsg::Open(message, keys_.own, nullptr);
    } catch (const ipmsg::Error&) {
        Undecryptable(in.from);
        return;
    }
    ipmsg::Packet clear = message;
    clear.extra = opened.text;
    taken.entry.text = ipmsg::ReceivedText(clear);
    // The refund never goes below zero: with 3000 charged and an entry of 1200, 1800 comes back.
    shares_.Refund(in.from, charged - std::min(charged, EntryText(taken.entry).size()));
    if (display_) taken.shown = ShownOf(message, taken.entry, arrival);
    Identity identity = IdentityOf(message.user, message.host, message.Has(ipmsg::kUtf8Opt));
    const ipmsg::PublicKey* key = keys_.peers->Find(message.user, message.host);
    // Checked now when the verdict needs no key, the sender's key is known, or waiting_ is full;
    // otherwise the message waits for the key.
    if (opened.verdict != ipmsg::Verdict::kNoKey || key != nullptr ||
        waiting_.size() == kMaxWaiting) {
        Checked(std::move(taken), identity, opened, key, arrival);
        return;
    }
    // The key is asked for once per address, only when nothing from that address waits already.
    if (std::none_of(waiting_.begin(), waiting_.end(),
                     [&](const Waiting& waiting) { return waiting.taken.id.address == in.from; }))
        keys_.ask(in.from, now);
    waiting_.push_back({std::move(taken), message.user, message.host, std::move(identity),
                        std::move(opened), arrival, now + kKeyWait});
}

Inbox::Shown Inbox::ShownOf(const ipmsg::Packet& message, const LogEntry& entry,
                            std::chrono::system_clock::time_point arrival) const {
    const bool utf8 = message.Has(ipmsg::kUtf8Opt);
    // Details are the login and the address, with the announced nickname on a first line when
    // there is one.
    std::string details =
        ipmsg::PeerName(ipmsg::SplitDigestName(message.user).login, utf8) + '\n' + entry.address;
    if (!entry.nickname.empty()) details.insert(0, entry.nickname + '\n');
    // The sixth field takes the secret option, which makes Closed send a read notice for the
    // message.
    return {ipmsg::PeerName(message.host, utf8),
            std::move(details),
            Cp1251ToUtf8(DateTimeText(ToLocal(arrival).when, display_->formats)),
            entry.text,
            message.packetNo,
            message.Has(ipmsg::kSecretOpt),
            {}};
}

// With its signature checked by `key`, the sender's, when there is one.
void Inbox::Checked(Taken taken, const Identity& identity, const ipmsg::Opened& opened,
                    const ipmsg::PublicKey* key, std::chrono::system_clock::time_point when) {
    const Arrival arrival = ArrivalOf(opened, key);
    // A modulus is passed only for a valid signature; the key is then non-null, because ArrivalOf
    // gives kSignedValid only with a key.
    Admit(std::move(taken), identity, arrival,
          arrival == Arrival::kSignedValid ? std::string_view(key->modulus) : std::string_view(),
          when);
}

// The trust in the message is decided, and kept with the pins, as it joins the batch.
void Inbox::Admit(Taken taken, const Identity& identity, Arrival arrival, std::string_view modulus,
                  std::chrono::system_clock::time_point when) {
    const auto pinned = [&]() -> std::optional<PinnedKey> {
        const PinnedKey* key = pins_.Find(identity);
        return key ? std::optional(*key) : std::nullopt;
    };
    // The pin is compared before and after Receive, so pinsChanged_ notes any change for Store to
    // save.
    const std::optional<PinnedKey> before = pinned();
    const Verdict verdict = pins_.Receive(identity, arrival, modulus, when);
    pinsChanged_ = pinsChanged_ || pinned() != before;
    taken.entry.trust = TrustWord(verdict.trust);
    taken.shown.trust = verdict;
    batch_.push_back(std::move(taken));
}

// One line for the first, then one each time the count doubles: a flood of them cannot
// flood stderr.
void Inbox::Undecryptable(std::uint32_t from) {
    // True at counts 1, 2, 4, 8 and so on: a thousand failures print ten lines.
    if (std::has_single_bit(++undecryptable_)) {
        std::cerr << "messenger: messages that could not be decrypted, so were neither stored "
                     "nor acknowledged: "
                  << undecryptable_ << " (the last from " << ipmsg::AddressText(from) << ")\n";
    }
}

void Inbox::KeyArrived(std::string_view user, std::string_view host, Clock::time_point now) {
    StopWaiting([&](const Waiting& waiting) {
        // Besides messages from the user and host whose key came, any whose wait has run out are
        // checked as well.
        return (waiting.user == user && waiting.host == host) || waiting.until <= now;
    });
}

// Those `done` picks join the batch, checked by the key their sender gave by now, if any.
void Inbox::StopWaiting(const std::function<bool(const Waiting&)>& done) {
    // erase returns the next element, so the loop steps forward only past the messages it keeps.
    for (auto waiting = waiting_.begin(); waiting != waiting_.end();) {
        if (!done(*waiting)) {
            ++waiting;
            continue;
        }
        // The key is looked up again, so a message whose wait ran out is still checked by a key
        // that came meanwhile.
        Checked(std::move(waiting->taken), waiting->identity, waiting->opened,
                keys_.peers->Find(waiting->user, waiting->host), waiting->arrival);
        waiting = waiting_.erase(waiting);
    }
}

std::optional<Clock::time_point> Inbox::NextDeadline() const {
    // While sealed messages remain unopened, the deadline is latest_, which is never in the
    // future.
    if (!sealed_.empty()) return latest_;
    // Otherwise it is the earliest of the refusal note and the key waits, or none when nothing is
    // due.
    std::optional<Clock::time_point> next = noteDue_;
    for (const Waiting& waiting : waiting_)
        if (!next || waiting.until < *next) next = waiting.until;
    return next;
}

void Inbox::WritablePins() const {
    // Keeps a pin file that could not be read from being overwritten with an empty or partial set.
    if (!pinsRead_) {
        throw LogError("The pinned keys " + PathText(pinsPath_) +
                       " could not be read when the service started, so they are not saved over");
    }
}

bool Inbox::TrustOther(const Identity& identity, std::chrono::system_clock::time_point now) {
    WritablePins();
    // Saves only on a change; a LogError from saving reaches the caller.
    if (!pins_.TrustOther(identity, now)) return false;
    SavePinnedKeys(pinsPath_, pins_);
    return true;
}

bool Inbox::Forget(const Identity& identity) {
    WritablePins();
    if (!pins_.Forget(identity)) return false;
    SavePinnedKeys(pinsPath_, pins_);
    return true;
}

// The one the sender announced from the same address, when it did.
std::string Inbox::Nickname(const ipmsg::Packet& message, std::uint32_t from) const {
    const ipmsg::Host* host = hosts_.Find(message.host);
    // A remark announced from another address is not used, so one host's nickname cannot be given
    // to a packet from elsewhere.
    return host && host->address == from ? host->remark : std::string();
}

void Inbox::Refused(std::chrono::system_clock::time_point arrival, Clock::time_point now) {
    // The first refusal of a run fixes the note's start and due time. Example: with the last note
    // at 10 s, a period of 60 s and a refusal at 30 s, the note is due at 70 s.
    if (refused_++ == 0) {
        firstRefused_ = arrival;
        noteDue_ = lastNote_ ? std::max(now, *lastNote_ + noteEvery_) : now;
    }
    lastRefused_ = arrival;
}

void Inbox::OnTime(Clock::time_point now) {
    latest_ = std::max(latest_, now);
    // Order: the note first, then expired key waits join the batch, then Store opens more sealed
    // messages and writes everything.
    if (noteDue_ && *noteDue_ <= now) NoteRefused(now);
    StopWaiting([now](const Waiting& waiting) { return waiting.until <= now; });
    Store();
}

void Inbox::NoteRefused(Clock::time_point now) {
    LogEntry note;
    note.time = LogTime(lastRefused_);
    note.text = "Сообщений, не сохранённых в журнале, потому что они пришли слишком часто: " +
                std::to_string(refused_) + " (с " + LogTime(firstRefused_) + " по " +
                LogTime(lastRefused_) + "). Их отправителям не подтверждено, что они доставлены.";
    try {
        log_.Append(note);
    } catch (const LogError& error) {
        std::cerr << "messenger: " << error.what() << '\n';
        noteDue_ = now + noteEvery_;
        return;
    }
    refused_ = 0;
    noteDue_.reset();
    lastNote_ = now;
}

void Inbox::Known(std::uint32_t address) {
    shares_.Known(address);
}

Inbox::Taken* Inbox::InBatch(const PacketId& id) {
    const auto found = std::find_if(batch_.begin(), batch_.end(),
                                    [&](const Taken& taken) { return taken.id == id; });
    return found == batch_.end() ? nullptr : &*found;
}

Inbox::Taken* Inbox::Unopened(const PacketId& id) {
    const auto found = std::find_if(sealed_.begin(), sealed_.end(),
                                    [&](const Sealed& sealed) { return sealed.taken.id == id; });
    return found == sealed_.end() ? nullptr : &found->taken;
}

Inbox::Taken* Inbox::Waits(const PacketId& id) {
    const auto found = std::find_if(waiting_.begin(), waiting_.end(),
                                    [&](const Waiting& waiting) { return waiting.taken.id == id; });
    return found == waiting_.end() ? nullptr : &found->taken;
}

void Inbox::Store() {
    // Sealed messages are opened first, so those checked at once join this very batch.
    OpenSealed(latest_);
    if (batch_.empty()) return;
    std::vector<Taken> batch;
    batch.swap(batch_);
    std::vector<LogEntry> entries;
    entries.reserve(batch.size());
    // The entries are moved out; the Taken records keep only ids, counts and shown copies.
    for (Taken& taken : batch) entries.push_back(std::move(taken.entry));
    bool stored = true;
    try {
        log_.Append(entries);
    } catch (const LogError& error) {
        stored = false;
        std::cerr << "messenger: " << error.what() << '\n';
    }
    for (Taken& taken : batch) {
        // After a failed append, messages that asked for acknowledgement are skipped, so no sender
        // is told of delivery that the log lacks; the others are still shown and remembered.
        if (!stored && taken.acknowledgements > 0) continue;
        for (int i = 0; i < taken.acknowledgements; ++i)
            answer_(taken.id.address, ipmsg::kRecvMsg, taken.id.packetNo);
        if (display_) queue_.Push(taken.id.address, std::move(taken.shown));
        // recent_ keeps the arrival time, so repeats are still answered as long as it holds the
        // id.
        recent_.Add(taken.id, taken.arrived);
    }
    Noted();
    // pinsChanged_ is cleared before the save, so a failed save is retried only after another
    // change.
    if (pinsChanged_ && pinsRead_) {
        pinsChanged_ = false;
        try {
            SavePinnedKeys(pinsPath_, pins_);
        } catch (const LogError& error) {
            std::cerr << "messenger: " << error.what() << '\n';
        }
    }
}

bool Inbox::OpenNext() {
    if (!display_) return false;
    // A sender flooding the screen first has its newest box withdrawn into the list.
    if (const auto flooding = queue_.MakeWay()) MakeWay(*flooding);
    Noted();
    auto next = queue_.Next();
    if (!next) return false;
    // TextOf reads the message before it is moved into the Open record.
    const BoxText text = TextOf(next->message);
    Show({0, 0, next->sender, std::move(next->message)}, text);
    return true;
}

// The newest box of `sender` closes; what it showed is listed with the sender's others.
void Inbox::MakeWay(std::uint32_t sender) {
    // Only boxes that still hold a message and were not opened from the list can make way.
    const auto newest = std::find_if(open_.rbegin(), open_.rend(), [sender](const Open& open) {
        return open.shown && !open.asked && open.sender == sender;
    });
    if (newest == open_.rend()) return;
    Open withdrawn = std::move(*newest);
    // std::next(newest).base() is the forward iterator to the element `newest` points at.
    open_.erase(std::next(newest).base());
    display_->screen->Withdraw(withdrawn.id);
    queue_.Withdrawn(sender, std::move(*withdrawn.shown));
}

BoxText Inbox::TextOf(const Shown& shown) const {
    return {shown.trust.warn,
            BoxHeader(shown.sender, user_, shown.dateTime) + '\n' + TrustLine(shown.trust) +
                "\n\n" + shown.text,
            shown.details};
}

void Inbox::Closed(std::uint64_t id) {
    const auto found =
        std::find_if(open_.begin(), open_.end(), [id](const Open& open) { return open.id == id; });
    if (found == open_.end()) return;
    const Open closed = std::move(*found);
    open_.erase(found);
    // Failure boxes carry no message and end here.
    if (!closed.shown) return;
    if (closed.shown->sealed) answer_(closed.sender, ipmsg::kReadMsg, closed.shown->packetNo);
    // Only boxes that OpenNext showed are reported to queue_, not those opened from the list.
    if (!closed.asked) queue_.Closed(closed.sender);
}

void Inbox::OpenListed(std::uint64_t row) {
    if (!display_) return;
    auto box = queue_.Take(row);
    if (!box) return;
    const BoxText text = TextOf(box->message);
    Show({0, 0, box->sender, std::move(box->message), true}, text);
    // The list closes once nothing is listed and no overflow is counted.
    if (queue_.Listed() == 0 && queue_.Counted() == 0) CloseList();
}

void Inbox::ListClosed() {
    listShown_ = false;
    queue_.ListClosed();
}

void Inbox::CloseList() {
    ListClosed();
    display_->screen->CloseList();
}

// The first row of a list shows it.
void Inbox::Listed(std::uint64_t row, const Shown& shown) {
    if (!listShown_) {
        listShown_ = true;
        // Records the overflow count that the note shows, so Noted redraws it only when that count
        // changes.
        noted_ = queue_.Counted();
        display_->screen->ShowList(ListNote());
    }
    display_->screen->List(row, {shown.sender, shown.dateTime, Beginning(shown.text)});
}

std::string Inbox::ListNote() const {
    std::string note =
        "Сообщения, пришедшие, когда на экране было слишком много окон. Откройте сообщение "
        "двойным щелчком, клавишей Enter или кнопкой «Открыть».\n";
    if (noted_ > 0)
        note += "Сообщений, не уместившихся в список: " + std::to_string(noted_) + ".\n";
    return note + "Все сообщения сохранены в журнале:\n" + PathText(log_.Path());
}

// The list's note follows the count of what found no room in it.
void Inbox::Noted() {
    if (!listShown_ || queue_.Counted() == noted_) return;
    noted_ = queue_.Counted();
    display_->screen->ShowList(ListNote());
}

void Inbox::ShowFailure(const std::string& reason) {
    // A failure box has no sender or message, so closing it sends nothing and MakeWay never picks
    // it.
    if (display_) Show({}, {true, reason, {}});
}

// Each box takes the first place of the cascade that no open box holds.
void Inbox::Show(Open open, const BoxText& text) {
    open.id = ++lastId_;
    // With places 0, 1 and 3 held, the new box takes place 2; ids only grow, so none is reused.
    while (std::any_of(open_.begin(), open_.end(),
                       [&](const Open& taken) { return taken.place == open.place; })) {
        ++open.place;
    }
    const std::uint64_t id = open.id;
    const int place = open.place;
    open_.push_back(std::move(open));
    display_->screen->Show(id, place, text);
}

}  // namespace zv::messenger
