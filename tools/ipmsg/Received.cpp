#include "tools/ipmsg/Received.h"

#include <algorithm>
#include <utility>

#include "core/Text.h"

namespace zv::ipmsg {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

std::size_t Utf8Length(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// What stands for the character on the screen and in the log.
char32_t Shown(const Utf8Char& d, bool multiline) {
    if (!d.valid) return kReplacement;
    const char32_t c = d.c;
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
        Utf8Char d = DecodeUtf8(text, i);
        i += d.length;
        if (multiline && d.valid && d.c == '\r') {
            if (i < text.size() && text[i] == '\n') continue;
            d.c = '\n';
        }
        const char32_t shown = Shown(d, multiline);
        if (out.size() + Utf8Length(shown) > limit) break;
        AppendUtf8(out, shown);
    }
    return out;
}

// Unicode's format characters (general category Cf), the two separators, which would break
// a line the way LF does, and what text layouts may take for marks of their own rather than
// text: the noncharacters (the last two of each plane, and U+FDD0 to U+FDEF) and the object
// replacement character.
bool LayoutControl(char32_t c) {
    if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF) || c == 0xFFFC) return true;
    static constexpr std::pair<char32_t, char32_t> kRanges[] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
        {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
        {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
        {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
        {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    return std::ranges::any_of(kRanges,
                               [c](auto range) { return c >= range.first && c <= range.second; });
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

std::string PeerName(std::string_view bytes, bool utf8) {
    const std::string line = PeerLine(bytes, utf8);
    std::string name;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < line.size() && characters < kMaxPeerName;) {
        const Utf8Char d = DecodeUtf8(line, i);
        if (!LayoutControl(d.c)) {
            name.append(line, i, d.length);
            ++characters;
        }
        i += d.length;
    }
    return name;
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
