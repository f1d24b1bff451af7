#include "platform/Regional.h"

#include <algorithm>

#include "core/Text.h"

namespace zv {
namespace {

std::string Cp1251(const QString& text) {
    return Utf8ToCp1251(text.toStdString());
}

// One piece of a Qt date or time pattern: a run of one pattern letter, or literal text
// (quotes already removed).
struct Piece {
    QChar letter;  // null for literal text
    qsizetype count = 0;
    QString text;
};

std::vector<Piece> Pieces(const QString& pattern, const QString& letters) {
    std::vector<Piece> pieces;
    auto literal = [&pieces](QChar c) {
        if (pieces.empty() || !pieces.back().letter.isNull()) pieces.push_back({});
        pieces.back().text += c;
    };
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        if (c == u'\'') {
            const qsizetype close = pattern.indexOf(u'\'', i + 1);
            const qsizetype end = close < 0 ? pattern.size() : close;
            if (end == i + 1) literal(u'\'');  // '' is a quote
            for (qsizetype k = i + 1; k < end; ++k) literal(pattern[k]);
            i = end + 1;
        } else if (letters.contains(c)) {
            qsizetype n = 1;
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

// Literal text of a pattern, quoted only when it holds a letter the stamp would read.
std::string Literal(const QString& text) {
    const auto patternLetter = [](QChar c) { return u"dMy'"_qs.contains(c); };
    if (std::none_of(text.begin(), text.end(), patternLetter)) return Cp1251(text);
    QString quoted = text;
    quoted.replace(u"'"_qs, u"''"_qs);
    return Cp1251(u'\'' + quoted + u'\'');
}

// Qt's date pattern in the letters the stamp knows: d, dd, M, MM, yy, yyyy.
std::string ShortDate(const QString& pattern) {
    std::string result;
    bool skipLiteral = false;
    for (const Piece& piece : Pieces(pattern, u"dMy"_qs)) {
        if (piece.letter.isNull()) {
            if (!skipLiteral) result += Literal(piece.text);
            skipLiteral = false;
        } else if (piece.letter == u'd' && piece.count > 2) {
            skipLiteral = true;  // the weekday goes with the separator after it
        } else if (piece.letter == u'M') {
            result += piece.count == 1 ? "M" : "MM";
        } else if (piece.letter == u'y') {
            result += piece.count == 2 ? "yy" : "yyyy";
        } else {
            result += piece.count == 1 ? "d" : "dd";
        }
    }
    return result;
}

QString Marker(const QString& text, const Piece& marker) {
    return marker.letter.isUpper() ? text.toUpper() : text.toLower();
}

}  // namespace

RegionalFormats RegionalFormatsFor(const QLocale& locale) {
    RegionalFormats formats;
    formats.shortDate = ShortDate(locale.dateFormat(QLocale::ShortFormat));

    const auto pieces = Pieces(locale.timeFormat(QLocale::LongFormat), u"hHmsaApPt"_qs);
    const auto is = [](const Piece& p, const QString& letters) {
        return !p.letter.isNull() && letters.contains(p.letter);
    };
    const auto hour =
        std::find_if(pieces.begin(), pieces.end(), [&](const Piece& p) { return is(p, u"hH"_qs); });
    const auto marker =
        std::find_if(pieces.begin(), pieces.end(), [&](const Piece& p) { return is(p, u"aA"_qs); });
    if (hour != pieces.end()) {
        formats.hourLeadingZero = hour->count >= 2;
        const auto next = hour + 1;
        if (next != pieces.end() && next->letter.isNull() && !next->text.isEmpty())
            formats.timeSeparator = Cp1251(next->text);
    }
    formats.twelveHour = marker != pieces.end();
    if (formats.twelveHour) {
        formats.amMarker = Cp1251(Marker(locale.amText(), *marker));
        formats.pmMarker = Cp1251(Marker(locale.pmText(), *marker));
        formats.markerBeforeTime = marker < hour;
    }
    return formats;
}

RegionalFormats SystemRegionalFormats() {
    return RegionalFormatsFor(QLocale::system());
}

}  // namespace zv
