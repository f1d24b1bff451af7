#include "tools/messenger/Service.h"

#include <QHostAddress>
#include <QHostInfo>
#include <chrono>

#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/Sending.h"

namespace zv::messenger {

namespace {

using namespace std::chrono_literals;
using ipmsg::Clock;
using ipmsg::Error;
using ipmsg::Packet;
using ipmsg::Reply;

// Peers answer a BR_ENTRY after up to 4 s.
constexpr auto kListAge = 60s;
constexpr auto kAnswerTime = 4500ms;
// Datagrams handled in one go before the event loop serves the local socket again; the
// messages among them are stored with one flush to disk.
constexpr int kDatagramsAtOnce = 64;

}  // namespace

Service::Service(ipmsg::Identity me, const std::filesystem::path& folder, ReceivedLog log,
                 std::optional<RegionalFormats> formats)
    : me_(std::move(me)),
      counter_(folder),
      datagrams_(port_.Descriptor(), QSocketNotifier::Read),
      listed_(Clock::now()),
      inbox_(std::move(log), me_.user, std::move(formats), hosts_,
             [this](std::uint32_t address, std::uint32_t command, std::uint32_t about) {
                 Answer(address, command, about);
             }) {
    connect(&datagrams_, &QSocketNotifier::activated, this, &Service::OnDatagrams);
    refreshEnd_.setSingleShot(true);
    refreshEnd_.setInterval(kAnswerTime);
    connect(&refreshEnd_, &QTimer::timeout, this, [this] { hosts_.DropSilent(listed_); });
    Announce(ipmsg::kBrEntry);
}

Service::~Service() {
    Announce(ipmsg::kBrExit);
}

// Without a network yet (a service started at login), announcing fails: peers learn of us
// from our answers once it is up.
void Service::Announce(std::uint32_t command) {
    try {
        port_.Broadcast(Encode(ipmsg::Entry(counter_.Next(), me_, command)));
    } catch (const Error&) {
    }
}

std::string Service::View() {
    auto now = Clock::now();
    if (now - listed_ >= kListAge && !refreshEnd_.isActive()) {
        listed_ = now;
        Announce(ipmsg::kBrEntry);
        refreshEnd_.start();
    }
    return hosts_.Listing();
}

void Service::OnDatagrams() {
    for (int i = 0; i < kDatagramsAtOnce; ++i) {
        auto incoming = port_.ReceiveOne();
        if (!incoming) break;
        Handle(incoming->packet, incoming->from);
    }
    inbox_.Store();
}

void Service::Handle(const Packet& packet, std::uint32_t from) {
    switch (packet.Command()) {
        case ipmsg::kBrEntry:
            try {
                port_.SendTo(from, Encode(ipmsg::Entry(counter_.Next(), me_, ipmsg::kAnsEntry)));
            } catch (const Error&) {
            }
            [[fallthrough]];
        case ipmsg::kAnsEntry:
        case ipmsg::kBrAbsence:
            hosts_.Update(packet, from, Clock::now());
            break;
        case ipmsg::kBrExit:
            hosts_.Remove(packet.host, from);
            break;
        case ipmsg::kRecvMsg:
            Acknowledged(packet, from);
            break;
        case ipmsg::kSendMsg:
            inbox_.Take(packet, from, std::chrono::system_clock::now(), Clock::now());
            break;
    }
}

// An answer lost is as if the datagram was: the peer sends again.
void Service::Answer(std::uint32_t address, std::uint32_t command, std::uint32_t about) {
    try {
        port_.SendTo(address, Encode(ipmsg::Answer(counter_.Next(), me_, command, about)));
    } catch (const Error&) {
    }
}

void Service::Send(const std::string& name, const std::string& text, Verdict done) {
    ipmsg::CheckFits(me_, text);
    if (name == "*") {
        port_.Broadcast(Encode(ipmsg::Message(counter_.Next(), me_, text, ipmsg::kBroadcastOpt)));
        done({true, std::string(ipmsg::kSentToAllText)});
    } else if (auto address = ipmsg::ParseAddress(name)) {
        SendChecked(name, *address, false, text, std::move(done));
    } else if (const ipmsg::Host* host = hosts_.Find(name)) {
        SendChecked(name, host->address, host->utf8, text, std::move(done));
    } else {
        QHostInfo::lookupHost(QString::fromStdString(name), this,
                              [this, name, text, done](const QHostInfo& info) {
                                  for (const QHostAddress& found : info.addresses()) {
                                      if (found.protocol() != QAbstractSocket::IPv4Protocol) {
                                          continue;
                                      }
                                      SendChecked(name, found.toIPv4Address(), false, text, done);
                                      return;
                                  }
                                  done({false, ipmsg::NotFoundText(name)});
                              });
    }
}

void Service::SendChecked(const std::string& name, std::uint32_t address, bool utf8,
                          const std::string& text, Verdict done) {
    Packet message = ipmsg::Message(counter_.Next(), me_, text,
                                    ipmsg::kSendCheckOpt | (utf8 ? ipmsg::kUtf8Opt : 0));
    PendingKey key{address, message.packetNo};
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setInterval(ipmsg::kResendInterval);
    connect(timer.get(), &QTimer::timeout, this, [this, key] { SendAgain(key); });
    pending_[key] = {name, Encode(message), 0, std::move(done), std::move(timer)};
    SendAgain(key);
}

void Service::SendAgain(PendingKey key) {
    auto pending = pending_.find(key);
    if (pending == pending_.end()) return;
    auto& [name, datagram, sends, done, timer] = pending->second;
    if (sends == ipmsg::kSends) {
        Finish(pending, {false, ipmsg::NotConfirmedText(name, key.first)});
        return;
    }
    try {
        port_.SendTo(key.first, datagram);
    } catch (const Error& error) {
        Finish(pending, {false, error.what()});
        return;
    }
    ++sends;
    timer->start();
}

void Service::Acknowledged(const Packet& ack, std::uint32_t from) {
    auto packetNo = ipmsg::AckedPacketNo(ack);
    if (!packetNo) return;
    auto pending = pending_.find({from, *packetNo});
    if (pending != pending_.end()) Finish(pending, {true, ipmsg::SentText(pending->second.name)});
}

// The timer may be the one whose timeout runs this: it is stopped now and deleted later.
void Service::Finish(std::map<PendingKey, Pending>::iterator pending, const Reply& reply) {
    Verdict done = std::move(pending->second.done);
    QTimer* timer = pending->second.timer.release();
    timer->stop();
    timer->deleteLater();
    pending_.erase(pending);
    done(reply);
}

}  // namespace zv::messenger
