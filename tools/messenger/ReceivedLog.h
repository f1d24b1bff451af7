#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/History.h"

// The per-user log of received messages: every message is on disk before it is
// acknowledged, so an acknowledgement means the message is stored.
namespace zv::messenger {

// The log, or the pinned keys beside it, could not be read or written; what() is UTF-8
// text naming the file and the reason.
class LogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One message as the log keeps it; every field UTF-8.
struct LogEntry {
    std::string time;  // local time of arrival, see LogTime
    std::string host;
    std::string nickname;
    std::string user;
    std::string address;  // dotted IPv4
    std::string text;     // lines separated by LF
    // The trust in a received message (TrustWord); empty in older logs and in the service's
    // own notes.
    std::string trust{};
    bool operator==(const LogEntry&) const = default;
};

// A moment on this computer's clock: the local date and time, and how far they are ahead
// of UTC.
struct LocalTime {
    LocalDateTime when;
    std::chrono::minutes offset{};
};

// `when` in the local time zone, with its daylight saving time at that date; each system
// has its own.
LocalTime ToLocal(std::chrono::system_clock::time_point when);

// `when` in local time, ISO 8601 with the offset from UTC: 2026-05-01T12:34:56+03:00.
std::string LogTime(std::chrono::system_clock::time_point when);

// An entry as the log holds it: a header line with the fields in the order above but the
// text, parted by TAB, the trust left out when empty; then every line of the text after a
// TAB, so that entries can be told apart and dropped whole. Control characters in the fields, and
// in the text all but LF and TAB, are written as visible placeholders, so no field or line can end
// early.
std::string EntryText(const LogEntry& entry);

// The entries of a log, oldest first. A text line before the first header is skipped.
std::vector<LogEntry> ParseLog(std::string_view bytes);

// The log's place: $XDG_DATA_HOME/zavorora/received.log, or under $HOME/.local/share when
// XDG_DATA_HOME is unset, empty or relative (either may be null). Throws LogError when
// there is no home folder.
std::filesystem::path ReceivedLogPath(const char* dataHome, const char* home);

// This user's log as the messenger service keeps it: ReceivedLogPath of the environment on
// POSIX systems; %LOCALAPPDATA%\Zavorora\received.log on Windows.
std::filesystem::path UserReceivedLogPath();

// The log the one at `path` was `n` times ago when it passed its limit: the same name with
// ".1" added for the last time, ".2" for the time before, and so on.
std::filesystem::path PreviousLogPath(const std::filesystem::path& path, std::size_t n = 1);

class ReceivedLog {
public:
    static constexpr std::uintmax_t kLimit = 4 << 20;
    static constexpr std::size_t kKept = 4;

    // The log at `path`; it and its folders are made on the first Append, private to the
    // user. The file is kept to `limit` bytes, and so are the `kept` logs before it (one at
    // least).
    explicit ReceivedLog(std::filesystem::path path, std::uintmax_t limit = kLimit,
                         std::size_t kept = kKept);

    // Appends `entry` and flushes it to disk. When the log would pass its limit, each log
    // kept before it first moves one place back (PreviousLogPath n to n + 1, the last one
    // dropped), the log becomes the first of them, and a new log is begun. Throws LogError
    // when the entry could not be stored; what was stored before stays stored.
    void Append(const LogEntry& entry);

    // Append for several entries at once, in order, with one flush to disk: all of them
    // are stored, or none, and all in one file, whatever the limit.
    void Append(const std::vector<LogEntry>& entries);

    const std::filesystem::path& Path() const { return path_; }

private:
    void Rotate() const;

    std::filesystem::path path_;
    std::uintmax_t limit_;
    std::size_t kept_;
};

}  // namespace zv::messenger
