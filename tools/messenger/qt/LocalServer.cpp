#include "tools/messenger/qt/LocalServer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/ipmsg/Error.h"

namespace zv::messenger {

namespace {

using ipmsg::Reply;

// `net` writes its whole request at once, and reads its reply at once; one that has not
// done either after this never will, and must not hold its connection for the session.
constexpr int kWholeMs = 5000;

bool SameUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

int OpenSpare() {
    return open("/dev/null", O_RDONLY | O_CLOEXEC);
}

}  // namespace

LocalServer::LocalServer(const std::filesystem::path& path, Handler handle)
    : handle_(std::move(handle)), path_(path), spare_(OpenSpare()) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    if (name.size() >= sizeof address.sun_path)
        throw ipmsg::Error("Cannot listen on " + name + ": the path is too long.");
    name.copy(address.sun_path, name.size());
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    unlink(name.c_str());
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd_, SOMAXCONN) != 0) {
        const std::string reason = std::strerror(errno);
        if (fd_ >= 0) close(fd_);
        if (spare_ >= 0) close(spare_);
        throw ipmsg::Error("Cannot listen on " + name + ": " + reason);
    }
    connections_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(connections_.get(), &QSocketNotifier::activated, this, &LocalServer::OnNewConnections);
}

LocalServer::~LocalServer() {
    for (const auto& [id, connection] : open_) close(connection->fd);
    connections_.reset();
    close(fd_);
    if (spare_ >= 0) close(spare_);
    unlink(path_.c_str());
}

void LocalServer::OnNewConnections() {
    for (;;) {
        const int fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            Accept(fd);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if ((errno == EMFILE || errno == ENFILE) && spare_ >= 0) {
            // Out of descriptors: the waiting connection is taken with the spare one and
            // closed, and an idle connection makes room for the next.
            close(spare_);
            const int refused = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (refused >= 0) close(refused);
            CloseOldestIdle();
            spare_ = OpenSpare();
            if (refused >= 0) continue;
        }
        return;
    }
}

void LocalServer::Accept(int fd) {
    if (!SameUser(fd) || (open_.size() >= kMostConnections && !CloseOldestIdle())) {
        close(fd);
        return;
    }
    const std::uint64_t id = ++lastId_;
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    connection->readable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(connection->readable.get(), &QSocketNotifier::activated, this,
            [this, id] { OnReadable(id); });
    connection->deadline.setSingleShot(true);
    connect(&connection->deadline, &QTimer::timeout, this, [this, id] {
        Connection& c = *open_.at(id);
        if (c.asked)
            Close(id);
        else
            Answer(id, {false, "The messenger service got no whole request in time."});
    });
    connection->deadline.start(kWholeMs);
    open_.emplace(id, std::move(connection));
    // The request mostly came with the connection: read it now, not a pass of the event
    // loop later, which a flood of datagrams may make long.
    OnReadable(id);
}

// A request may arrive in pieces; it is answered once it is whole, and nothing more is read.
void LocalServer::OnReadable(std::uint64_t id) {
    Connection& c = *open_.at(id);
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(c.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (got <= 0) {
            Close(id);
            return;
        }
        c.received.append(buffer, static_cast<std::size_t>(got));
        if (c.received.size() > ipmsg::kMaxRequest) break;
    }
    if (c.received.size() < ipmsg::kFrameHeader) return;
    const auto size = ipmsg::FrameSize(c.received, ipmsg::kMaxRequest);
    if (size && c.received.size() < *size) return;
    c.readable->setEnabled(false);
    c.asked = true;
    const auto request =
        size && c.received.size() == *size ? ipmsg::DecodeRequest(c.received) : std::nullopt;
    if (!request) {
        Answer(id, {false, "The messenger service could not read the request."});
        return;
    }
    c.deadline.stop();
    handle_(*request, [this, id](const Reply& reply) {
        if (open_.contains(id)) Answer(id, reply);
    });
}

// Written at once rather than on a later pass of the event loop, which may be busy with
// datagrams meanwhile; what does not fit now is written as the socket takes it.
void LocalServer::Answer(std::uint64_t id, const Reply& reply) {
    Connection& c = *open_.at(id);
    c.asked = true;
    c.readable->setEnabled(false);
    c.reply = ipmsg::EncodeReply(reply);
    c.writable = std::make_unique<QSocketNotifier>(c.fd, QSocketNotifier::Write);
    connect(c.writable.get(), &QSocketNotifier::activated, this, [this, id] { OnWritable(id); });
    c.deadline.start(kWholeMs);
    OnWritable(id);
}

void LocalServer::OnWritable(std::uint64_t id) {
    Connection& c = *open_.at(id);
    while (!c.reply.empty()) {
        const ssize_t sent = send(c.fd, c.reply.data(), c.reply.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (sent < 0) break;
        c.reply.erase(0, static_cast<std::size_t>(sent));
    }
    Close(id);
}

// The notifiers may be the ones whose signal runs this: the connection goes once it is done.
void LocalServer::Close(std::uint64_t id) {
    const auto found = open_.find(id);
    if (found == open_.end()) return;
    std::unique_ptr<Connection> connection = std::move(found->second);
    open_.erase(found);
    connection->readable->setEnabled(false);
    if (connection->writable) connection->writable->setEnabled(false);
    connection->deadline.stop();
    close(connection->fd);
    QMetaObject::invokeMethod(
        this, [gone = std::shared_ptr<Connection>(std::move(connection))] {}, Qt::QueuedConnection);
}

bool LocalServer::CloseOldestIdle() {
    for (const auto& [id, connection] : open_) {
        if (!connection->asked) {
            Close(id);
            return true;
        }
    }
    return false;
}

}  // namespace zv::messenger
