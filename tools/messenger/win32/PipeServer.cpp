#include "tools/messenger/win32/PipeServer.h"

#include <sddl.h>

#include <algorithm>

#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/ServicePipe.h"
#include "tools/ipmsg/Win32Text.h"

namespace zv::messenger {

namespace {

using ipmsg::Reply;
using Steady = std::chrono::steady_clock;

// `net` writes its whole request at once, and reads its reply at once; one that has not
// done either after this never will, and must not hold its connection for the session.
constexpr auto kWhole = std::chrono::seconds(5);
// An instance that could not be made is tried again after this.
constexpr auto kListenAgain = std::chrono::seconds(1);
// A reply up to this size is taken whole while `net` reads it.
constexpr DWORD kOutBuffer = 64 * 1024;

bool Signalled(const Handle& handle) {
    return WaitForSingleObject(handle.get(), 0) == WAIT_OBJECT_0;
}

// Starts `start` (ReadFile, WriteFile or ConnectNamedPipe) on `instance`: false when it
// failed at once, with the reason in GetLastError. Done at once or later, it signals.
bool Begin(auto& instance, auto start) {
    instance.io = {};
    instance.io.hEvent = instance.done.get();
    if (!start(&instance.io) && GetLastError() != ERROR_IO_PENDING) return false;
    instance.busy = true;
    return true;
}

}  // namespace

PipeServer::PipeServer(const std::wstring& name, const std::wstring& sid, Handler handle)
    : name_(name),
      sid_(sid),
      handle_(std::move(handle)),
      timer_(CreateWaitableTimerW(nullptr, FALSE, nullptr)) {
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            ipmsg::ServicePipeSecurity(sid).c_str(), SDDL_REVISION_1, &security_, nullptr) ||
        !timer_) {
        throw ipmsg::Error("Cannot listen on " + ipmsg::Utf8(name) + ": " +
                           ipmsg::Reason(GetLastError()));
    }
    if (const DWORD error = Listen()) {
        LocalFree(security_);
        // The first instance is refused when the name is taken, whoever took it.
        throw ipmsg::Error("Cannot listen on " + ipmsg::Utf8(name) + ": " +
                           (error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY
                                ? std::string("another program holds it.")
                                : ipmsg::Reason(error)));
    }
}

PipeServer::~PipeServer() {
    while (!open_.empty()) Close(open_.begin()->first);
    if (listening_ && listening_->instance.busy) {
        Instance& instance = listening_->instance;
        CancelIoEx(instance.pipe.get(), &instance.io);
        DWORD unused = 0;
        GetOverlappedResult(instance.pipe.get(), &instance.io, &unused, TRUE);
    }
    listening_.reset();
    LocalFree(security_);
}

std::vector<HANDLE> PipeServer::Waitables() const {
    std::vector<HANDLE> handles{timer_.get()};
    if (listening_) handles.push_back(listening_->instance.done.get());
    for (const auto& [id, connection] : open_)
        if (connection->instance.busy) handles.push_back(connection->instance.done.get());
    return handles;
}

void PipeServer::Serve() {
    if (listening_ && Signalled(listening_->instance.done)) OnConnected();
    std::vector<std::uint64_t> ready;
    for (const auto& [id, connection] : open_)
        if (connection->instance.busy && Signalled(connection->instance.done)) ready.push_back(id);
    for (const std::uint64_t id : ready) Pump(id);
    OnDeadlines();
    SetTimer();
}

// A new instance waiting for a client; the service's first is the first of its name on
// the computer, so that a program that took the name before cannot serve `net`. Returns 0,
// or the reason none could be made, which is tried again later.
DWORD PipeServer::Listen() {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security_, FALSE};
    auto waiting = std::make_unique<Connection>();
    Instance& instance = waiting->instance;
    instance.done.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (instance.done) {
        instance.pipe = Own(CreateNamedPipeW(
            name_.c_str(),
            PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED |
                (listened_ ? 0 : FILE_FLAG_FIRST_PIPE_INSTANCE),
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
            PIPE_UNLIMITED_INSTANCES, kOutBuffer, static_cast<DWORD>(ipmsg::kMaxRequest), 0,
            &attributes));
    }
    if (!instance.done || !instance.pipe) {
        const DWORD error = GetLastError();
        listenAgain_ = Steady::now() + kListenAgain;
        return error;
    }
    listened_ = true;
    listenAgain_.reset();
    const HANDLE pipe = instance.pipe.get();
    if (!Begin(instance, [pipe](OVERLAPPED* io) { return ConnectNamedPipe(pipe, io); })) {
        // A client that came before the wait is connected already; one that has come and
        // gone since leaves the instance for another.
        if (GetLastError() != ERROR_PIPE_CONNECTED) {
            listenAgain_ = Steady::now();
            return 0;
        }
        instance.busy = instance.connected = true;
        SetEvent(instance.done.get());
    }
    listening_ = std::move(waiting);
    return 0;
}

void PipeServer::OnConnected() {
    std::unique_ptr<Connection> connection = std::move(listening_);
    Instance& instance = connection->instance;
    instance.busy = false;
    ResetEvent(instance.done.get());
    DWORD unused = 0;
    const bool connected = instance.connected ||
                           GetOverlappedResult(instance.pipe.get(), &instance.io, &unused, FALSE);
    Listen();
    if (connected) Accept(std::move(connection));  // else the client has gone already
}

void PipeServer::Accept(std::unique_ptr<Connection> connection) {
    if (open_.size() >= kMostConnections && !CloseOldestIdle()) return;
    const std::uint64_t id = ++lastId_;
    connection->deadline = Steady::now() + kWhole;
    open_.emplace(id, std::move(connection));
    // The request mostly came with the connection: read it now, not a pass of the event
    // loop later, which a flood of datagrams may make long.
    Read(id);
}

// Takes the operations that are done, and starts the next, as long as they are done at
// once.
void PipeServer::Pump(std::uint64_t id) {
    for (;;) {
        const auto found = open_.find(id);
        if (found == open_.end()) return;
        Instance& instance = found->second->instance;
        if (!instance.busy || !Signalled(instance.done)) return;
        instance.busy = false;
        ResetEvent(instance.done.get());
        DWORD size = 0;
        const bool done = GetOverlappedResult(instance.pipe.get(), &instance.io, &size, FALSE);
        if (!done) {
            Close(id);
        } else if (found->second->reply.empty() && !found->second->asked) {
            OnRead(id, size);
        } else {
            found->second->reply.erase(0, size);
            Write(id);
        }
    }
}

void PipeServer::Read(std::uint64_t id) {
    Connection& c = *open_.at(id);
    const HANDLE pipe = c.instance.pipe.get();
    char* buffer = c.buffer.data();
    const auto size = static_cast<DWORD>(c.buffer.size());
    if (!Begin(c.instance,
               [&](OVERLAPPED* io) { return ReadFile(pipe, buffer, size, nullptr, io); })) {
        Close(id);
        return;
    }
    Pump(id);
}

// A request may arrive in pieces; it is answered once it is whole, and nothing more is read.
void PipeServer::OnRead(std::uint64_t id, DWORD size) {
    Connection& c = *open_.at(id);
    if (size == 0) {
        Close(id);
        return;
    }
    c.received.append(c.buffer.data(), size);
    if (c.received.size() <= ipmsg::kMaxRequest) {
        const auto whole = ipmsg::FrameSize(c.received, ipmsg::kMaxRequest);
        if (c.received.size() < ipmsg::kFrameHeader || (whole && c.received.size() < *whole)) {
            Read(id);
            return;
        }
    }
    c.asked = true;
    // Reading the request is what lets the client's token be asked for.
    if (!FromUser(c)) {
        Close(id);
        return;
    }
    const auto whole = ipmsg::FrameSize(c.received, ipmsg::kMaxRequest);
    const auto request =
        whole && c.received.size() == *whole ? ipmsg::DecodeRequest(c.received) : std::nullopt;
    if (!request) {
        Answer(id, {false, "The messenger service could not read the request."});
        return;
    }
    c.deadline.reset();
    handle_(*request, [this, id](const Reply& reply) {
        if (open_.contains(id)) Answer(id, reply);
    });
}

// Written at once rather than on a later pass of the event loop, which may be busy with
// datagrams meanwhile; what does not fit now is written as the client reads.
void PipeServer::Answer(std::uint64_t id, const Reply& reply) {
    Connection& c = *open_.at(id);
    c.asked = true;
    c.reply = ipmsg::EncodeReply(reply);
    c.deadline = Steady::now() + kWhole;
    if (c.instance.busy) {
        CancelIoEx(c.instance.pipe.get(), &c.instance.io);
        DWORD unused = 0;
        GetOverlappedResult(c.instance.pipe.get(), &c.instance.io, &unused, TRUE);
        c.instance.busy = false;
    }
    Write(id);
}

void PipeServer::Write(std::uint64_t id) {
    Connection& c = *open_.at(id);
    if (c.reply.empty()) {
        Close(id);
        return;
    }
    const HANDLE pipe = c.instance.pipe.get();
    const std::string& reply = c.reply;
    if (!Begin(c.instance, [&](OVERLAPPED* io) {
            return WriteFile(pipe, reply.data(), static_cast<DWORD>(reply.size()), nullptr, io);
        })) {
        Close(id);
        return;
    }
    Pump(id);
}

// The pipe is closed, not disconnected, so that the client still reads a reply written
// whole.
void PipeServer::Close(std::uint64_t id) {
    const auto found = open_.find(id);
    if (found == open_.end()) return;
    Instance& instance = found->second->instance;
    if (instance.busy) {
        CancelIoEx(instance.pipe.get(), &instance.io);
        DWORD unused = 0;
        GetOverlappedResult(instance.pipe.get(), &instance.io, &unused, TRUE);
    }
    open_.erase(found);
}

bool PipeServer::CloseOldestIdle() {
    for (const auto& [id, connection] : open_) {
        if (!connection->asked) {
            Close(id);
            return true;
        }
    }
    return false;
}

bool PipeServer::FromUser(const Connection& connection) const {
    if (!ImpersonateNamedPipeClient(connection.instance.pipe.get())) return false;
    HANDLE token = nullptr;
    const bool opened = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
    RevertToSelf();
    if (!opened) return false;
    const bool same = ipmsg::TokenOfUser(token, sid_);
    CloseHandle(token);
    return same;
}

void PipeServer::OnDeadlines() {
    const auto now = Steady::now();
    if (!listening_ && listenAgain_ && *listenAgain_ <= now) Listen();
    std::vector<std::uint64_t> late;
    for (const auto& [id, connection] : open_)
        if (connection->deadline && *connection->deadline <= now) late.push_back(id);
    for (const std::uint64_t id : late) {
        if (!open_.contains(id)) continue;
        if (open_.at(id)->asked)
            Close(id);
        else
            Answer(id, {false, "The messenger service got no whole request in time."});
    }
}

void PipeServer::SetTimer() {
    TimePoint next = TimePoint::max();
    if (!listening_ && listenAgain_) next = *listenAgain_;
    for (const auto& [id, connection] : open_)
        if (connection->deadline) next = std::min(next, *connection->deadline);
    if (next == TimePoint::max()) {
        CancelWaitableTimer(timer_.get());
        return;
    }
    const auto left = std::chrono::ceil<std::chrono::microseconds>(next - Steady::now());
    LARGE_INTEGER due{};
    due.QuadPart = -std::max<std::int64_t>(left.count() * 10, 1);  // 100 ns, relative
    SetWaitableTimer(timer_.get(), &due, 0, nullptr, nullptr, FALSE);
}

}  // namespace zv::messenger
