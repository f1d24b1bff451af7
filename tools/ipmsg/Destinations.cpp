/*
 * Reads, checks and edits the destinations section of a settings file. Split cuts the text into
 * line views and marks which lines lie in a [Destinations] section. ParseSettings runs those lines
 * through Value, ParseDestination and Add to collect destinations and problems. WithDestination
 * and WithoutDestination rebuild the file from the same views and change only the lines concerned,
 * so every view points into the caller's text, and that text must outlive them. ReadSettingsFile
 * and WriteSettings carry the text to and from disk, and the text is capped at kMaxSettingsFile.
 */
#include "tools/ipmsg/Destinations.h"

#include <algorithm>
#include <charconv>
#include <fstream>

#include "core/Text.h"
#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/Listing.h"
#include "tools/ipmsg/Sending.h"
#include "tools/ipmsg/UserState.h"

namespace zv::ipmsg {

namespace {

constexpr std::string_view kSection = "[Destinations]";
constexpr std::string_view kKey = "Destination";

// '\r' counts as blank so that lines of a CRLF file, split on '\n' only, still match. Lines that
// are not changed keep their '\r', because Joined writes back the untrimmed views.
std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The section header, the key and names are all compared by this one rule, the rule SameHostName
// applies to host names.
bool SameText(std::string_view a, std::string_view b) {
    return SameHostName(a, b);
}

bool PlausibleName(std::string_view name) {
    // 253 characters is the most a host name may be. A name may not begin with a dot or a dash.
    if (name.empty() || name.size() > 253 || name.front() == '.' || name.front() == '-') {
        return false;
    }
    return std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.';
    });
}

// The file's lines, each without its line break, and which of them belong to the
// destinations' section.
struct Lines {
    // A view into the file text for each line, without its '\n'.
    std::vector<std::string_view> text;
    // Runs parallel to `text`. A header line itself is never marked, so only its body lines are.
    std::vector<bool> inSection;
};

Lines Split(std::string_view file) {
    Lines lines;
    bool inSection = false;
    while (!file.empty()) {
        const std::size_t end = file.find('\n');
        std::string_view line = file.substr(0, end);
        // The last line may have no '\n', in which case the rest of the file is taken.
        file.remove_prefix(end == std::string_view::npos ? file.size() : end + 1);
        const std::string_view trimmed = Trimmed(line);
        if (trimmed.starts_with('[')) inSection = SameText(trimmed, kSection);
        lines.text.push_back(line);
        lines.inSection.push_back(inSection && !trimmed.starts_with('['));
    }
    return lines;
}

// The value of a "Destination=VALUE" line; nothing for any other line.
std::optional<std::string_view> Value(std::string_view line) {
    line = Trimmed(line);
    const std::size_t equals = line.find('=');
    // Both sides of '=' are trimmed, so " Destination = x" counts as a Destination line.
    if (equals == std::string_view::npos || !SameText(Trimmed(line.substr(0, equals)), kKey)) {
        return std::nullopt;
    }
    return Trimmed(line.substr(equals + 1));
}

bool Ignored(std::string_view line) {
    line = Trimmed(line);
    return line.empty() || line.starts_with(';') || line.starts_with('#');
}

// Every line gets '\n', so a file that lacked a final line break gains one.
std::string Joined(const std::vector<std::string_view>& lines) {
    std::string text;
    for (const std::string_view line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

bool Same(const Destination& a, const Destination& b) {
    return a.address ? a.address == b.address : !b.address && SameText(a.text, b.text);
}

// Adds the destination of a line of the section; what is wrong with the line, if anything.
std::optional<std::string> Add(std::vector<Destination>& destinations, std::string_view line) {
    // The checks run in this order, so a line past the cap that repeats an earlier one is reported
    // as a repeat.
    const auto value = Value(line);
    if (!value) return "not Destination=ADDRESS, NETWORK/BITS or NAME: " + Remark(Trimmed(line));
    const auto destination = ParseDestination(*value);
    if (!destination) return "not an address, a network or a host name: " + Remark(*value);
    if (std::ranges::any_of(destinations,
                            [&](const Destination& d) { return Same(d, *destination); })) {
        return destination->text + " is there already";
    }
    if (destinations.size() == kMaxDestinations) {
        return "more than " + std::to_string(kMaxDestinations) +
               " destinations: " + destination->text + " is left out";
    }
    destinations.push_back(*destination);
    return std::nullopt;
}

std::string SizeText() {
    // 1 << 20 shifted right by 20 gives "1 MiB".
    return std::to_string(kMaxSettingsFile >> 20) + " MiB";
}

}  // namespace

std::optional<Destination> ParseDestination(std::string_view text) {
    text = Trimmed(text);
    const std::size_t slash = text.find('/');
    // Only the part before any '/' has to be an address.
    const auto address = ParseAddress(std::string(text.substr(0, slash)));
    if (!address) {
        // A name may not carry a prefix.
        if (slash != std::string_view::npos || !PlausibleName(text)) return std::nullopt;
        // A name made only of digits and dots would be a mistyped address.
        if (text.find_first_not_of("0123456789.") == std::string_view::npos) return std::nullopt;
        return Destination{std::string(text), std::nullopt};
    }
    if (slash == std::string_view::npos) return Destination{std::string(text), address};
    const std::string_view prefix = text.substr(slash + 1);
    unsigned bits = 0;
    // The whole prefix has to be decimal digits: "24x", "" and "-1" are refused.
    const auto [end, error] = std::from_chars(prefix.data(), prefix.data() + prefix.size(), bits);
    if (prefix.empty() || error != std::errc{} || end != prefix.data() + prefix.size() ||
        bits < 1 || bits > 32) {
        return std::nullopt;
    }
    const std::uint32_t hosts = bits == 32 ? 0 : 0xffffffffu >> bits;
    return Destination{std::string(text), *address | hosts};
}

// This relies on `text` having passed ParseDestination, since the prefix is read again without
// checks.
std::optional<Network> NetworkOf(const Destination& destination) {
    if (!destination.address) return std::nullopt;
    const std::uint32_t broadcast = *destination.address;
    const std::size_t slash = destination.text.find('/');
    // A plain address is taken as a /24, and it counts only when its last byte is 255.
    unsigned bits = 24;
    if (slash == std::string::npos) {
        if ((broadcast & 0xff) != 0xff) return std::nullopt;
    } else {
        const std::string_view prefix = std::string_view(destination.text).substr(slash + 1);
        std::from_chars(prefix.data(), prefix.data() + prefix.size(), bits);
        // Networks of one or two addresses have none to spare for broadcasts.
        if (bits > 30) return std::nullopt;
    }
    return Network{broadcast, broadcast & ~(0xffffffffu >> bits)};
}

Settings ParseSettings(std::string_view text) {
    Settings settings;
    std::size_t untold = 0;
    const Lines lines = Split(text);
    // `i + 1` is the 1-based line number in the whole file, so lines of other sections count as
    // well.
    for (std::size_t i = 0; i < lines.text.size(); ++i) {
        if (!lines.inSection[i] || Ignored(lines.text[i])) continue;
        const auto problem = Add(settings.destinations, lines.text[i]);
        if (!problem) continue;
        if (settings.problems.size() < kMaxProblems)
            settings.problems.push_back("line " + std::to_string(i + 1) + ": " + *problem);
        else
            ++untold;
    }
    if (untold == 1) settings.problems.push_back("1 more line is skipped as well");
    if (untold > 1)
        settings.problems.push_back(std::to_string(untold) + " more lines are skipped as well");
    return settings;
}

std::string WithDestination(std::string_view text, const Destination& destination) {
    const Settings settings = ParseSettings(text);
    if (std::ranges::any_of(settings.destinations,
                            [&](const Destination& d) { return Same(d, destination); })) {
        throw Error(destination.text + " is among the destinations already.");
    }
    // Add stops at kMaxDestinations, so this limit can only be reached exactly, never passed.
    if (settings.destinations.size() >= kMaxDestinations) {
        throw Error("There are " + std::to_string(kMaxDestinations) +
                    " destinations already, as many as are used.");
    }
    const Lines lines = Split(text);
    std::vector<std::string_view> out(lines.text.begin(), lines.text.end());
    // `out` holds a view of `added`, so `added` must live until Joined has run.
    const std::string added = std::string(kKey) + '=' + destination.text;
    // After the section's last line that is not blank; a new section when there is none.
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < lines.text.size(); ++i) {
        const std::string_view line = Trimmed(lines.text[i]);
        // The new line goes after the last non-blank line of the last destinations section,
        // comments included. A section that is still empty gets it right after its header.
        if (SameText(line, kSection) || (lines.inSection[i] && !line.empty())) at = i + 1;
    }
    if (at) {
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(*at), added);
    } else {
        out.push_back(kSection);
        out.push_back(added);
    }
    std::string written = Joined(out);
    // The size is checked on the finished text, because the new line or header may push the file
    // past the cap.
    if (written.size() > kMaxSettingsFile) {
        throw Error("The settings would be larger than " + SizeText() +
                    ", the most a settings file may be.");
    }
    return written;
}

std::string WithoutDestination(std::string_view text, const Destination& destination) {
    const Lines lines = Split(text);
    std::vector<std::string_view> out;
    bool removed = false;
    for (std::size_t i = 0; i < lines.text.size(); ++i) {
        const auto value = lines.inSection[i] ? Value(lines.text[i]) : std::nullopt;
        const auto listed = value ? ParseDestination(*value) : std::nullopt;
        if (listed && Same(*listed, destination)) {
            removed = true;
            continue;
        }
        out.push_back(lines.text[i]);
    }
    if (!removed) throw Error(destination.text + " is not among the destinations.");
    return Joined(out);
}

std::string ReadSettingsFile(const std::filesystem::path& path) {
    std::error_code missing;
    // When existence cannot be checked, the file is treated as missing.
    if (!std::filesystem::exists(path, missing)) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("Cannot read " + PathUtf8(path) + ".");
    // One byte past the cap is read, which shows an oversized file without reading all of it.
    std::string text(kMaxSettingsFile + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A short read at end of file sets only eof and fail, so bad() catches real read errors alone.
    if (in.bad()) throw Error("Cannot read " + PathUtf8(path) + ".");
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxSettingsFile) {
        throw Error(PathUtf8(path) + " is larger than " + SizeText() +
                    ", the most a settings file may be: it is not read.");
    }
    return text;
}

void WriteSettings(const std::filesystem::path& path, std::string_view text) {
    std::error_code error;
    // A folder that already exists is not an error.
    std::filesystem::create_directories(path.parent_path(), error);
    if (error)
        throw Error("Cannot create " + PathUtf8(path.parent_path()) + ": " + error.message());
    try {
        WriteFileAtomically(path, text);
    } catch (const zv::Error& failed) {
        // The message of the core error goes through Cp1251ToUtf8 and is thrown again as this
        // namespace's Error.
        throw Error(Cp1251ToUtf8(failed.what()));
    }
}

}  // namespace zv::ipmsg
