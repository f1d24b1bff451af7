#include <algorithm>

#include "core/RegionalPatterns.h"
#include "platform/Regional.h"
#include "platform/Win32.h"

namespace zv {
namespace {

// Windows' time letters: t is the day-period marker, tt the whole of it, t its first letter.
constexpr std::string_view kTimeLetters = "hHmst";
constexpr std::string_view kMarkerLetters = "t";

std::wstring LocaleText(const wchar_t* locale, LCTYPE type) {
    const int size = GetLocaleInfoEx(locale, type, nullptr, 0);
    if (size <= 0) return {};
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    const int length = GetLocaleInfoEx(locale, type, text.data(), size);
    text.resize(length > 0 ? static_cast<std::size_t>(length) - 1 : 0);  // less its NUL
    return text;
}

std::string Marker(const wchar_t* locale, LCTYPE type, const PatternPiece& marker) {
    std::string text = win32::Cp1251(LocaleText(locale, type));
    if (marker.count == 1 && !text.empty()) text.resize(1);
    return text;
}

RegionalFormats FormatsOf(const wchar_t* locale) {
    const std::wstring date = LocaleText(locale, LOCALE_SSHORTDATE);
    const std::wstring time = LocaleText(locale, LOCALE_STIMEFORMAT);
    RegionalFormats formats;
    if (date.empty() || time.empty()) return formats;  // a locale the system does not know
    formats.shortDate = StampDatePattern(win32::Cp1251(date));
    const TimePattern pattern = ReadTimePattern(win32::Cp1251(time), kTimeLetters, kMarkerLetters);
    formats.hourLeadingZero = pattern.hourLeadingZero;
    formats.timeSeparator = pattern.separator;
    formats.twelveHour = pattern.marker.has_value();
    if (pattern.marker) {
        formats.amMarker = Marker(locale, LOCALE_S1159, *pattern.marker);
        formats.pmMarker = Marker(locale, LOCALE_S2359, *pattern.marker);
        formats.markerBeforeTime = pattern.markerBeforeTime;
    }
    return formats;
}

}  // namespace

RegionalFormats RegionalFormatsFor(std::string_view name) {
    std::wstring locale = win32::Wide(name);
    std::replace(locale.begin(), locale.end(), L'_', L'-');  // Windows writes "ru-RU"
    return FormatsOf(locale.c_str());
}

RegionalFormats SystemRegionalFormats() {
    return FormatsOf(LOCALE_NAME_USER_DEFAULT);
}

}  // namespace zv
