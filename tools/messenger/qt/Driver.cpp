/*
 * Drives the service from Qt's event loop. Datagrams, local requests, name lookups, address
 * changes and the deadline timer each call into the service and then call Settled. Settled rearms
 * the timer for the service's next deadline and queues one box to open. The Screen overrides turn
 * the service's boxes and unread list into windows, held by QPointer. The windows' finished
 * signals report closes back to the service.
 */
#include "tools/messenger/qt/Driver.h"

#include <QHostAddress>
#include <QHostInfo>
#include <algorithm>
#include <chrono>

namespace zv::messenger {

namespace {

// Datagrams handled in one go before the event loop serves the local socket again; the
// messages among them are stored with one flush to disk.
constexpr int kDatagramsAtOnce = 64;

// Without formats the service gets no Display, so nothing is shown.
std::optional<Display> DisplayOn(Screen* screen, std::optional<RegionalFormats> formats) {
    if (!formats) return std::nullopt;
    return Display{screen, std::move(*formats)};
}

}  // namespace

Driver::Driver(ipmsg::Identity me, ipmsg::RsaKeyPair own, const std::filesystem::path& folder,
               std::filesystem::path settings, ReceivedLog log,
               std::optional<RegionalFormats> formats, std::function<void()> quit)
    : PortNetwork(port_),
      quit_(std::move(quit)),
      counter_(folder),
      datagrams_(port_.Descriptor(), QSocketNotifier::Read),
      service_(std::move(me), std::move(own), {[this] { return counter_.Next(); }, ipmsg::AnyPacketNo}, *this,
               std::move(settings), std::move(log), DisplayOn(this, std::move(formats))),
      requests_(folder / "messenger.socket",
                [this](const ipmsg::Request& request, LocalServer::Respond respond) {
                    OnRequest(request, std::move(respond));
                }),
      addresses_([this] {
          service_.AddressesChanged(Clock::now());
          Settled();
      }) {
    connect(&datagrams_, &QSocketNotifier::activated, this, &Driver::OnDatagrams);
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);
    connect(&deadline_, &QTimer::timeout, this, &Driver::OnDeadline);
    // Start runs before the first Settled, so the timer is armed for whatever deadline starting
    // set.
    service_.Start(Clock::now());
    Settled();
}

Driver::~Driver() {
    // Stop runs while the port and windows still exist. Deleting a QPointer that has already gone
    // null does nothing, so boxes the user already closed are skipped.
    service_.Stop();
    for (const auto& [id, box] : boxes_) delete box.data();
    delete list_.data();
}

void Driver::Resolve(const std::string& name, Found found) {
    QHostInfo::lookupHost(QString::fromStdString(name), this,
                          [this, found = std::move(found)](const QHostInfo& info) {
                              std::optional<std::uint32_t> address;
                              // Only the first IPv4 address is kept; a name with none, or a failed
                              // lookup, gives nullopt.
                              for (const QHostAddress& a : info.addresses()) {
                                  if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                                      address = a.toIPv4Address();
                                      break;
                                  }
                              }
                              found(address, Clock::now());
                              Settled();
                          });
}

void Driver::OnDatagrams() {
    // At most kDatagramsAtOnce are read per wakeup. The read notifier fires again for any
    // datagrams left, so the local socket gets its turn in between. Received runs once per batch.
    for (int i = 0; i < kDatagramsAtOnce; ++i) {
        auto incoming = port_.ReceiveOne();
        if (!incoming) break;
        service_.Receive(*incoming, Clock::now(), std::chrono::system_clock::now());
    }
    service_.Received();
    Settled();
}

void Driver::OnRequest(const ipmsg::Request& request, LocalServer::Respond respond) {
    // When Ask returns true, quit_ runs; Main passes QCoreApplication::quit.
    if (service_.Ask(request, Clock::now(), std::chrono::system_clock::now(), std::move(respond)))
        quit_();
    Settled();
}

void Driver::OnDeadline() {
    service_.OnTime(Clock::now());
    Settled();
}

// After every event: the timer set for the service's next deadline, and the next box to
// open on a pass of its own, apart from the datagrams too: making one takes milliseconds,
// which requests need not wait for all together.
void Driver::Settled() {
    if (const auto next = service_.NextDeadline()) {
        // ceil rounds up, so the timer never fires before the deadline; for example, 3.2 ms left
        // starts a 4 ms timer. A deadline already past gives a negative value, which is clamped to
        // zero.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
        deadline_.start(std::max<std::chrono::milliseconds>(left, {}));
    } else {
        deadline_.stop();
    }
    // opening_ keeps at most one OpenBox queued, however many events settle before it runs.
    if (!opening_) {
        opening_ = true;
        QMetaObject::invokeMethod(this, &Driver::OpenBox, Qt::QueuedConnection);
    }
}

void Driver::OpenBox() {
    opening_ = false;
    // After one box opens, another may be waiting, so a further pass is queued. When none opens,
    // the chain stops.
    if (service_.Boxes().OpenNext()) Settled();
}

void Driver::Show(std::uint64_t id, int place, const BoxText& text) {
    auto* box = new MessengerBox(text);
    boxes_[id] = box;
    // Only a close by the user reaches the service this way. Withdraw disconnects first, so a box
    // the service withdrew is not reported back as closed.
    connect(box, &QDialog::finished, this, [this, id] {
        boxes_.erase(id);
        service_.Boxes().Closed(id);
        Settled();
    });
    box->ShowInFront(place);
}

void Driver::Withdraw(std::uint64_t id) {
    const auto found = boxes_.find(id);
    if (found == boxes_.end()) return;
    QPointer<MessengerBox> box = found->second;
    boxes_.erase(found);
    if (!box) return;
    disconnect(box, nullptr, this, nullptr);
    box->close();
}

void Driver::ShowList(const std::string& note) {
    if (list_) {
        list_->SetNote(note);
        return;
    }
    list_ = new MessageList;
    connect(list_, &MessageList::Opened, this, [this](std::uint64_t row) {
        service_.Boxes().OpenListed(row);
        Settled();
    });
    connect(list_, &QDialog::finished, this, [this] {
        list_ = nullptr;
        service_.Boxes().ListClosed();
        Settled();
    });
    list_->SetNote(note);
    list_->ShowInFront();
}

void Driver::List(std::uint64_t id, const ListRow& row) {
    if (list_) list_->Add(id, row);
}

void Driver::Unlist(std::uint64_t id) {
    if (list_) list_->Remove(id);
}

void Driver::CloseList() {
    if (!list_) return;
    // Disconnecting first keeps the finished handler from telling the service about a close it
    // asked for itself.
    disconnect(list_, nullptr, this, nullptr);
    list_->close();
    list_ = nullptr;
}

}  // namespace zv::messenger
