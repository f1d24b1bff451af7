#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <memory>
#include <string>

#include "platform/InstanceGuard.h"

namespace zv {

// Another copy is an unowned top-level window titled `title` (code page 1251) other than
// `applicationWindow`, the program's own hidden application window: every top-level window
// is walked from the first in Z order. At most 127 characters of a title are read, so the
// first 127 characters of each title are compared: a longer title matches any title that
// starts with the same 127 characters. The front end creates its application window with
// the title before it asks, so that a second copy is refused from the first moment.
std::unique_ptr<InstanceGuard> MakeInstanceGuard(HWND applicationWindow, std::string title);

}  // namespace zv
