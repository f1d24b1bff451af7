#include "core/RegionalPatterns.h"

#include <algorithm>

namespace zv {

std::vector<PatternPiece> PatternPieces(std::string_view pattern, std::string_view letters) {
    std::vector<PatternPiece> pieces;
    const auto literal = [&pieces](char c) {
        if (pieces.empty() || pieces.back().letter != 0) pieces.push_back({});
        pieces.back().text += c;
    };
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == '\'') {
            // Quoted text runs to the next lone quote; '' is a quote, inside quotes or not.
            std::size_t k = i + 1;
            if (k < pattern.size() && pattern[k] == '\'') {
                literal('\'');
                i = k + 1;
                continue;
            }
            for (; k < pattern.size(); ++k) {
                if (pattern[k] != '\'') {
                    literal(pattern[k]);
                } else if (k + 1 < pattern.size() && pattern[k + 1] == '\'') {
                    literal('\'');
                    ++k;
                } else {
                    break;
                }
            }
            i = k + 1;
        } else if (letters.find(c) != std::string_view::npos) {
            std::size_t n = 1;
            while (i + n < pattern.size() && pattern[i + n] == c) ++n;
            pieces.push_back({c, n, {}});
            i += n;
        } else {
            literal(c);
            ++i;
        }
    }
    return pieces;
}

namespace {

std::string Literal(const std::string& text) {
    if (text.find_first_of("dMy'") == std::string::npos) return text;
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + '\'';
}

}  // namespace

std::string StampDatePattern(std::string_view pattern) {
    std::string result;
    bool skipLiteral = false;
    for (const PatternPiece& piece : PatternPieces(pattern, "dMy")) {
        if (piece.letter == 0) {
            if (!skipLiteral) result += Literal(piece.text);
            skipLiteral = false;
        } else if (piece.letter == 'd' && piece.count > 2) {
            skipLiteral = true;  // the weekday goes with the separator after it
        } else if (piece.letter == 'M') {
            result += piece.count == 1 ? "M" : "MM";
        } else if (piece.letter == 'y') {
            result += piece.count <= 2 ? "yy" : "yyyy";
        } else {
            result += piece.count == 1 ? "d" : "dd";
        }
    }
    return result;
}

TimePattern ReadTimePattern(std::string_view pattern, std::string_view letters,
                            std::string_view markers) {
    const auto pieces = PatternPieces(pattern, letters);
    const auto hour = std::find_if(pieces.begin(), pieces.end(), [](const PatternPiece& p) {
        return p.letter == 'h' || p.letter == 'H';
    });
    const auto marker = std::find_if(pieces.begin(), pieces.end(), [&](const PatternPiece& p) {
        return p.letter != 0 && markers.find(p.letter) != std::string_view::npos;
    });
    TimePattern time;
    if (hour != pieces.end()) {
        time.hourLeadingZero = hour->count >= 2;
        const auto next = hour + 1;
        if (next != pieces.end() && next->letter == 0 && !next->text.empty())
            time.separator = next->text;
    }
    if (marker != pieces.end()) {
        time.marker = *marker;
        time.markerBeforeTime = marker < hour;
    }
    return time;
}

}  // namespace zv
