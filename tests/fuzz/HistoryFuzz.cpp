// History.txt as anyone may have edited it: loading follows the line rules, taking the last
// line away leaves the others, saving and loading again gives the same entries, the widest
// line by a fixed pitch is the widest by each character, and a record the program composes
// is taken apart and recalled as it was composed.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/History.h"
#include "core/Send.h"
#include "core/Text.h"
#include "core/TextWidth.h"
#include "tests/HistoryLines.h"
#include "tests/TestFiles.h"
#include "tests/fuzz/Fuzz.h"

namespace zv::fuzz {
namespace {

namespace fs = std::filesystem;

// The line rules, plainly: a line ends at CR LF, a lone CR or a lone LF; a break at the
// very end adds no line; a NUL ends the text.
std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines;
    std::string line;
    bool open = false;
    for (std::size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
        if (text[i] != '\r' && text[i] != '\n') {
            line += text[i];
            open = true;
            continue;
        }
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        lines.push_back(line);
        line.clear();
        open = false;
    }
    if (open) lines.push_back(line);
    return lines;
}

std::string FileText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// The message a recall gives for one that was recorded: every CR LF, and every backslash
// followed by n, comes back as CR LF.
std::string Recalled(std::string_view message) {
    std::string out;
    for (std::size_t i = 0; i < message.size(); ++i) {
        const std::string_view rest = message.substr(i);
        if (rest.starts_with("\r\n") || rest.starts_with("\\n")) {
            out += "\r\n";
            ++i;
        } else {
            out += message[i];
        }
    }
    return out;
}

bool HasVisibleByte(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) > 32) return true;
    return false;
}

RegionalFormats Formats(FuzzedDataProvider& in) {
    RegionalFormats formats;
    formats.shortDate = in.ConsumeRandomLengthString(24);
    formats.timeSeparator = in.ConsumeRandomLengthString(4);
    formats.hourLeadingZero = in.ConsumeBool();
    formats.twelveHour = in.ConsumeBool();
    formats.amMarker = in.ConsumeRandomLengthString(8);
    formats.pmMarker = in.ConsumeRandomLengthString(8);
    formats.markerBeforeTime = in.ConsumeBool();
    return formats;
}

LocalDateTime When(FuzzedDataProvider& in) {
    return {.year = in.ConsumeIntegralInRange(1, 9999),
            .month = in.ConsumeIntegralInRange(1, 12),
            .day = in.ConsumeIntegralInRange(1, 31),
            .hour = in.ConsumeIntegralInRange(0, 23),
            .minute = in.ConsumeIntegralInRange(0, 59),
            .second = in.ConsumeIntegralInRange(0, 59),
            .millisecond = in.ConsumeIntegralInRange(0, 999)};
}

// A record as the send command composes it, from a send that passed the checks. Returns
// it when it holds one line and can go through the file, else nothing.
std::optional<std::string> CheckComposedRecord(FuzzedDataProvider& in) {
    const std::string recipient = in.ConsumeRandomLengthString(64);
    const std::string message = in.ConsumeRandomLengthString(512);
    const SendCheck send = CheckSend(recipient, message);
    const std::string stamp = HistoryStamp(When(in), Formats(in));
    Require(stamp.find(' ') == std::string::npos, "a stamp holds no space");
    // Every real date format renders digits; a stamp of blanks alone would be trimmed away.
    if (!send.error.empty() || !HasVisibleByte(stamp)) return std::nullopt;

    const std::string record = HistoryRecord(stamp, send.token, send.message);
    Require(HistoryField(record, 1) == stamp, "field 1 is the stamp");
    Require(HistoryField(record, 2) == send.token, "field 2 is the token");
    const auto recall = RecallRecord(record);
    Require(recall && recall->token == send.token, "recall gives the token");
    Require(recall->message == Recalled(send.message), "recall gives the message");
    if (Lines(record) != std::vector{record}) return std::nullopt;
    return record;
}

// Recalling an entry, composing a record from what came back and recalling that gives
// the same again.
void CheckRecallOf(const std::string& entry) {
    const auto recall = RecallRecord(entry);
    Require(recall.has_value() == !Trim(entry).empty(), "only a blank entry recalls nothing");
    if (!recall || recall->token.empty()) return;
    const std::string stamp = HistoryField(Trim(entry), 1);
    const auto again = RecallRecord(HistoryRecord(stamp, recall->token, recall->message));
    Require(again && again->token == recall->token && again->message == recall->message,
            "a recalled entry composes back into the same record");
}

// A fixed-pitch face whose DEL is narrower and whose 0x98 is wider than its pitch: the
// widest line by the pitch is the widest by each character.
void CheckWidths(const HistoryBuffer& lines) {
    FontAdvances byCharacter;
    byCharacter.measure = [](unsigned char byte) {
        return byte == 0x7F ? 192 : byte == 0x98 ? 700 : 499;
    };
    FontAdvances byPitch = byCharacter;
    byPitch.fixedPitch = 499;
    byPitch.odd = {0x7F, 0x98};
    Require(WidestLineWidth(lines, byPitch) == WidestLineWidth(lines, byCharacter),
            "the pitch gives the widest line's width");
    if (lines.Count() > 0)
        Require(TextWidth(lines[0], byPitch) == TextWidth(lines[0], byCharacter),
                "the pitch gives a line's width");
}

void Check(std::string_view bytes, FuzzedDataProvider& in) {
    const fs::path folder = Scratch();
    const fs::path path = folder / "History.txt";
    test::WriteBytes(path, bytes);
    auto entries = LoadHistory(path);
    std::vector<std::string> lines = Lines(bytes);
    Require(entries && test::Lines(*entries) == lines, "loading follows the line rules");
    for (const std::string& entry : lines) CheckRecallOf(entry);
    CheckWidths(*entries);
    if (!lines.empty()) {
        HistoryBuffer fewer = *LoadHistory(path);
        fewer.RemoveLast();
        lines.pop_back();
        Require(test::Lines(fewer) == lines, "taking the last line leaves the others");
    }

    if (auto record = CheckComposedRecord(in)) {
        entries->Append(*record);
        lines.push_back(*record);
    }
    SaveHistory(path, *entries);
    Require(test::ReadBytes(path) == FileText(test::Lines(*entries)),
            "saving writes each entry and CR LF");
    Require(test::Lines(*LoadHistory(path)) == test::Lines(*entries),
            "saving and loading give the same entries");
    Require(std::distance(fs::directory_iterator(folder), {}) == 1, "a save leaves no other file");
}

}  // namespace
}  // namespace zv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    zv::fuzz::Check({reinterpret_cast<const char*>(data), size}, in);
    return 0;
}
