#pragma once

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "tools/ipmsg/Port.h"
#include "tools/ipmsg/UserState.h"
#include "tools/messenger/PortNetwork.h"
#include "tools/messenger/Service.h"
#include "tools/messenger/qt/AddressEvents.h"
#include "tools/messenger/qt/LocalServer.h"
#include "tools/messenger/qt/MessageList.h"
#include "tools/messenger/qt/MessengerBox.h"

namespace zv::messenger {

// The service on Qt's event loop: UDP 2425 watched by a socket notifier, one timer for the
// service's next deadline, name lookups by QHostInfo, the local socket, the kernel's word
// on addresses that come and go, and the boxes as windows when there is a display
// (`formats` given). Nothing else drives the service.
class Driver : public QObject, private PortNetwork, private Screen {
public:
    // Binds the port, listens on the socket in `folder` and announces us, also to the
    // extra destinations of the settings file `settings`; `quit` runs after a stop request
    // has been answered. Throws ipmsg::Error when the port is taken or the socket cannot
    // listen.
    Driver(ipmsg::Identity me, ipmsg::RsaKeyPair own, const std::filesystem::path& folder,
           std::filesystem::path settings, ReceivedLog log, std::optional<RegionalFormats> formats, std::function<void()> quit);
    // Says goodbye.
    ~Driver() override;

private:
    // Network
    void Resolve(const std::string& name, Found found) override;

    // Screen
    void Show(std::uint64_t id, int place, const BoxText& box) override;
    void Withdraw(std::uint64_t id) override;
    void ShowList(const std::string& note) override;
    void List(std::uint64_t id, const ListRow& row) override;
    void Unlist(std::uint64_t id) override;
    void CloseList() override;

    void OnDatagrams();
    void OnRequest(const ipmsg::Request& request, LocalServer::Respond respond);
    void OnDeadline();
    void OpenBox();
    void Settled();

    std::function<void()> quit_;
    ipmsg::PacketCounter counter_;
    ipmsg::Port port_;
    QSocketNotifier datagrams_;
    QTimer deadline_;
    Service service_;
    LocalServer requests_;
    AddressEvents addresses_;
    std::map<std::uint64_t, QPointer<MessengerBox>> boxes_;
    QPointer<MessageList> list_;
    bool opening_ = false;  // a box opens on the next pass of the event loop
};

}  // namespace zv::messenger
