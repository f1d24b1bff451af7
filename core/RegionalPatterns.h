#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The history stamp's formats taken from a system's date and time patterns. Qt and Windows
// write patterns alike (runs of letters, text in single quotes with '' for a quote); they
// differ only in which letters a time pattern uses, so each system names its own.
namespace zv {

// A run of one pattern letter, or literal text with its quotes removed (`letter` 0).
struct PatternPiece {
    char letter = 0;
    std::size_t count = 0;
    std::string text;
};

// `pattern` (code page 1251) cut into pieces; only the bytes in `letters` are pattern letters.
std::vector<PatternPiece> PatternPieces(std::string_view pattern, std::string_view letters);

// A short date pattern in the letters the stamp knows (see RegionalFormats::shortDate): a month
// name becomes the month's number, a weekday is left out with the separator after it, and
// literal text is quoted only where it holds a letter the stamp would read.
std::string StampDatePattern(std::string_view pattern);

// What a time pattern says of the stamp's time. Without an hour the defaults stand.
struct TimePattern {
    bool hourLeadingZero = true;
    std::string separator = ":";
    // The day-period marker's piece, so that a system can pick the marker's case or length.
    std::optional<PatternPiece> marker;
    bool markerBeforeTime = false;
};

// `letters` are the time pattern's letters on that system, `markers` those of them that stand
// for the day-period marker.
TimePattern ReadTimePattern(std::string_view pattern, std::string_view letters,
                            std::string_view markers);

}  // namespace zv
