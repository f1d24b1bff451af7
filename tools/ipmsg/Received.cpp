#include "tools/ipmsg/Received.h"

#include <algorithm>

#include "core/Text.h"

namespace zv::ipmsg {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Marks a byte sequence that is not UTF-8; shown as kReplacement.
constexpr char32_t kInvalid = 0x110000;

struct Decoded {
    char32_t c;
    std::size_t length;
};

unsigned char Byte(char c) {
    return static_cast<unsigned char>(c);
}

// The character at text[i]. An invalid sequence gives kInvalid and the length of its
// longest valid-looking start, so one placeholder stands for each broken character.
Decoded DecodeUtf8(std::string_view text, std::size_t i) {
    const unsigned char lead = Byte(text[i]);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t c = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        // The second byte's range keeps out overlong forms and surrogates.
        length = 3, c = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {kInvalid, 1};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k == text.size()) return {kInvalid, k};
        const unsigned char next = Byte(text[i + k]);
        if (next < low || next > high) return {kInvalid, k};
        c = (c << 6) | (next & 0x3Fu);
        low = 0x80;
        high = 0xBF;
    }
    return {c, length};
}

bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = DecodeUtf8(text, i);
        if (d.c == kInvalid) return false;
        i += d.length;
    }
    return true;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::size_t Utf8Length(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// What stands for `c` on the screen and in the log.
char32_t Shown(char32_t c, bool multiline) {
    if (c == kInvalid) return kReplacement;
    if (multiline && (c == '\n' || c == '\t')) return c;
    if (c < 0x20) return 0x2400 + c;
    if (c == 0x7F) return 0x2421;
    if (c >= 0x80 && c <= 0x9F) return kReplacement;
    return c;
}

// `text` (UTF-8, maybe broken) made plain, at most `limit` bytes.
std::string Plain(std::string_view text, bool multiline, std::size_t limit) {
    std::string out;
    out.reserve(std::min(text.size(), limit));
    for (std::size_t i = 0; i < text.size();) {
        Decoded d = DecodeUtf8(text, i);
        i += d.length;
        if (multiline && d.c == '\r') {
            if (i < text.size() && text[i] == '\n') continue;
            d.c = '\n';
        }
        const char32_t shown = Shown(d.c, multiline);
        if (out.size() + Utf8Length(shown) > limit) break;
        AppendUtf8(out, shown);
    }
    return out;
}

std::string FromPeer(std::string_view bytes, bool utf8, bool multiline, std::size_t limit) {
    if (utf8 || IsUtf8(bytes)) return Plain(bytes, multiline, limit);
    // Each 1251 byte becomes at least one byte of UTF-8, so a longer input cannot fit.
    return Plain(Cp1251ToUtf8(bytes.substr(0, limit)), multiline, limit);
}

}  // namespace

std::string PeerText(std::string_view bytes, bool utf8) {
    return FromPeer(bytes, utf8, true, kMaxReceivedText);
}

std::string PeerLine(std::string_view bytes, bool utf8) {
    return FromPeer(bytes, utf8, false, kMaxReceivedText);
}

std::string ReceivedText(const Packet& packet) {
    const std::string_view bytes = FirstString(packet.extra);
    const bool utf8 = packet.Has(kUtf8Opt);
    if (!packet.Has(kFileAttachOpt)) return FromPeer(bytes, utf8, true, kMaxReceivedText);
    std::string text = FromPeer(bytes, utf8, true, kMaxReceivedText - kAttachmentNote.size() - 1);
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += kAttachmentNote;
    return text;
}

}  // namespace zv::ipmsg
