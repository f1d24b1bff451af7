#pragma once

#include <memory>
#include <string>

namespace zv {

// Tells whether another copy of the program is running. On X11 that is an unowned
// top-level window of another process with the application's title; where other
// programs' windows cannot be listed, a lock named after the title, held for the life of
// the process.
class InstanceGuard {
public:
    virtual ~InstanceGuard() = default;
    virtual bool AnotherCopyRuns() = 0;
};

// `title` is UTF-8. Needs a QGuiApplication.
std::unique_ptr<InstanceGuard> MakeInstanceGuard(std::string title);

}  // namespace zv
