#include "platform/Display.h"

#ifdef ZAVORORA_X11
#include <xcb/xcb.h>
#endif

namespace zv {

bool DisplayOpens(const std::string& display) {
    if (display.empty()) return false;
#ifdef ZAVORORA_X11
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const bool opened = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return opened;
#else
    return true;
#endif
}

}  // namespace zv
