#include "tools/messenger/Inbox.h"

#include <algorithm>
#include <ctime>
#include <iostream>

#include "core/Text.h"
#include "tools/ipmsg/Received.h"
#include "tools/ipmsg/Sending.h"

namespace zv::messenger {

namespace {

LocalDateTime Local(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
}

QString FromUtf8(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// Broadcasts and automatic answers are never acknowledged, lest peers answer each other
// for ever.
bool AsksForAcknowledgement(const ipmsg::Packet& message) {
    return message.Has(ipmsg::kSendCheckOpt) &&
           !message.Has(ipmsg::kBroadcastOpt | ipmsg::kAutoRetOpt);
}

}  // namespace

Inbox::Inbox(ReceivedLog log, std::string user, std::optional<RegionalFormats> formats,
             const ipmsg::HostList& hosts, Answer answer)
    : log_(std::move(log)),
      user_(std::move(user)),
      formats_(std::move(formats)),
      hosts_(hosts),
      answer_(std::move(answer)) {}

Inbox::~Inbox() {
    for (const QPointer<MessengerBox>& box : slots_) {
        if (box.isNull()) continue;
        disconnect(box, nullptr, this, nullptr);
        delete box.data();
    }
}

void Inbox::Take(const ipmsg::Packet& message, std::uint32_t from,
                 std::chrono::system_clock::time_point arrival, Clock::time_point now) {
    const bool asks = AsksForAcknowledgement(message);
    if (recent_.Contains(from, message.packetNo, now)) {
        if (asks) answer_(from, ipmsg::kRecvMsg, message.packetNo);
        return;
    }
    if (Taken* taken = InBatch(from, message.packetNo)) {
        taken->acknowledgements += asks ? 1 : 0;
        return;
    }
    if (!HasRoom(from)) return;

    const bool utf8 = message.Has(ipmsg::kUtf8Opt);
    Taken& taken = batch_.emplace_back();
    taken.from = from;
    taken.packetNo = message.packetNo;
    taken.arrived = now;
    taken.acknowledgements = asks ? 1 : 0;
    taken.entry = {LogTime(arrival),
                   ipmsg::PeerLine(message.host, utf8),
                   ipmsg::PeerLine(Nickname(message, from), false),
                   ipmsg::PeerLine(message.user, utf8),
                   ipmsg::AddressText(from),
                   ipmsg::ReceivedText(message)};
    if (formats_) {
        const LogEntry& entry = taken.entry;
        QString details = FromUtf8(entry.user) + u'\n' + FromUtf8(entry.address);
        if (!entry.nickname.empty()) details.prepend(FromUtf8(entry.nickname) + u'\n');
        taken.shown = {
            {FromUtf8(entry.host), details, FromUtf8(user_),
             FromUtf8(Cp1251ToUtf8(DateTimeText(Local(arrival), *formats_))), FromUtf8(entry.text)},
            message.packetNo,
            message.Has(ipmsg::kSecretOpt)};
    }
}

// The one the sender announced from the same address, when it did.
std::string Inbox::Nickname(const ipmsg::Packet& message, std::uint32_t from) const {
    const ipmsg::Host* host = hosts_.Find(message.host);
    return host && host->address == from ? host->remark : std::string();
}

Inbox::Taken* Inbox::InBatch(std::uint32_t from, std::uint32_t packetNo) {
    const auto found = std::find_if(batch_.begin(), batch_.end(), [&](const Taken& taken) {
        return taken.from == from && taken.packetNo == packetNo;
    });
    return found == batch_.end() ? nullptr : &*found;
}

// Room behind the messages of this batch, which are all to be pushed once stored.
bool Inbox::HasRoom(std::uint32_t from) const {
    if (!formats_) return true;
    const auto fromSender = std::count_if(
        batch_.begin(), batch_.end(), [from](const Taken& taken) { return taken.from == from; });
    return queue_.HasRoom(from, batch_.size(), static_cast<std::size_t>(fromSender));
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
        recent_.Add(taken.from, taken.packetNo, taken.arrived);
        for (int i = 0; i < taken.acknowledgements; ++i)
            answer_(taken.from, ipmsg::kRecvMsg, taken.packetNo);
        if (formats_) queue_.Push(taken.from, std::move(taken.shown));
    }
    OpenLater();
}

// One box a pass of the event loop, apart from the datagrams too: making one takes
// milliseconds, which requests need not wait for all together.
void Inbox::OpenLater() {
    QMetaObject::invokeMethod(this, &Inbox::Open, Qt::QueuedConnection);
}

void Inbox::Open() {
    auto next = queue_.Next();
    if (!next) return;
    const std::uint32_t from = next->sender;
    const Shown& shown = next->message;
    Show(new MessengerBox(shown.box),
         [this, from, packetNo = shown.packetNo, sealed = shown.sealed] {
             if (sealed) answer_(from, ipmsg::kReadMsg, packetNo);
             queue_.Closed(from);
             OpenLater();
         });
    OpenLater();
}

void Inbox::ShowFailure(const std::string& reason) {
    if (formats_) Show(new MessengerBox(FromUtf8(reason)), [] {});
}

// Each box takes the first place of the cascade that no open box holds.
void Inbox::Show(MessengerBox* box, const std::function<void()>& closed) {
    auto free = std::find_if(slots_.begin(), slots_.end(),
                             [](const QPointer<MessengerBox>& open) { return open.isNull(); });
    if (free == slots_.end()) free = slots_.insert(free, nullptr);
    *free = box;
    const int slot = static_cast<int>(free - slots_.begin());
    connect(box, &QDialog::finished, this, [this, slot, closed] {
        slots_[static_cast<std::size_t>(slot)] = nullptr;
        closed();
    });
    box->ShowInFront(slot);
}

}  // namespace zv::messenger
