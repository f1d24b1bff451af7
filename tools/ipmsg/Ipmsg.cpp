/*
 * Builds and parses the colon-separated datagram and the small pieces of its extra section. Encode
 * joins the five header fields and the extra section, with HeaderField keeping a colon in user or
 * host from adding a field. Decode splits off five fields, checks both numbers with ParseNumber,
 * and re-encodes the result to keep it within kMaxDatagram. NextPacketNo picks our numbers so that
 * each rises above the last one.
 */
#include "tools/ipmsg/Ipmsg.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace zv::ipmsg {

namespace {

// Each colon becomes ';' so the name stays one field when decoded: "a:b" goes out as "a;b".
std::string HeaderField(std::string_view text) {
    std::string field(text);
    std::replace(field.begin(), field.end(), ':', ';');
    return field;
}

// from_chars takes digits only, with no sign or space; overflow sets an error and trailing bytes
// leave `stop` short of `end`. So "12x" and "4294967296" give nothing.
std::optional<std::uint32_t> ParseNumber(std::string_view text) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
    return value;
}

}  // namespace

std::string Encode(const Packet& packet) {
    return "1:" + std::to_string(packet.packetNo) + ':' + HeaderField(packet.user) + ':' +
           HeaderField(packet.host) + ':' + std::to_string(packet.commandNo) + ':' + packet.extra;
}

std::optional<Packet> Decode(std::string_view datagram) {
    if (datagram.size() > kMaxDatagram) return std::nullopt;
    std::array<std::string_view, 5> fields;
    // The first four fields need a colon after them. The fifth (command number) runs to the next
    // colon or to the end, and what remains is the extra section. "1:5:u:h:32" gives command "32"
    // and an empty extra.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        auto colon = datagram.find(':');
        if (colon == std::string_view::npos && i + 1 < fields.size()) return std::nullopt;
        fields[i] = datagram.substr(0, colon);
        datagram.remove_prefix(colon == std::string_view::npos ? datagram.size() : colon + 1);
    }
    auto& [version, packetNo, user, host, commandNo] = fields;
    // Only the first byte must be a digit, so "1_iptux 0.8.3" passes.
    if (version.empty() || version.front() < '0' || version.front() > '9') return std::nullopt;
    auto number = ParseNumber(packetNo);
    auto command = ParseNumber(commandNo);
    if (!number || !command) return std::nullopt;
    Packet packet{*number, std::string(user), std::string(host), *command, std::string(datagram)};
    // Encoding adds a missing fifth colon, so a full datagram without one would not fit again.
    if (Encode(packet).size() > kMaxDatagram) return std::nullopt;
    return packet;
}

std::string_view FirstString(std::string_view extra) {
    return extra.substr(0, extra.find('\0'));
}

std::string EntryExtra(std::string_view nickname, std::string_view group) {
    std::string extra(nickname);
    extra += '\0';
    extra += group;
    extra += '\0';
    return extra;
}

std::optional<std::uint32_t> AckedPacketNo(const Packet& packet) {
    // "123\0" gives 123; an empty or non-numeric first string gives nothing.
    return ParseNumber(FirstString(packet.extra));
}

std::string WireText(std::string_view text) {
    std::string wire;
    wire.reserve(text.size());
    // A CR followed by LF is dropped and the LF copied next; a lone CR becomes LF. "a\r\nb\rc"
    // gives "a\nb\nc".
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            wire += text[i];
        } else if (i + 1 == text.size() || text[i + 1] != '\n') {
            wire += '\n';
        }
    }
    return wire;
}

std::uint32_t NextPacketNo(std::uint32_t last, std::uint32_t random) {
    constexpr std::uint32_t kSteps = 1u << 16;
    constexpr std::uint32_t kStarts = 1u << 30;
    const std::uint32_t step = 1 + random % kSteps;
    // Comparing against kMaxPacketNo - step avoids overflow. last=100, random=5: step 6, result
    // 106. last=kMaxPacketNo-3, random=5: restart at 6.
    if (last == 0 || last > kMaxPacketNo - step) return 1 + random % kStarts;
    return last + step;
}

}  // namespace zv::ipmsg
