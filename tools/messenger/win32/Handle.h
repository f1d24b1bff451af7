#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <memory>

namespace zv::messenger {

struct HandleClosing {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};

// A kernel object's handle, closed when it goes; none is null, never INVALID_HANDLE_VALUE.
using Handle = std::unique_ptr<void, HandleClosing>;

// `handle` as a Handle, whichever of the two values for none a function returned.
inline Handle Own(HANDLE handle) {
    return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

}  // namespace zv::messenger
