// A message as any peer may send it: whatever its bytes and options, the text for the box
// and the log is well-formed UTF-8 within its bound, with no control character but line
// feeds and tabs (none at all in a one-line field), and plain text comes through as it was.
// A name is its line with characters left out, none of them one that breaks or reorders a
// line, and at most kMaxPeerName characters long.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/Fuzz.h"
#include "tools/ipmsg/Ipmsg.h"
#include "tools/ipmsg/Received.h"

namespace zv::fuzz {
namespace {

using ipmsg::kMaxReceivedText;

// The characters of well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF), or nothing.
std::optional<std::u32string> Characters(std::string_view text) {
    std::u32string characters;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80   ? 1
                                   : lead < 0xC0 ? 0
                                   : lead < 0xE0 ? 2
                                   : lead < 0xF0 ? 3
                                   : lead < 0xF8 ? 4
                                                 : 0;
        if (length == 0 || i + length > text.size()) return std::nullopt;
        char32_t c = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (next & 0x3Fu);
        }
        constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
        characters += c;
        i += length;
    }
    return characters;
}

bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Separators, bidirectional controls, noncharacters (Qt starts a paragraph at U+FDD0 and
// U+FDD1) and the object replacement character.
bool BreaksOrReorders(char32_t c) {
    return c == 0x2028 || c == 0x2029 || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
           (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE || c == 0xFFFC;
}

// Whether `part` is what remains of `whole` with characters left out.
bool IsPartOf(std::u32string_view part, std::u32string_view whole) {
    std::size_t at = 0;
    for (const char32_t c : part) {
        while (at < whole.size() && whole[at] != c) ++at;
        if (at++ >= whole.size()) return false;
    }
    return true;
}

// Checks `text` made from `bytes` and returns its characters.
std::u32string CheckPlain(std::string_view text, bool multiline) {
    Require(text.size() <= kMaxReceivedText, "the text is bounded");
    const auto characters = Characters(text);
    Require(characters.has_value(), "the text is well-formed UTF-8");
    for (const char32_t c : *characters) {
        const bool allowed = multiline && (c == U'\n' || c == U'\t');
        Require(!IsControl(c) || allowed, "no control character but line feeds and tabs");
    }
    return *characters;
}

// Text that is already plain: well-formed UTF-8 without control characters other than
// line feeds and tabs, and within the bound.
bool IsPlain(std::string_view bytes, bool multiline) {
    const auto characters = Characters(bytes);
    if (!characters || bytes.size() > kMaxReceivedText) return false;
    for (const char32_t c : *characters)
        if (IsControl(c) && !(multiline && (c == U'\n' || c == U'\t'))) return false;
    return true;
}

void Check(std::uint8_t options, std::string_view bytes) {
    const bool utf8 = (options & 1) != 0;
    ipmsg::Packet packet;
    packet.commandNo = ipmsg::kSendMsg | (utf8 ? ipmsg::kUtf8Opt : 0) |
                       ((options & 2) != 0 ? ipmsg::kFileAttachOpt : 0);
    packet.extra = std::string(bytes);

    const std::string received = ReceivedText(packet);
    CheckPlain(received, true);
    const std::string_view message = ipmsg::FirstString(bytes);
    if (packet.Has(ipmsg::kFileAttachOpt))
        Require(std::string_view(received).ends_with(ipmsg::kAttachmentNote),
                "files sent along are noted at the end");
    else if (IsPlain(message, true))
        Require(received == message, "plain text comes through as it was");

    const std::string text = ipmsg::PeerText(bytes, utf8);
    CheckPlain(text, true);
    if (IsPlain(bytes, true)) Require(text == bytes, "plain text comes through as it was");
    const std::string line = ipmsg::PeerLine(bytes, utf8);
    const std::u32string lineCharacters = CheckPlain(line, false);
    if (IsPlain(bytes, false)) Require(line == bytes, "a plain line comes through as it was");

    const std::u32string name = CheckPlain(ipmsg::PeerName(bytes, utf8), false);
    Require(name.size() <= ipmsg::kMaxPeerName, "a name is bounded");
    Require(IsPartOf(name, lineCharacters), "a name is its line with characters left out");
    for (const char32_t c : name)
        Require(!BreaksOrReorders(c), "a name has nothing that breaks or reorders a line");
}

}  // namespace
}  // namespace zv::fuzz

// The first byte holds the options: bit 0 UTF8OPT, bit 1 FILEATTACHOPT, and bit 2 asks for
// the rest repeated past the text's bound, which a short input could not reach.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((data[0] & 4) != 0 && !bytes.empty()) {
        const std::string once = bytes;
        while (bytes.size() <= zv::ipmsg::kMaxReceivedText) bytes += once;
    }
    zv::fuzz::Check(data[0], bytes);
    return 0;
}
