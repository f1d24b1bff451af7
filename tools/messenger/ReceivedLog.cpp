/*
 * Turns log entries to and from text. LogTime stamps an arrival, EntryText writes an entry, and
 * ParseLog reads such text back into entries. ReceivedLogPath and PreviousLogPath name the log and
 * the logs kept before it. The single-entry Append hands its entry on to the vector Append, which
 * writes to disk.
 */
#include "tools/messenger/ReceivedLog.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "tools/ipmsg/Received.h"

// The log's format, the same on every system; ReceivedLogPosix.cpp and ReceivedLogWin32.cpp
// write it to disk and read the clock.
namespace zv::messenger {

namespace fs = std::filesystem;

namespace {

void AppendLine(std::string& out, std::string_view line) {
    out += line;
    out += '\n';
}

}  // namespace

std::string LogTime(std::chrono::system_clock::time_point when) {
    const LocalTime local = ToLocal(when);
    const LocalDateTime& t = local.when;
    const long minutes = static_cast<long>(local.offset.count());
    std::array<char, 64> stamp{};
    // The offset is split into signed hours and minutes. For example, -330 minutes gives '-', then
    // 330 / 60 = 5 and 330 % 60 = 30, so the stamp ends in "-05:30".
    std::snprintf(stamp.data(), stamp.size(), "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", t.year,
                  t.month, t.day, t.hour, t.minute, t.second, minutes < 0 ? '-' : '+',
                  std::labs(minutes) / 60, std::labs(minutes) % 60);
    return stamp.data();
}

std::string EntryText(const LogEntry& entry) {
    std::string out;
    for (const std::string* field :
         {&entry.time, &entry.host, &entry.nickname, &entry.user, &entry.address}) {
        if (!out.empty()) out += '\t';
        out += ipmsg::PeerLine(*field, true);
    }
    if (!entry.trust.empty()) out += '\t' + ipmsg::PeerLine(entry.trust, true);
    out += '\n';
    const std::string text = ipmsg::PeerText(entry.text, true);
    // Each text line gets its own TAB-led line. "a\nb" becomes "\ta\n\tb\n", and an empty text
    // still gives one line, "\t\n", so every entry has at least one text line.
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        out += '\t';
        AppendLine(out, std::string_view(text).substr(start, end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

std::vector<LogEntry> ParseLog(std::string_view bytes) {
    std::vector<LogEntry> entries;
    bool textStarted = false;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view line = bytes.substr(0, end);
        // The last line may have no LF; it is then taken whole and the loop ends.
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (line.starts_with('\t')) {
            if (entries.empty()) continue;
            // The first text line after a header is added bare and each later one after an LF, so
            // "\ta\n\tb" reads back as "a\nb".
            if (textStarted) entries.back().text += '\n';
            entries.back().text += line.substr(1);
            textStarted = true;
            continue;
        }
        LogEntry& entry = entries.emplace_back();
        std::string_view rest = line;
        // Fields missing from a short header stay empty. Whatever follows the fifth TAB, more TABs
        // included, becomes the trust.
        for (std::string* field :
             {&entry.time, &entry.host, &entry.nickname, &entry.user, &entry.address}) {
            const std::size_t tab = rest.find('\t');
            *field = rest.substr(0, tab);
            rest.remove_prefix(tab == std::string_view::npos ? rest.size() : tab + 1);
        }
        entry.trust = rest;
        textStarted = false;
    }
    return entries;
}

fs::path ReceivedLogPath(const char* dataHome, const char* home) {
    fs::path base;
    // An empty value fails the '/' check too, so it falls back to HOME like a relative one.
    if (dataHome != nullptr && dataHome[0] == '/') {
        base = dataHome;
    } else if (home != nullptr && home[0] != '\0') {
        base = fs::path(home) / ".local" / "share";
    } else {
        throw LogError("No folder for the received log: neither XDG_DATA_HOME nor HOME is set");
    }
    return base / "zavorora" / "received.log";
}

ReceivedLog::ReceivedLog(fs::path path, std::uintmax_t limit, std::size_t kept)
    : path_(std::move(path)), limit_(limit), kept_(kept) {}

void ReceivedLog::Append(const LogEntry& entry) {
    // The vector form does the writing, so a single entry gets the same rotation check and flush.
    Append(std::vector<LogEntry>{entry});
}

fs::path PreviousLogPath(const fs::path& path, std::size_t n) {
    fs::path previous = path;
    // The number is added to the file name itself: "received.log" with n = 2 gives
    // "received.log.2".
    previous += "." + std::to_string(n);
    return previous;
}

}  // namespace zv::messenger
