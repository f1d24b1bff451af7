#include "core/History.h"

#include "core/Text.h"

namespace zv {

namespace {

std::string Number(int value, std::size_t digits) {
    std::string text = std::to_string(value);
    if (text.size() < digits) text.insert(0, digits - text.size(), '0');
    return text;
}

// Text in single quotes is literal; two single quotes stand for one, inside quotes or out.
std::size_t AppendQuoted(std::string& out, std::string_view pattern, std::size_t i) {
    ++i;
    if (i < pattern.size() && pattern[i] == '\'') {
        out += '\'';
        return i + 1;
    }
    while (i < pattern.size()) {
        if (pattern[i] == '\'') {
            if (i + 1 >= pattern.size() || pattern[i + 1] != '\'') return i + 1;
            ++i;
        }
        out += pattern[i++];
    }
    return i;
}

std::string DateText(const LocalDateTime& when, std::string_view pattern) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size();) {
        const char letter = pattern[i];
        if (letter == '\'') {
            i = AppendQuoted(out, pattern, i);
            continue;
        }
        std::size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == letter) ++run;
        if (letter == 'd')
            out += Number(when.day, run == 1 ? 1 : 2);
        else if (letter == 'M')
            out += Number(when.month, run == 1 ? 1 : 2);
        else if (letter == 'y')
            out += run <= 2 ? Number(when.year % 100, 2) : Number(when.year, 4);
        else
            out += pattern.substr(i, run);
        i += run;
    }
    return out;
}

std::string TimeText(const LocalDateTime& when, const RegionalFormats& formats) {
    int hour = when.hour;
    if (formats.twelveHour) hour = hour % 12 == 0 ? 12 : hour % 12;
    std::string time = Number(hour, formats.hourLeadingZero ? 2 : 1);
    time += formats.timeSeparator + Number(when.minute, 2);
    time += formats.timeSeparator + Number(when.second, 2);
    if (!formats.twelveHour) return time;
    const std::string& marker = when.hour < 12 ? formats.amMarker : formats.pmMarker;
    if (marker.empty()) return time;
    return formats.markerBeforeTime ? marker + ' ' + time : time + ' ' + marker;
}

}  // namespace

std::string DateTimeText(const LocalDateTime& when, const RegionalFormats& formats) {
    std::string text = DateText(when, formats.shortDate);
    if (when.hour != 0 || when.minute != 0 || when.second != 0)
        text += ' ' + TimeText(when, formats);
    return text;
}

std::string HistoryStamp(const LocalDateTime& when, const RegionalFormats& formats) {
    return SubstituteAll(DateTimeText(when, formats), " ", "_");
}

std::string HistoryRecord(std::string_view stamp, std::string_view token,
                          std::string_view message) {
    std::string record(stamp);
    record += ' ';
    record += token;
    record += " \"";
    record += SubstituteAll(message, "\r\n", "\\n");
    record += '"';
    return record;
}

std::string HistoryField(std::string_view record, int n) {
    if (record.empty() || n < 1 || n > 3) return {};
    std::size_t p = Pos(" ", record);
    if (p == 0) return {};
    if (n == 1) return std::string(record.substr(0, p - 1));
    record.remove_prefix(p);
    p = Pos(" ", record);
    if (p == 0) return {};
    if (n == 2) return std::string(record.substr(0, p - 1));
    return SubstituteAll(record.substr(p), "\"", "");
}

std::optional<Recall> RecallRecord(std::string_view entry) {
    std::string record = Trim(entry);
    if (record.empty()) return std::nullopt;
    std::string token = HistoryField(record, 2);
    std::string body = SubstituteAll(HistoryField(record, 3), "\\n", "\r\n");
    if (token.empty() || body.empty()) return Recall{.token = {}, .message = std::move(record)};
    return Recall{.token = std::move(token), .message = std::move(body)};
}

std::optional<HistoryBuffer> LoadHistory(const std::filesystem::path& path) {
    if (!FileExists(path)) return std::nullopt;
    return HistoryBuffer(ReadFile(path));
}

void SaveHistory(const std::filesystem::path& path, const HistoryBuffer& records) {
    WriteFileAtomically(path, records.Text());
}

bool ClearHistory(const std::filesystem::path& path) {
    if (!FileExists(path)) return false;
    RemoveFile(path);
    return true;
}

}  // namespace zv
