#pragma once

#include <QLocalServer>
#include <QObject>
#include <filesystem>
#include <functional>

#include "tools/ipmsg/Request.h"

class QLocalSocket;

namespace zv::messenger {

class Service;

// The service's local socket, where `net` asks for the listing, a send, or the end. Only
// processes of the user the service runs as are served; anyone else is disconnected
// without a word. One request per connection, answered with one reply.
class Control : public QObject {
public:
    // Listens on `path`, replacing a socket file a killed service left behind (the caller
    // holds the service's lock). `stop` runs after a stop request has been answered.
    // Throws ipmsg::Error when it cannot listen.
    Control(Service& service, const std::filesystem::path& path, std::function<void()> stop);

private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket* client);
    void Answer(QLocalSocket* client, const ipmsg::Request& request);

    Service& service_;
    std::function<void()> stop_;
    QLocalServer server_;
};

}  // namespace zv::messenger
