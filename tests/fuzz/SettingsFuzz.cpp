// Zavorora.ini as anyone may have edited it, 8-bit or UTF-16LE: reading never fails; after
// the two options are written, reading gives exactly what was written, every other line is
// still there in its order, and writing the same values again changes no byte.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/Settings.h"
#include "core/Text.h"
#include "tests/TestFiles.h"
#include "tests/fuzz/Fuzz.h"

namespace zv::fuzz {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUtf16Bom = "\xFF\xFE";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsUtf16(std::string_view bytes) {
    return bytes.starts_with(kUtf16Bom);
}

// The file's text as code units after its byte-order mark: bytes of an eight-bit file,
// little-endian pairs of a UTF-16LE one (FF FE), whose odd last byte is no unit.
std::u16string Units(std::string_view bytes) {
    std::u16string units;
    if (IsUtf16(bytes)) {
        for (std::size_t i = kUtf16Bom.size(); i + 1 < bytes.size(); i += 2)
            units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           static_cast<unsigned char>(bytes[i + 1]) << 8);
        return units;
    }
    if (bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());
    for (const char c : bytes) units += static_cast<unsigned char>(c);
    return units;
}

// Lines end at CR LF, a lone CR or a lone LF.
std::vector<std::u16string> Lines(std::u16string_view text) {
    std::vector<std::u16string> lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find_first_of(u"\r\n"), text.size());
        lines.emplace_back(text.substr(0, end));
        const bool crlf = text.substr(end).starts_with(u"\r\n");
        text.remove_prefix(std::min(text.size(), end + (crlf ? 2 : 1)));
    }
    return lines;
}

std::u16string_view TrimBlanks(std::u16string_view line) {
    while (!line.empty() && (line.front() == u' ' || line.front() == u'\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == u' ' || line.back() == u'\t')) line.remove_suffix(1);
    return line;
}

bool StartsWithKey(std::u16string_view line, std::u16string_view key) {
    if (line.size() < key.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char16_t c = line[i] >= u'A' && line[i] <= u'Z' ? line[i] + 0x20 : line[i];
        if (c != key[i]) return false;
    }
    const std::u16string_view rest = line.substr(key.size());
    return rest.empty() || rest[0] == u'=' || rest[0] == u' ' || rest[0] == u'\t';
}

// A line that writing the options may add or change: the section's header as it is
// written, or a line of either key in any section.
bool Touchable(std::u16string_view line) {
    line = TrimBlanks(line);
    return line == u"[Option]" || StartsWithKey(line, u"toall") ||
           StartsWithKey(line, u"savehistory");
}

void CheckOtherLinesKept(std::string_view before, std::string_view after) {
    Require(IsUtf16(before) == IsUtf16(after), "the file keeps its encoding");
    Require(before.starts_with(kUtf8Bom) == after.starts_with(kUtf8Bom), "the file keeps its mark");
    std::vector<std::u16string> kept;
    std::vector<std::u16string> keptAfter;
    std::size_t touchable = 0;
    std::size_t touchableAfter = 0;
    for (auto& line : Lines(Units(before)))
        Touchable(line) ? void(++touchable) : kept.push_back(std::move(line));
    for (auto& line : Lines(Units(after)))
        Touchable(line) ? void(++touchableAfter) : keptAfter.push_back(std::move(line));
    Require(kept == keptAfter, "every other line survives in order");
    Require(touchable <= touchableAfter && touchableAfter <= touchable + 3,
            "key lines are changed or added, never dropped");
}

void Check(std::uint8_t flags, std::string_view bytes) {
    const fs::path path = Scratch() / "Zavorora.ini";
    std::error_code ignored;
    fs::remove(path, ignored);
    const bool exists = (flags & 1) != 0;
    if (exists) test::WriteBytes(path, bytes);
    const IniFile settings(path);

    ReadOptions(settings);
    const Options written{.toAll = (flags & 2) != 0, .saveHistory = (flags & 4) != 0};
    WriteOptions(settings, written);
    const Options read = ReadOptions(settings);
    Require(read.toAll == written.toAll && read.saveHistory == written.saveHistory,
            "reading gives what was written");
    const std::string once = test::ReadBytes(path);
    if (exists) CheckOtherLinesKept(bytes, once);

    WriteOptions(settings, written);
    Require(test::ReadBytes(path) == once, "writing the same values again changes no byte");
}

}  // namespace
}  // namespace zv::fuzz

// The first byte says whether there is a file and which values to write; the rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    zv::fuzz::Check(data[0], {reinterpret_cast<const char*>(data) + 1, size - 1});
    return 0;
}
