#pragma once

#include <xcb/xcb.h>

#include <memory>
#include <string>

#include "platform/InstanceGuard.h"

namespace zv {

// Looks for an unowned top-level window of another program titled `title` (UTF-8), mapped or
// not, on the display of `connection`, which must outlive the guard.
std::unique_ptr<InstanceGuard> MakeX11InstanceGuard(xcb_connection_t* connection,
                                                    std::string title);

}  // namespace zv
