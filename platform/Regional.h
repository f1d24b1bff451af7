#pragma once

#include <string_view>

#include "core/History.h"

namespace zv {

// The date and time formats of the locale named `name` ("ru_RU" or "ru-RU"). Month and
// weekday names have no place in a numeric stamp: a month name becomes the month's number
// and a weekday is left out. A name the system does not know gives the formats of its
// fallback locale (Qt's C locale; on Windows RegionalFormats' defaults), never an error.
RegionalFormats RegionalFormatsFor(std::string_view name);

// The user's date and time formats.
RegionalFormats SystemRegionalFormats();

}  // namespace zv
