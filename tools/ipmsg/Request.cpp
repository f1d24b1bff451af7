/*
 * Builds and parses the frames of the local request and reply protocol. Frame writes each field
 * behind its four-byte big-endian length and puts the magic, version byte and body length in
 * front. Fields undoes this once FrameSize has checked the header, and the Decode functions then
 * match the field list against each command's exact shape.
 */
#include "tools/ipmsg/Request.h"

#include <initializer_list>
#include <vector>

namespace zv::ipmsg {

namespace {

constexpr std::string_view kMagic = "ZVM";
// The longest field list any frame has, that of send: the command, name, text and attended flag.
constexpr std::size_t kMostFields = 4;

// Writes `size` as four bytes, most significant first: 300 gives 00 00 01 2C.
void PutSize(std::string& out, std::size_t size) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((size >> shift) & 0xff);
}

// Reads the first four bytes of `in` back into a size; callers make sure four are there.
std::size_t GetSize(std::string_view in) {
    std::size_t size = 0;
    for (std::size_t i = 0; i < 4; ++i) size = size << 8 | static_cast<unsigned char>(in[i]);
    return size;
}

// The body is built first because the header carries its length: Frame({"view"}) gives the magic,
// byte 1, 00 00 00 08, then 00 00 00 04 and "view", 16 bytes in all.
std::string Frame(std::initializer_list<std::string_view> fields) {
    std::string body;
    for (auto field : fields) {
        PutSize(body, field.size());
        body += field;
    }
    std::string frame(kMagic);
    frame += static_cast<char>(kRequestVersion);
    PutSize(frame, body.size());
    return frame + body;
}

// The fields of a frame that is exactly `frame`, at most `most` bytes long.
std::optional<std::vector<std::string_view>> Fields(std::string_view frame, std::size_t most) {
    // The declared length must match the view exactly, so a frame with trailing bytes or one cut
    // short is refused.
    if (FrameSize(frame, most) != frame.size()) return std::nullopt;
    frame.remove_prefix(kFrameHeader);
    std::vector<std::string_view> fields;
    while (!frame.empty()) {
        // A fifth field, or a tail too short to hold a length, makes the whole frame malformed
        // rather than being ignored.
        if (fields.size() == kMostFields || frame.size() < 4) return std::nullopt;
        std::size_t size = GetSize(frame);
        frame.remove_prefix(4);
        if (size > frame.size()) return std::nullopt;
        fields.push_back(frame.substr(0, size));
        frame.remove_prefix(size);
    }
    return fields;
}

}  // namespace

std::string EncodeRequest(const Request& request) {
    switch (request.command) {
        case Request::Command::kView:
            return Frame({"view"});
        case Request::Command::kStop:
            return Frame({"stop"});
        case Request::Command::kReload:
            return Frame({"reload"});
        case Request::Command::kKeys:
            return Frame({"keys"});
        case Request::Command::kTrust:
            return Frame({"trust", request.name});
        case Request::Command::kForget:
            return Frame({"forget", request.name});
        case Request::Command::kSend:
            break;
    }
    // kSend leaves the switch to reach this line, as does any value outside the listed commands.
    return Frame({"send", request.name, request.text, request.attended ? "1" : "0"});
}

std::string EncodeReply(const Reply& reply) {
    // The note field is left out when empty, and DecodeReply refuses a three-field reply with an
    // empty note, so encoding and decoding agree.
    if (reply.note.empty()) return Frame({reply.ok ? "ok" : "error", reply.text});
    return Frame({reply.ok ? "ok" : "error", reply.text, reply.note});
}

std::optional<std::size_t> FrameSize(std::string_view received, std::size_t most) {
    if (received.size() < kFrameHeader || !received.starts_with(kMagic) ||
        static_cast<unsigned char>(received[kMagic.size()]) != kRequestVersion) {
        return std::nullopt;
    }
    // Only the header is needed: the length in bytes four to seven plus kFrameHeader gives the
    // whole frame, so a reader can learn how much to wait for.
    std::size_t size = kFrameHeader + GetSize(received.substr(4));
    if (size > most) return std::nullopt;
    return size;
}

std::optional<Request> DecodeRequest(std::string_view frame) {
    auto fields = Fields(frame, kMaxRequest);
    if (!fields || fields->empty()) return std::nullopt;
    const auto& f = *fields;
    if (f.size() == 1 && f[0] == "view") return Request{Request::Command::kView, {}, {}, false};
    if (f.size() == 1 && f[0] == "stop") return Request{Request::Command::kStop, {}, {}, false};
    if (f.size() == 1 && f[0] == "reload") return Request{Request::Command::kReload, {}, {}, false};
    if (f.size() == 1 && f[0] == "keys") return Request{Request::Command::kKeys, {}, {}, false};
    if (f.size() == 2 && f[0] == "trust" && !f[1].empty())
        return Request{Request::Command::kTrust, std::string(f[1]), {}, false};
    if (f.size() == 2 && f[0] == "forget" && !f[1].empty())
        return Request{Request::Command::kForget, std::string(f[1]), {}, false};
    if (f.size() == 4 && f[0] == "send" && !f[1].empty() && !f[2].empty() &&
        (f[3] == "0" || f[3] == "1")) {
        return Request{Request::Command::kSend, std::string(f[1]), std::string(f[2]), f[3] == "1"};
    }
    return std::nullopt;
}

std::optional<Reply> DecodeReply(std::string_view frame) {
    auto fields = Fields(frame, kMaxReply);
    if (!fields || fields->size() < 2 || fields->size() > 3 ||
        ((*fields)[0] != "ok" && (*fields)[0] != "error") ||
        (fields->size() == 3 && (*fields)[2].empty())) {
        return std::nullopt;
    }
    const auto& f = *fields;
    return Reply{f[0] == "ok", std::string(f[1]),
                 f.size() == 3 ? std::string(f[2]) : std::string()};
}

}  // namespace zv::ipmsg
