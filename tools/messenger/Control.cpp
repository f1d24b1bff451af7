#include "tools/messenger/Control.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include "tools/ipmsg/Error.h"
#include "tools/messenger/Service.h"

namespace zv::messenger {

namespace {

using ipmsg::Reply;
using ipmsg::Request;

// `net` writes its whole request at once; one that is still not whole after this never
// will be, and must not hold its connection for the rest of the session.
constexpr int kWholeRequestMs = 5000;

bool SameUser(const QLocalSocket& client) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(static_cast<int>(client.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer,
                      &size) == 0 &&
           peer.uid == geteuid();
}

// Written at once rather than on a later pass of the event loop, which may be busy with
// datagrams meanwhile.
void Respond(QLocalSocket* client, const Reply& reply) {
    std::string frame = EncodeReply(reply);
    client->write(frame.data(), static_cast<qint64>(frame.size()));
    client->flush();
    client->disconnectFromServer();
}

}  // namespace

Control::Control(Service& service, const std::filesystem::path& path, std::function<void()> stop)
    : service_(service), stop_(std::move(stop)) {
    QString name = QString::fromStdString(path.string());
    QLocalServer::removeServer(name);
    if (!server_.listen(name)) {
        throw ipmsg::Error("Cannot listen on " + path.string() + ": " +
                           server_.errorString().toStdString());
    }
    connect(&server_, &QLocalServer::newConnection, this, &Control::OnNewConnection);
}

void Control::OnNewConnection() {
    while (QLocalSocket* client = server_.nextPendingConnection()) {
        if (!SameUser(*client)) {
            client->abort();
            client->deleteLater();
            continue;
        }
        client->setReadBufferSize(ipmsg::kMaxRequest);
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] { OnReadyRead(client); });
        auto* deadline = new QTimer(client);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this, client] {
            disconnect(client, &QLocalSocket::readyRead, this, nullptr);
            Respond(client, {false, "The messenger service got no whole request in time."});
        });
        deadline->start(kWholeRequestMs);
        // The request mostly came with the connection: read it now, not a pass of the event
        // loop later, which a flood of datagrams may make long. This never waits.
        client->waitForReadyRead(0);
    }
}

// A request may arrive in pieces; it is answered once it is whole, and nothing more is read.
void Control::OnReadyRead(QLocalSocket* client) {
    if (client->bytesAvailable() < static_cast<qint64>(ipmsg::kFrameHeader)) return;
    QByteArray header = client->peek(ipmsg::kFrameHeader);
    auto size = ipmsg::FrameSize({header.constData(), ipmsg::kFrameHeader}, ipmsg::kMaxRequest);
    if (size && client->bytesAvailable() < static_cast<qint64>(*size)) return;
    disconnect(client, &QLocalSocket::readyRead, this, nullptr);
    delete client->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    QByteArray frame = size ? client->read(static_cast<qint64>(*size)) : QByteArray();
    auto request =
        ipmsg::DecodeRequest({frame.constData(), static_cast<std::size_t>(frame.size())});
    if (!request || client->bytesAvailable() > 0) {
        Respond(client, {false, "The messenger service could not read the request."});
        return;
    }
    try {
        Answer(client, *request);
    } catch (const ipmsg::Error& error) {
        Respond(client, {false, error.what()});
    }
}

void Control::Answer(QLocalSocket* client, const Request& request) {
    switch (request.command) {
        case Request::Command::kView:
            Respond(client, {true, service_.View()});
            break;
        case Request::Command::kSend: {
            // No one saw a `net` without a terminal report a failure: the user sees a box.
            auto verdict = [this, client = QPointer<QLocalSocket>(client),
                            attended = request.attended](const Reply& reply) {
                if (!reply.ok && !attended) service_.ShowFailedSend(reply.text);
                if (client) Respond(client, reply);
            };
            try {
                service_.Send(request.name, request.text, verdict);
            } catch (const ipmsg::Error& error) {
                verdict({false, error.what()});
            }
            break;
        }
        case Request::Command::kStop:
            Respond(client, {true, ""});
            client->flush();
            stop_();
            break;
    }
}

}  // namespace zv::messenger
