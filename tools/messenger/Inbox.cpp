#include "tools/messenger/Inbox.h"

#include <algorithm>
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
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The first line of a message as its list row shows it: up to a length that a row shows
// whole, cleaned as a name is, with an ellipsis when more follows.
std::string Beginning(std::string_view text) {
    constexpr std::size_t kCharacters = 100;
    const std::string_view line = text.substr(0, text.find('\n'));
    std::size_t end = 0;
    for (std::size_t characters = 0; end < line.size() && characters < kCharacters; ++characters)
        while (++end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) {
        }
    std::string beginning(line.substr(0, end));
    std::replace(beginning.begin(), beginning.end(), '\t', ' ');
    beginning = ipmsg::PeerName(beginning, true);
    return end < text.size() ? beginning + "…" : beginning;
}

// Broadcasts and automatic answers are never acknowledged, lest peers answer each other
// for ever.
bool AsksForAcknowledgement(const ipmsg::Packet& message) {
    return message.Has(ipmsg::kSendCheckOpt) &&
           !message.Has(ipmsg::kBroadcastOpt | ipmsg::kAutoRetOpt);
}

}  // namespace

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
                         return sizeof shown + shown.sender.size() + shown.details.size() +
                                shown.dateTime.size() + shown.text.size();
                     },
                     [this](std::uint64_t row, const Shown& shown) { Listed(row, shown); },
                     [this](std::uint64_t row) { display_->screen->Unlist(row); }}) {}

void Inbox::Take(const ipmsg::Incoming& in, std::chrono::system_clock::time_point arrival,
                 Clock::time_point now) {
    const ipmsg::Packet& message = in.packet;
    const bool asks = AsksForAcknowledgement(message);
    PacketId id{in.from, in.port, message.user, message.host, message.packetNo};
    if (recent_.Contains(id, now)) {
        if (asks && repeats_.Take(in.from, 0, now))
            answer_(in.from, ipmsg::kRecvMsg, message.packetNo);
        return;
    }
    if (Taken* taken = InBatch(id)) {
        taken->acknowledgements += asks && repeats_.Take(in.from, 0, now) ? 1 : 0;
        return;
    }
    const bool utf8 = message.Has(ipmsg::kUtf8Opt);
    const std::string nickname = Nickname(message, in.from);
    LogEntry entry{LogTime(arrival),
                   ipmsg::PeerLine(message.host, utf8),
                   nickname,
                   ipmsg::PeerLine(message.user, utf8),
                   ipmsg::AddressText(in.from),
                   ipmsg::ReceivedText(message)};
    if (!shares_.Take(in.from, EntryText(entry).size(), now)) {
        Refused(arrival, now);
        return;
    }

    Taken& taken = batch_.emplace_back();
    taken.id = std::move(id);
    taken.arrived = now;
    taken.acknowledgements = asks ? 1 : 0;
    taken.entry = std::move(entry);
    if (display_) {
        std::string details = ipmsg::PeerName(message.user, utf8) + '\n' + taken.entry.address;
        if (!nickname.empty()) details.insert(0, nickname + '\n');
        taken.shown = {ipmsg::PeerName(message.host, utf8),
                       std::move(details),
                       Cp1251ToUtf8(DateTimeText(ToLocal(arrival).when, display_->formats)),
                       taken.entry.text,
                       message.packetNo,
                       message.Has(ipmsg::kSecretOpt)};
    }
}

// The one the sender announced from the same address, when it did.
std::string Inbox::Nickname(const ipmsg::Packet& message, std::uint32_t from) const {
    const ipmsg::Host* host = hosts_.Find(message.host);
    return host && host->address == from ? host->remark : std::string();
}

void Inbox::Refused(std::chrono::system_clock::time_point arrival, Clock::time_point now) {
    if (refused_++ == 0) {
        firstRefused_ = arrival;
        noteDue_ = lastNote_ ? std::max(now, *lastNote_ + noteEvery_) : now;
    }
    lastRefused_ = arrival;
}

void Inbox::OnTime(Clock::time_point now) {
    if (!noteDue_ || *noteDue_ > now) return;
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

void Inbox::Store() {
    if (batch_.empty()) return;
    std::vector<Taken> batch;
    batch.swap(batch_);
    std::vector<LogEntry> entries;
    entries.reserve(batch.size());
    for (Taken& taken : batch) entries.push_back(std::move(taken.entry));
    bool stored = true;
    try {
        log_.Append(entries);
    } catch (const LogError& error) {
        stored = false;
        std::cerr << "messenger: " << error.what() << '\n';
    }
    for (Taken& taken : batch) {
        if (!stored && taken.acknowledgements > 0) continue;
        for (int i = 0; i < taken.acknowledgements; ++i)
            answer_(taken.id.address, ipmsg::kRecvMsg, taken.id.packetNo);
        if (display_) queue_.Push(taken.id.address, std::move(taken.shown));
        recent_.Add(taken.id, taken.arrived);
    }
    Noted();
}

bool Inbox::OpenNext() {
    if (!display_) return false;
    if (const auto flooding = queue_.MakeWay()) MakeWay(*flooding);
    Noted();
    auto next = queue_.Next();
    if (!next) return false;
    const BoxText text = TextOf(next->message);
    Show({0, 0, next->sender, std::move(next->message)}, text);
    return true;
}

// The newest box of `sender` closes; what it showed is listed with the sender's others.
void Inbox::MakeWay(std::uint32_t sender) {
    const auto newest = std::find_if(open_.rbegin(), open_.rend(), [sender](const Open& open) {
        return open.shown && !open.asked && open.sender == sender;
    });
    if (newest == open_.rend()) return;
    Open withdrawn = std::move(*newest);
    open_.erase(std::next(newest).base());
    display_->screen->Withdraw(withdrawn.id);
    queue_.Withdrawn(sender, std::move(*withdrawn.shown));
}

BoxText Inbox::TextOf(const Shown& shown) const {
    return {false, BoxHeader(shown.sender, user_, shown.dateTime) + "\n\n" + shown.text,
            shown.details};
}

void Inbox::Closed(std::uint64_t id) {
    const auto found =
        std::find_if(open_.begin(), open_.end(), [id](const Open& open) { return open.id == id; });
    if (found == open_.end()) return;
    const Open closed = std::move(*found);
    open_.erase(found);
    if (!closed.shown) return;
    if (closed.shown->sealed) answer_(closed.sender, ipmsg::kReadMsg, closed.shown->packetNo);
    if (!closed.asked) queue_.Closed(closed.sender);
}

void Inbox::OpenListed(std::uint64_t row) {
    if (!display_) return;
    auto box = queue_.Take(row);
    if (!box) return;
    const BoxText text = TextOf(box->message);
    Show({0, 0, box->sender, std::move(box->message), true}, text);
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
    if (display_) Show({}, {true, reason, {}});
}

// Each box takes the first place of the cascade that no open box holds.
void Inbox::Show(Open open, const BoxText& text) {
    open.id = ++lastId_;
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
