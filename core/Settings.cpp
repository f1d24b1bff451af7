#include "core/Settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "core/Text.h"

namespace fs = std::filesystem;

namespace zv {
namespace {

// What GetPrivateProfileString returns into the program's buffer of 2048 bytes.
constexpr std::size_t kMaxValueLength = 2047;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16Bom = "\xFF\xFE";
constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kLineBreak = "\r\n";

// Lower case of each code page 1251 byte: Latin and every Cyrillic letter of the page.
constexpr std::array<unsigned char, 256> kLowerCase = [] {
    std::array<unsigned char, 256> lower{};
    for (std::size_t c = 0; c < lower.size(); ++c) lower[c] = static_cast<unsigned char>(c);
    for (std::size_t c = 'A'; c <= 'Z'; ++c) lower[c] = static_cast<unsigned char>(c + 0x20);
    for (std::size_t c = 0xC0; c <= 0xDF; ++c) lower[c] = static_cast<unsigned char>(c + 0x20);
    constexpr std::pair<unsigned char, unsigned char> kOtherLetters[] = {
        {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D},
        {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4},
        {0xA8, 0xB8}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE}};
    for (const auto& [upper, small] : kOtherLetters) lower[upper] = small;
    return lower;
}();

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (kLowerCase[static_cast<unsigned char>(a[i])] !=
            kLowerCase[static_cast<unsigned char>(b[i])])
            return false;
    }
    return true;
}

// A view into `text`, so that its place in the text is known, even when empty.
std::string_view TrimBlanks(std::string_view text) {
    const std::size_t first = std::min(text.find_first_not_of(kBlanks), text.size());
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last == std::string_view::npos ? 0 : last + 1 - first);
}

// One line of the text as offsets into it, so that unchanged lines are copied back
// exactly, their own line breaks included.
struct Line {
    std::size_t begin;
    std::size_t breakBegin;  // where the line break starts, or the end of the text
    std::size_t end;         // just after the line break
};

// A change to the text: what lies between `cut` and `resume` gives way to `insert`.
struct Edit {
    std::size_t cut;
    std::string insert;
    std::size_t resume;
};

char16_t UnitAt(std::string_view bytes, std::size_t at) {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[at]) |
                                 static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// The file's text as the rules read it, split at CR LF, lone CR or lone LF. An 8-bit file
// is its own bytes, read after any UTF-8 byte-order mark. A file that begins with FF FE is
// UTF-16LE, as for the profile functions: its text holds one code page 1251 byte per code
// unit after the mark ('?' for a unit with no byte), so that offsets into the text are
// offsets into the file's units and unchanged units are written back as they were.
class IniText {
public:
    explicit IniText(std::string bytes) {
        std::size_t at = 0;
        if (bytes.starts_with(kUtf16Bom)) {
            for (std::size_t i = kUtf16Bom.size(); i + 1 < bytes.size(); i += 2) {
                const char16_t unit = UnitAt(bytes, i);
                text_ += Utf16ToCp1251(std::u16string_view(&unit, 1));
            }
            utf16_ = std::move(bytes);
        } else {
            text_ = std::move(bytes);
            at = text_.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
        }
        while (at < text_.size()) {
            const std::size_t breakAt = std::min(text_.find_first_of("\r\n", at), text_.size());
            std::size_t next = breakAt;
            if (next < text_.size()) next += text_.compare(next, 2, kLineBreak) == 0 ? 2u : 1u;
            lines_.push_back({at, breakAt, next});
            at = next;
        }
    }

    std::size_t Size() const { return text_.size(); }
    const std::vector<Line>& Lines() const { return lines_; }
    std::string_view Text(std::size_t line) const {
        const Line& l = lines_[line];
        return std::string_view(text_).substr(l.begin, l.breakBegin - l.begin);
    }

    // The text from `begin` to `end` in code page 1251, as the caller receives it.
    std::string Cp1251(std::size_t begin, std::size_t end) const {
        if (utf16_.empty()) return text_.substr(begin, end - begin);
        std::u16string units;
        for (std::size_t i = begin; i < end; ++i) units += UnitAt(utf16_, UnitOffset(i));
        return Utf16ToCp1251(units);
    }

    // The file's bytes after `edit`, in the file's own encoding.
    std::string Bytes(const Edit& edit) const {
        if (utf16_.empty())
            return text_.substr(0, edit.cut) + edit.insert + text_.substr(edit.resume);
        std::string bytes = utf16_.substr(0, UnitOffset(edit.cut));
        for (const char16_t unit : Cp1251ToUtf16(edit.insert)) {
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
        return bytes + utf16_.substr(UnitOffset(edit.resume));
    }

private:
    static std::size_t UnitOffset(std::size_t at) { return kUtf16Bom.size() + 2 * at; }

    std::string text_;
    std::string utf16_;  // a UTF-16LE file's bytes; empty for an 8-bit file
    std::vector<Line> lines_;
};

// The name of a section line, or nothing for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = TrimBlanks(line);
    if (!line.starts_with('[')) return std::nullopt;
    line.remove_prefix(1);
    return TrimBlanks(line.substr(0, line.find(']')));
}

// A key line: the key and where its value starts. Without '=' the value starts (empty)
// right after the key.
struct Entry {
    std::string_view key;
    std::size_t valueBegin;
    bool hasEquals;
};

// The entry on a line of a section; nothing for blank and comment lines.
std::optional<Entry> EntryOf(std::string_view line) {
    const std::string_view content = TrimBlanks(line);
    if (content.empty() || content.starts_with(';')) return std::nullopt;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return Entry{content, line.find_last_not_of(kBlanks) + 1, false};
    const std::size_t valueBegin = line.find_first_not_of(kBlanks, equals + 1);
    return Entry{TrimBlanks(line.substr(0, equals)), std::min(valueBegin, line.size()), true};
}

// The lines of the first section named `name`: its header line and the first line after
// the section.
struct Section {
    std::size_t header;
    std::size_t end;
};

std::optional<Section> FindSection(const IniText& ini, std::string_view name) {
    const std::size_t count = ini.Lines().size();
    for (std::size_t i = 0; i < count; ++i) {
        const auto found = SectionName(ini.Text(i));
        if (!found || !EqualIgnoringCase(*found, name)) continue;
        std::size_t end = i + 1;
        while (end < count && !SectionName(ini.Text(end))) ++end;
        return Section{i, end};
    }
    return std::nullopt;
}

// The first line of `section` holding `key`, with its entry.
std::optional<std::pair<std::size_t, Entry>> FindKey(const IniText& ini, Section section,
                                                     std::string_view key) {
    for (std::size_t i = section.header + 1; i < section.end; ++i) {
        const auto entry = EntryOf(ini.Text(i));
        if (entry && EqualIgnoringCase(entry->key, key)) return std::pair{i, *entry};
    }
    return std::nullopt;
}

// The value on `line`, in code page 1251.
std::string ValueOf(const IniText& ini, std::size_t line, const Entry& entry) {
    const std::string_view text = ini.Text(line);
    std::string_view value = text.substr(entry.valueBegin);
    value = TrimBlanks(value.substr(0, value.find('\0')));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    const std::size_t begin =
        ini.Lines()[line].begin + static_cast<std::size_t>(value.data() - text.data());
    return ini.Cp1251(begin, begin + value.size()).substr(0, kMaxValueLength);
}

// The file's bytes, or nothing when it is missing or cannot be read.
std::optional<std::string> ReadBytes(const fs::path& path) {
    if (!FileExists(path)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Error WriteError(const fs::path& path) {
    return Error("Unable to write to " + PathText(path));
}

// The file's current bytes, empty when there is no file yet. Throws when a file is there
// but cannot be read, since rewriting it would lose its other lines.
std::string BytesToRewrite(const fs::path& path) {
    std::error_code ignored;
    if (fs::status(path, ignored).type() == fs::file_type::not_found) return {};
    auto bytes = ReadBytes(path);
    if (!bytes) throw WriteError(path);
    return std::move(*bytes);
}

// `text` inserted after `line`, which is given a CR LF first when the file ends there
// without one, so that the text starts a line of its own.
Edit InsertAfter(const IniText& ini, std::size_t line, std::string text) {
    const Line& l = ini.Lines()[line];
    if (l.breakBegin == l.end) text.insert(0, kLineBreak);
    return {l.end, std::move(text), l.end};
}

// The edit that sets `key` to `value`: on the key's line, which keeps everything before the
// old value; else as a new line after the last non-blank line of the section; else in a new
// section at the end. Written lines end in CR LF; all others stay as they are.
Edit SetValue(const IniText& ini, std::string_view section, std::string_view key,
              std::string_view value) {
    const std::string keyLine = std::string(key) + '=' + std::string(value) + "\r\n";
    const auto found = FindSection(ini, section);
    if (!found) {
        std::string text = '[' + std::string(section) + "]\r\n" + keyLine;
        const std::size_t count = ini.Lines().size();
        if (count == 0) return {ini.Size(), std::move(text), ini.Size()};
        return InsertAfter(ini, count - 1, std::move(text));
    }
    if (const auto existing = FindKey(ini, *found, key)) {
        const auto& [line, entry] = *existing;
        const Line& l = ini.Lines()[line];
        return {l.begin + entry.valueBegin,
                (entry.hasEquals ? "" : "=") + std::string(value) + "\r\n", l.end};
    }
    std::size_t last = found->header;
    for (std::size_t i = found->header + 1; i < found->end; ++i)
        if (!TrimBlanks(ini.Text(i)).empty()) last = i;
    return InsertAfter(ini, last, keyLine);
}

}  // namespace

IniFile::IniFile(fs::path path) : path_(std::move(path)) {}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
    auto bytes = ReadBytes(path_);
    if (!bytes) return std::string(fallback);
    const IniText ini(std::move(*bytes));
    const auto found = FindSection(ini, section);
    if (!found) return std::string(fallback);
    const auto existing = FindKey(ini, *found, key);
    if (!existing) return std::string(fallback);
    return ValueOf(ini, existing->first, existing->second);
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int fallback) const {
    return StrToIntDef(ReadString(section, key, ""), fallback);
}

void IniFile::WriteString(std::string_view section, std::string_view key,
                          std::string_view value) const {
    const IniText ini(BytesToRewrite(path_));
    try {
        WriteFileAtomically(path_, ini.Bytes(SetValue(ini, section, key, value)));
    } catch (const Error&) {
        throw WriteError(path_);
    }
}

int StrToIntDef(std::string_view text, int fallback) {
    std::string_view digits = text.substr(std::min(text.find_first_not_of(' '), text.size()));
    const bool negative = digits.starts_with('-');
    if (negative || digits.starts_with('+')) digits.remove_prefix(1);
    int base = 10;
    if (digits.starts_with('$') || digits.starts_with('x') || digits.starts_with('X')) {
        base = 16;
        digits.remove_prefix(1);
    } else if (digits.starts_with("0x") || digits.starts_with("0X")) {
        base = 16;
        digits.remove_prefix(2);
    }
    std::uint32_t magnitude = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, magnitude, base);
    if (digits.empty() || error != std::errc() || stop != end) return fallback;
    // Decimal text must fit the signed range; hexadecimal gives the 32-bit pattern, so
    // $FFFFFFFF is -1 as in Delphi.
    if (base == 10 && magnitude > (negative ? 0x80000000u : 0x7FFFFFFFu)) return fallback;
    return static_cast<int>(negative ? 0u - magnitude : magnitude);
}

Options ReadOptions(const IniFile& settings) {
    Options options;
    options.toAll = settings.ReadInteger("Option", "ToAll", 1) != 0;
    options.saveHistory = settings.ReadInteger("Option", "SaveHistory", 1) != 0;
    return options;
}

void WriteOptions(const IniFile& settings, const Options& options) {
    settings.WriteString("Option", "ToAll", options.toAll ? "1" : "0");
    settings.WriteString("Option", "SaveHistory", options.saveHistory ? "1" : "0");
}

}  // namespace zv
