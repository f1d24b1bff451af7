#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/ipmsg/Request.h"
#include "tools/messenger/win32/Handle.h"

namespace zv::messenger {

// The service's named pipe, where `net` asks for the listing, a send, or the end. Only the
// user the service runs as may open it, from this computer alone; a client whose token is
// not that user's is disconnected without a word. One request per connection, answered
// with one reply.
//
// It lives as long as the service, whatever happens to a connection. At most
// kMostConnections are open; past that the oldest one still sending its request is closed.
// The caller's event loop waits for Waitables() and calls Serve() when one is signalled.
class PipeServer {
public:
    static constexpr std::size_t kMostConnections = 32;

    // Gives the reply to a request; a reply to a connection that has gone goes nowhere.
    using Respond = std::function<void(const ipmsg::Reply& reply)>;
    using Handler = std::function<void(const ipmsg::Request& request, Respond respond)>;

    // Listens on the pipe `name` for the user `sid`, and hands each whole request to
    // `handle`. Throws ipmsg::Error when it cannot, as when another program holds the name.
    PipeServer(const std::wstring& name, const std::wstring& sid, Handler handle);
    ~PipeServer();
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    // What to wait for: a client connecting, a read or a write done, a deadline passed.
    std::vector<HANDLE> Waitables() const;

    // Goes on with whatever is ready.
    void Serve();

private:
    using TimePoint = std::chrono::steady_clock::time_point;

    // One instance of the pipe with its overlapped operation: waiting for a client, or
    // connected to one. It stays where it is while an operation is in progress.
    struct Instance {
        Handle pipe;
        Handle done;  // signalled when the operation in progress is done
        OVERLAPPED io{};
        bool busy = false;       // an operation is in progress
        bool connected = false;  // a client connected before it was waited for
    };
    struct Connection {
        Instance instance;
        std::array<char, 4096> buffer{};
        std::string received;
        std::string reply;   // what is left to write of it
        bool asked = false;  // the request is whole
        std::optional<TimePoint> deadline;
    };

    DWORD Listen();
    void OnConnected();
    void Accept(std::unique_ptr<Connection> connection);
    void Pump(std::uint64_t id);
    void Read(std::uint64_t id);
    void OnRead(std::uint64_t id, DWORD size);
    void Answer(std::uint64_t id, const ipmsg::Reply& reply);
    void Write(std::uint64_t id);
    void Close(std::uint64_t id);
    bool CloseOldestIdle();
    bool FromUser(const Connection& connection) const;
    void OnDeadlines();
    void SetTimer();

    std::wstring name_;
    std::wstring sid_;
    Handler handle_;
    PSECURITY_DESCRIPTOR security_ = nullptr;
    Handle timer_;
    bool listened_ = false;                                      // the first instance was made
    std::unique_ptr<Connection> listening_;                      // its instance waits for a client
    std::optional<TimePoint> listenAgain_;                       // when no instance could be made
    std::map<std::uint64_t, std::unique_ptr<Connection>> open_;  // oldest first
    std::uint64_t lastId_ = 0;
};

}  // namespace zv::messenger
