#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>

#include "platform/TaskBar.h"
#include "platform/Xcb.h"

namespace zv {

// The state goes beside those the window has: Qt keeps them when it shows the window.
void KeepOffTaskBar(QWindow& window) {
    // The offscreen platform answers for X11 too, but its windows are on no display.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() != u"xcb" || !x11 || !x11->connection()) return;
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t state = xcb::Atom(connection, "_NET_WM_STATE");
    const xcb_atom_t skipTaskBar = xcb::Atom(connection, "_NET_WM_STATE_SKIP_TASKBAR");

    const auto states = xcb::Own(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr));
    if (states && states->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(states.get()));
        const auto* end = atoms + xcb_get_property_value_length(states.get()) / 4;
        if (std::find(atoms, end, skipTaskBar) != end) return;
    }
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 1,
                        &skipTaskBar);
}

}  // namespace zv
