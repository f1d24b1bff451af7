#pragma once

#include "core/History.h"

namespace zv {

// The user's date and time formats, from the system locale.
RegionalFormats SystemRegionalFormats();

}  // namespace zv
