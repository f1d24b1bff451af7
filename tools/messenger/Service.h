#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "tools/ipmsg/Listing.h"
#include "tools/ipmsg/Port.h"
#include "tools/ipmsg/Request.h"
#include "tools/ipmsg/UserState.h"
#include "tools/messenger/Inbox.h"

namespace zv::messenger {

// The service's side of the network: UDP 2425 held for the whole session, the live list
// of IP Messenger hosts, the sends it does for `net`, and the messages it receives, which
// go to `log` and, when `formats` are given (there is a display), into boxes dated in them.
// Only the event loop drives it.
class Service : public QObject {
public:
    // Binds the port and announces us. Throws ipmsg::Error when the port is taken.
    Service(ipmsg::Identity me, const std::filesystem::path& folder, ReceivedLog log,
            std::optional<RegionalFormats> formats);
    // Says goodbye with BR_EXIT.
    ~Service() override;

    // The `net view` listing, at once. A list older than a minute is refreshed in the
    // background: one BR_ENTRY, and hosts that stay silent for 4.5 s leave it.
    std::string View();

    // Sends `text` to `name` (a listed host, an IPv4 address, a name the system knows, or
    // "*" for everyone); `done` gets the verdict, at once or when the peer acknowledged or
    // the last resend went unanswered. Sends do not wait for each other.
    using Verdict = std::function<void(const ipmsg::Reply& reply)>;
    void Send(const std::string& name, const std::string& text, Verdict done);

    // Shows the user, who did not see `net` report it, that a send failed for `reason`.
    void ShowFailedSend(const std::string& reason) { inbox_.ShowFailure(reason); }

private:
    // A checked message on its way, resent by its own timer until acknowledged.
    struct Pending {
        std::string name;
        std::string datagram;
        int sends = 0;
        Verdict done;
        std::unique_ptr<QTimer> timer;
    };
    using PendingKey = std::pair<std::uint32_t, std::uint32_t>;  // address, packet number

    void OnDatagrams();
    void Handle(const ipmsg::Packet& packet, std::uint32_t from);
    void Acknowledged(const ipmsg::Packet& ack, std::uint32_t from);
    void SendChecked(const std::string& name, std::uint32_t address, bool utf8,
                     const std::string& text, Verdict done);
    void SendAgain(PendingKey key);
    void Finish(std::map<PendingKey, Pending>::iterator pending, const ipmsg::Reply& reply);
    void Announce(std::uint32_t command);
    void Answer(std::uint32_t address, std::uint32_t command, std::uint32_t about);

    ipmsg::Identity me_;
    ipmsg::PacketCounter counter_;
    ipmsg::Port port_;
    QSocketNotifier datagrams_;
    ipmsg::HostList hosts_;
    ipmsg::Clock::time_point listed_;  // when everyone was last asked to announce
    QTimer refreshEnd_;
    std::map<PendingKey, Pending> pending_;
    Inbox inbox_;
};

}  // namespace zv::messenger
