#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/HistoryBuffer.h"

// History records and the history file.
namespace zv {

// A local date and time as the clock gives it.
struct LocalDateTime {
    int year = 1900;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// The user's regional formats for rendering a date and time (texts in code page 1251).
struct RegionalFormats {
    // Short date pattern: d, dd, M, MM, yy, yyyy (longer runs of d or M read as dd or MM,
    // of y as yyyy; a lone y as yy); text in single quotes, with '' for a quote, and
    // anything else is literal.
    std::string shortDate = "dd.MM.yyyy";
    std::string timeSeparator = ":";
    bool hourLeadingZero = true;
    bool twelveHour = false;
    std::string amMarker = "AM";
    std::string pmMarker = "PM";
    bool markerBeforeTime = false;
};

// The date in the short format; then, unless the time is exactly 00:00:00, a space and
// the time (with its day-period marker, when it has one, on a 12-hour clock).
std::string DateTimeText(const LocalDateTime& when, const RegionalFormats& formats);

// DateTimeText with every space turned into "_".
std::string HistoryStamp(const LocalDateTime& when, const RegionalFormats& formats);

// stamp, space, token, space, "body" where body has each CR LF written as \n.
std::string HistoryRecord(std::string_view stamp, std::string_view token, std::string_view message);

// Field 1 the stamp, 2 the recipient token, 3 the body without any double quote; empty
// for anything else.
std::string HistoryField(std::string_view record, int n);

// What recalling a history entry gives: a token and a message, or only a message (token
// empty).
struct Recall {
    std::string token;
    std::string message;
};

// Nothing when the trimmed entry is empty.
std::optional<Recall> RecallRecord(std::string_view entry);

// The lines of the history file, or nothing when it does not exist. Throws Error when it
// exists but cannot be read.
std::optional<HistoryBuffer> LoadHistory(const std::filesystem::path& path);

// Replaces the history file with `records`, atomically. Throws Error on failure.
void SaveHistory(const std::filesystem::path& path, const HistoryBuffer& records);

// Deletes the history file. Returns false when there was none (nothing to clear); throws
// Error when it exists but cannot be deleted.
bool ClearHistory(const std::filesystem::path& path);

}  // namespace zv
