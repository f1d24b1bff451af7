#pragma once

#include <memory>
#include <string>

#include "platform/InstanceGuard.h"

namespace zv {

// On X11 another copy is an unowned top-level window of another process with the
// application's title; where other programs' windows cannot be listed, a lock named after
// the title, held for the life of the process. `title` is UTF-8. Needs a QGuiApplication.
std::unique_ptr<InstanceGuard> MakeInstanceGuard(std::string title);

}  // namespace zv
