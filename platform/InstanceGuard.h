#pragma once

namespace zv {

// Tells whether another copy of the program is running. Each system makes its own guard:
// see InstanceGuardQt.h and InstanceGuardWin32.h.
class InstanceGuard {
public:
    virtual ~InstanceGuard() = default;
    virtual bool AnotherCopyRuns() = 0;
};

}  // namespace zv
