#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The local protocol between `net` and the messenger service, over the service's Unix
// socket: one request per connection, answered by one reply, after which the service
// closes the connection.
//
// Requests and replies are frames: "ZVM", the version byte, the length of the rest as four
// bytes (big-endian), then fields, each its length as four bytes followed by its bytes.
// A request's first field names the command: "view", "stop", "reload" (the settings),
// "keys" (the own key and the pinned ones), "send" followed by three more, the name, the
// text, and "1" or "0" for whether `net` runs attended (one of its standard streams is a
// terminal), or "trust" or "forget" followed by one more, the identity as the user typed it
// (USER@HOST). A reply's fields are "ok" or
// "error", then a text, then, when there is one, a note.
//
// When started by `net start messenger`, the service writes to the pipe it was given either
// kReady, once it holds the port and answers on its socket, or the reason it could not
// start.
namespace zv::ipmsg {

inline constexpr std::uint8_t kRequestVersion = 1;
inline constexpr std::size_t kFrameHeader = 8;
// A message fits one datagram, so a request needs little more.
inline constexpr std::size_t kMaxRequest = 16 * 1024;
// The listing of the most hosts the service keeps fits.
inline constexpr std::size_t kMaxReply = 2 * 1024 * 1024;
inline constexpr std::string_view kReady = "ready\n";

struct Request {
    enum class Command { kView, kSend, kStop, kReload, kKeys, kTrust, kForget };
    Command command = Command::kView;
    // For kSend the host name or IPv4 address, or "*" for all; for kTrust and kForget the
    // identity, USER@HOST. Never empty for those, and empty for the others.
    std::string name;
    std::string text;
    bool attended = false;

    bool operator==(const Request&) const = default;
};

struct Reply {
    Reply() = default;
    Reply(bool succeeded, std::string said, std::string noted = {})
        : ok(succeeded), text(std::move(said)), note(std::move(noted)) {}

    bool ok = false;
    // When ok, what `net` prints on its standard output; else the reason for its error.
    std::string text;
    // What `net` prints on its standard error besides, such as why no host answered; empty
    // for nothing.
    std::string note;

    bool operator==(const Reply&) const = default;
};

// The frame for a request or a reply; fields a command does not have are left out.
std::string EncodeRequest(const Request& request);
std::string EncodeReply(const Reply& reply);

// The size of the whole frame whose header begins `received`, or nothing when fewer than
// kFrameHeader bytes are there, when they are not a header of this version, or when the
// frame would be longer than `most`.
std::optional<std::size_t> FrameSize(std::string_view received, std::size_t most);

// The request or reply that `frame` holds, exactly and entirely; nothing for anything else:
// another version, a length that disagrees, more than kMaxRequest (kMaxReply) bytes, an
// unknown command, missing or extra fields, an empty name or text.
std::optional<Request> DecodeRequest(std::string_view frame);
std::optional<Reply> DecodeReply(std::string_view frame);

}  // namespace zv::ipmsg
