#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "tools/ipmsg/Request.h"

namespace zv::messenger {

// The service's local socket, where `net` asks for the listing, a send, or the end. Only
// processes of the user the service runs as are served; anyone else is disconnected
// without a word. One request per connection, answered with one reply.
//
// It lives as long as the service, whatever happens to a connection: a failed accept, at
// the open-file limit for one, only costs that connection. At most kMostConnections are
// open; past that the oldest one still sending its request is closed.
class LocalServer : public QObject {
public:
    static constexpr std::size_t kMostConnections = 32;

    // Gives the reply to a request; a reply to a connection that has gone goes nowhere.
    using Respond = std::function<void(const ipmsg::Reply& reply)>;
    using Handler = std::function<void(const ipmsg::Request& request, Respond respond)>;

    // Listens on `path`, replacing a socket file a killed service left behind (the caller
    // holds the service's lock), and hands each whole request to `handle`. Throws
    // ipmsg::Error when it cannot listen.
    LocalServer(const std::filesystem::path& path, Handler handle);
    ~LocalServer() override;
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

private:
    struct Connection {
        int fd = -1;
        std::unique_ptr<QSocketNotifier> readable;
        std::unique_ptr<QSocketNotifier> writable;
        QTimer deadline;
        std::string received;
        std::string reply;   // what is left to write of it
        bool asked = false;  // the request is whole and handed on
    };

    void OnNewConnections();
    void Accept(int fd);
    void OnReadable(std::uint64_t id);
    void Answer(std::uint64_t id, const ipmsg::Reply& reply);
    void OnWritable(std::uint64_t id);
    void Close(std::uint64_t id);
    bool CloseOldestIdle();

    Handler handle_;
    std::filesystem::path path_;
    int fd_ = -1;
    // Kept open to be given up at the open-file limit, so that a waiting connection can
    // still be accepted and closed rather than wake the event loop for ever.
    int spare_ = -1;
    std::unique_ptr<QSocketNotifier> connections_;
    std::map<std::uint64_t, std::unique_ptr<Connection>> open_;  // oldest first
    std::uint64_t lastId_ = 0;
};

}  // namespace zv::messenger
