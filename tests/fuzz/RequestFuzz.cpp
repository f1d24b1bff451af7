// Requests on the messenger service's local socket and the replies `net` reads back: any
// bytes decode to a well-formed request or reply or to nothing, whatever decodes is the
// very encoding of what it decoded to, the size a header announces is the only size that
// decodes, and every request and reply whose frame fits comes back as it was sent.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "tests/fuzz/Fuzz.h"
#include "tools/ipmsg/Request.h"

namespace zv::fuzz {
namespace {

using ipmsg::kFrameHeader;
using ipmsg::kMaxReply;
using ipmsg::kMaxRequest;
using ipmsg::Reply;
using ipmsg::Request;
using Command = Request::Command;

constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

bool NamesIdentity(Command command) {
    return command == Command::kTrust || command == Command::kForget;
}

// A send names a host and a text, a trust or a forget an identity; the other commands carry
// nothing.
bool WellFormed(const Request& request) {
    if (request.command == Command::kSend) return !request.name.empty() && !request.text.empty();
    if (NamesIdentity(request.command) && request.name.empty()) return false;
    return (NamesIdentity(request.command) || request.name.empty()) && request.text.empty() &&
           !request.attended;
}

// The service peeks at the header alone to learn how much to wait for, then decodes that
// many bytes and refuses the request when more follow.
void CheckFrame(std::string_view bytes) {
    const auto size = ipmsg::FrameSize(bytes, kMaxRequest);
    if (bytes.size() >= kFrameHeader) {
        Require(ipmsg::FrameSize(bytes.substr(0, kFrameHeader), kMaxRequest) == size,
                "the header alone gives the frame's size");
    }
    if (size) Require(*size >= kFrameHeader && *size <= kMaxRequest, "the size is within limits");

    const auto request = ipmsg::DecodeRequest(bytes);
    if (request) {
        Require(size == bytes.size(), "a request decodes only at the size its header gives");
        Require(WellFormed(*request), "a decoded request is well-formed");
        Require(EncodeRequest(*request) == bytes, "a request decodes only from its own encoding");
    }
    const auto reply = ipmsg::DecodeReply(bytes);
    if (reply) {
        Require(ipmsg::FrameSize(bytes, kMaxReply) == bytes.size(),
                "a reply decodes only at the size its header gives");
        Require(EncodeReply(*reply) == bytes, "a reply decodes only from its own encoding");
        Require(!request, "no frame is both a request and a reply");
    }
    // What the service decodes of a frame that more bytes follow.
    if (size && *size < bytes.size()) CheckFrame(bytes.substr(0, *size));
}

// Requests at the size limit matter most, but inputs that long would slow every run. So
// the top 64 values of a byte ask for a frame of a length around the limit, padding the
// text to it; any other, and the 0 of an input that ran out, leaves it as it is. Replies
// near their limit are left to the unit tests: one costs some 20 ms here.
constexpr std::size_t kStretchedLengths = 64;

std::size_t StretchedLength(std::uint8_t stretch) {
    const std::size_t from = 256 - kStretchedLengths;
    return stretch < from ? 0 : kMaxRequest - kStretchedLengths / 2 + (stretch - from);
}

void Pad(std::string& text, std::size_t size, std::size_t length) {
    if (length > size) text.append(length - size, text.empty() ? 'x' : text.back());
}

// Fields a command does not have are left out, so they come back empty.
void CheckRequest(const Request& request) {
    const std::string frame = EncodeRequest(request);
    Require(ipmsg::FrameSize(frame, kNoLimit) == frame.size(), "a header announces its frame");
    Request sent{request.command, {}, {}, false};
    if (request.command == Command::kSend) sent = request;
    if (NamesIdentity(request.command)) sent.name = request.name;
    const auto decoded = ipmsg::DecodeRequest(frame);
    if (frame.size() <= kMaxRequest && WellFormed(sent))
        Require(decoded == sent, "a request that fits comes back as sent");
    else
        Require(!decoded, "a request too long, or without the name or text it needs, is refused");
    Require(!ipmsg::DecodeReply(frame), "a request is never read as a reply");
}

void CheckReply(const Reply& reply) {
    const std::string frame = EncodeReply(reply);
    Require(ipmsg::FrameSize(frame, kNoLimit) == frame.size(), "a header announces its frame");
    const auto decoded = ipmsg::DecodeReply(frame);
    if (frame.size() <= kMaxReply)
        Require(decoded == reply, "a reply that fits comes back as sent");
    else
        Require(!decoded, "a reply too long is refused");
    Require(!ipmsg::DecodeRequest(frame), "a reply is never read as a request");
}

void CheckInput(std::string_view bytes, FuzzedDataProvider& in) {
    CheckFrame(bytes);

    Request request;
    request.command =
        static_cast<Command>(in.ConsumeIntegralInRange(0, static_cast<int>(Command::kForget)));
    request.attended = in.ConsumeBool();
    const auto stretch = in.ConsumeIntegral<std::uint8_t>();
    request.name = in.ConsumeRandomLengthString();
    request.text = in.ConsumeRandomLengthString();
    Pad(request.text, EncodeRequest(request).size(), StretchedLength(stretch));
    CheckRequest(request);

    Reply reply;
    reply.ok = in.ConsumeBool();
    reply.text = in.ConsumeRemainingBytesAsString();
    CheckReply(reply);
}

}  // namespace
}  // namespace zv::fuzz

// The whole input is one frame as the service or `net` receives it. Read again, it is a
// request (command, attended and stretch from its end, name and text from its start) and
// then a reply (ok from the end, the text the rest).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    zv::fuzz::CheckInput({reinterpret_cast<const char*>(data), size}, in);
    return 0;
}
