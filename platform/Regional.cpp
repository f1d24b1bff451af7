#include "platform/Regional.h"

#include <QLocale>

#include "core/RegionalPatterns.h"
#include "core/Text.h"

namespace zv {
namespace {

std::string Cp1251(const QString& text) {
    return Utf8ToCp1251(text.toStdString());
}

// Qt's marker letters: a for the lower-case marker, A for the upper-case one; t is the time
// zone.
constexpr std::string_view kTimeLetters = "hHmsaApPt";
constexpr std::string_view kMarkerLetters = "aA";

QString Marker(const QString& text, const PatternPiece& marker) {
    return marker.letter == 'A' ? text.toUpper() : text.toLower();
}

RegionalFormats FormatsOf(const QLocale& locale) {
    RegionalFormats formats;
    formats.shortDate = StampDatePattern(Cp1251(locale.dateFormat(QLocale::ShortFormat)));
    const TimePattern time = ReadTimePattern(Cp1251(locale.timeFormat(QLocale::LongFormat)),
                                             kTimeLetters, kMarkerLetters);
    formats.hourLeadingZero = time.hourLeadingZero;
    formats.timeSeparator = time.separator;
    formats.twelveHour = time.marker.has_value();
    if (time.marker) {
        formats.amMarker = Cp1251(Marker(locale.amText(), *time.marker));
        formats.pmMarker = Cp1251(Marker(locale.pmText(), *time.marker));
        formats.markerBeforeTime = time.markerBeforeTime;
    }
    return formats;
}

}  // namespace

RegionalFormats RegionalFormatsFor(std::string_view name) {
    return FormatsOf(QLocale(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))));
}

RegionalFormats SystemRegionalFormats() {
    return FormatsOf(QLocale::system());
}

}  // namespace zv
