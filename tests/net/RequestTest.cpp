/*
 * Checks the framing of requests and replies: four bytes of magic and version, a four-byte
 * big-endian body length, then fields that each carry their own four-byte length. A request's
 * first field names its command, followed by exactly the fields that command takes; a reply starts
 * with "ok" or "error", then its text and an optional second text. Decoding refuses any frame that
 * breaks these rules, and FrameSize tells the frame's full size from its header alone.
 */
#include "tools/ipmsg/Request.h"

#include <gtest/gtest.h>

#include <string>

namespace zv::ipmsg {
namespace {

using namespace std::string_literals;
using Command = Request::Command;

// A frame of this version around `body`, with `size` as the announced length.
std::string Framed(const std::string& body, std::size_t size) {
    std::string frame = "ZVM\x01"s;
    // Writes size with its most significant byte first: a size of 8 gives the bytes 0, 0, 0, 8.
    for (int shift = 24; shift >= 0; shift -= 8) frame += static_cast<char>((size >> shift) & 0xff);
    return frame + body;
}

std::string Framed(const std::string& body) {
    return Framed(body, body.size());
}

// A field: its length as four bytes, then itself.
std::string Field(const std::string& text) {
    // Framing the text and dropping the four magic and version bytes leaves its length followed by
    // the text, which is the layout of a field.
    return Framed(text).substr(kFrameHeader - 4);
}

TEST(Request, WireFormatIsFixed) {
    // The body is 8 bytes, the field's four length bytes and "view"; a send's attended flag
    // becomes the field "1" or "0".
    EXPECT_EQ(EncodeRequest({Command::kView, {}, {}, false}), "ZVM\x01\0\0\0\x08\0\0\0\x04view"s);
    EXPECT_EQ(EncodeRequest({Command::kSend, "pc1", "hi", true}),
              Framed(Field("send") + Field("pc1") + Field("hi") + Field("1")));
    EXPECT_EQ(EncodeReply({false, "no"}), Framed(Field("error") + Field("no")));
    EXPECT_EQ(EncodeReply({true, "", "why"}), Framed(Field("ok") + Field("") + Field("why")));
    EXPECT_EQ(EncodeRequest({Command::kReload, {}, {}, false}), Framed(Field("reload")));
    EXPECT_EQ(EncodeRequest({Command::kKeys, {}, {}, false}), Framed(Field("keys")));
    EXPECT_EQ(EncodeRequest({Command::kTrust, "u@pc", {}, false}),
              Framed(Field("trust") + Field("u@pc")));
    EXPECT_EQ(EncodeRequest({Command::kForget, "u@pc", {}, false}),
              Framed(Field("forget") + Field("u@pc")));
}

TEST(Request, RequestsComeBackAsSent) {
    const Request kRequests[] = {
        {Command::kView, {}, {}, false},
        {Command::kStop, {}, {}, false},
        {Command::kReload, {}, {}, false},
        {Command::kSend, "peerhost", "Привет\nмир", false},
        {Command::kSend, "*", "всем", true},
        {Command::kSend, "10.0.0.1", std::string(8192, 'x'), true},
        {Command::kSend, "a", "NUL\0inside"s, false},
        {Command::kKeys, {}, {}, false},
        {Command::kTrust, "Иванова@бух-пк", {}, false},
        {Command::kForget, "a@b@c", {}, false},
    };
    for (const auto& request : kRequests) {
        SCOPED_TRACE(request.name);
        std::string frame = EncodeRequest(request);
        // The size read back from the header covers the header as well as the body.
        EXPECT_EQ(FrameSize(frame, kMaxRequest), frame.size());
        EXPECT_EQ(DecodeRequest(frame), request);
    }
}

TEST(Request, RepliesComeBackAsSent) {
    const Reply kReplies[] = {
        {true, ""},
        {true, "There are no entries in the list.\n"},
        {false, "The name x could not be found"},
        {true, "There are no entries in the list.\n", "No host answered: ..."},
        {false, "line 3: ...", "and more"},
        {true, std::string(kMaxReply - 32, 'l')},
    };
    for (const auto& reply : kReplies) {
        std::string frame = EncodeReply(reply);
        EXPECT_EQ(FrameSize(frame, kMaxReply), frame.size());
        EXPECT_EQ(DecodeReply(frame), reply);
    }
}

TEST(Request, MalformedRequestsAreRefused) {
    const std::string view = Field("view");
    const std::string send = Field("send") + Field("pc") + Field("text");
    // Each frame breaks one rule: an announced length above or below the bytes present, a field
    // running past the frame, a wrong field count for its command, a command in another case, an
    // attended flag other than "0" or "1", an empty name, text or identity, or a reply where a
    // request belongs.
    const struct {
        const char* what;
        std::string frame;
    } kCases[] = {
        {"nothing", ""},
        {"half a header", "ZVM\x01\0\0"s},
        {"another protocol", "GET / HTTP/1.0\r\n\r\n"},
        {"another version", "ZVM\x02\0\0\0\x08"s + view},
        {"length beyond the frame", Framed(view, view.size() + 1)},
        {"bytes beyond the length", Framed(view, view.size() - 1)},
        {"length beyond the limit", Framed(view, 0xffffffff)},
        {"too long",
         Framed(Field("send") + Field("pc") + Field(std::string(kMaxRequest, 'x')) + Field("0"))},
        {"no fields", Framed("")},
        {"a field size cut short", Framed("\0\0"s)},
        {"a field beyond the frame", Framed("\0\0\0\x09view"s)},
        {"an unknown command", Framed(Field("format"))},
        {"a command in other case", Framed(Field("VIEW"))},
        {"view with a field more", Framed(view + Field("x"))},
        {"send without attended", Framed(send)},
        {"send with a field more", Framed(send + Field("1") + Field("x"))},
        {"attended neither 0 nor 1", Framed(send + Field("yes"))},
        {"an empty name", Framed(Field("send") + Field("") + Field("text") + Field("0"))},
        {"an empty text", Framed(Field("send") + Field("pc") + Field("") + Field("0"))},
        {"keys with a field more", Framed(Field("keys") + Field("u@pc"))},
        {"trust without the identity", Framed(Field("trust"))},
        {"trust with an empty identity", Framed(Field("trust") + Field(""))},
        {"forget with a field more", Framed(Field("forget") + Field("u@pc") + Field("x"))},
        {"a reply", EncodeReply({true, "x"})},
    };
    for (const auto& c : kCases) EXPECT_EQ(DecodeRequest(c.frame), std::nullopt) << c.what;
}

TEST(Request, MalformedRepliesAreRefused) {
    // The text missing, a status other than ok or error, a fourth field, an empty second text, a
    // text of kMaxReply bytes, and a request in place of a reply.
    const std::string kMalformed[] = {
        Framed(Field("ok")),
        Framed(Field("fine") + Field("x")),
        Framed(Field("ok") + Field("x") + Field("y") + Field("z")),
        Framed(Field("ok") + Field("x") + Field("")),
        Framed(Field("ok") + Field(std::string(kMaxReply, 'x'))),
        EncodeRequest({Command::kView, {}, {}, false}),
    };
    for (const auto& frame : kMalformed) EXPECT_EQ(DecodeReply(frame), std::nullopt);
}

TEST(Request, NoPartOfAFrameDecodes) {
    std::string request = EncodeRequest({Command::kSend, "pc", "text", true});
    std::string reply = EncodeReply({true, "listing"});
    // Every proper prefix, down to the empty string, is refused, so a frame read in pieces never
    // decodes early.
    for (std::size_t size = 0; size < request.size(); ++size)
        EXPECT_EQ(DecodeRequest(request.substr(0, size)), std::nullopt) << size;
    for (std::size_t size = 0; size < reply.size(); ++size)
        EXPECT_EQ(DecodeReply(reply.substr(0, size)), std::nullopt) << size;
}

TEST(Request, FrameSizeIsKnownFromTheHeader) {
    std::string frame = EncodeRequest({Command::kView, {}, {}, false});
    // One byte short of the header gives no size, while the header alone already gives the whole
    // frame's size; a limit one below that size or a wrong magic gives none.
    EXPECT_EQ(FrameSize(frame.substr(0, kFrameHeader - 1), kMaxRequest), std::nullopt);
    EXPECT_EQ(FrameSize(frame.substr(0, kFrameHeader), kMaxRequest), frame.size());
    EXPECT_EQ(FrameSize(frame, frame.size() - 1), std::nullopt);
    EXPECT_EQ(FrameSize("ZVX\x01\0\0\0\0"s, kMaxRequest), std::nullopt);
}

}  // namespace
}  // namespace zv::ipmsg
