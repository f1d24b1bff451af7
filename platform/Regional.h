#pragma once

#include <QLocale>

#include "core/History.h"

namespace zv {

// The date and time formats of `locale`. Month and weekday names have no place in a
// numeric stamp: a month name becomes the month's number and a weekday is left out.
RegionalFormats RegionalFormatsFor(const QLocale& locale);

// The user's date and time formats, from the system locale.
RegionalFormats SystemRegionalFormats();

}  // namespace zv
