#pragma once

#include <string>

namespace zv {

// Whether windows can be shown on the X display named `display` (as DISPLAY names it):
// it is named and a connection to it opens. Needs no application object, so that a
// program can tell before it makes one whether it can show anything at all.
bool DisplayOpens(const std::string& display);

}  // namespace zv
