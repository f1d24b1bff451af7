// Another program's top-level window for the single-instance tests:
//   foreign_window TITLE [--owned] [--wm-name-only] [--unmapped] [--framed]
// maps a window titled TITLE (owned by a second window of its own with --owned; with the
// title in WM_NAME only with --wm-name-only; left unmapped with --unmapped; inside an
// untitled frame, as a window manager puts it, with --framed), prints its id and waits to be
// killed.
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

xcb_atom_t Atom(xcb_connection_t* c, std::string_view name) {
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

xcb_window_t Window(xcb_connection_t* c, xcb_screen_t* screen, xcb_window_t parent) {
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, parent, 10, 10, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    return window;
}

void SetText(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
             std::string_view text) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 8,
                        static_cast<uint32_t>(text.size()), text.data());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string_view title = argv[1];
    bool owned = false;
    bool wmNameOnly = false;
    bool unmapped = false;
    bool framed = false;
    for (int i = 2; i < argc; ++i) {
        owned |= std::strcmp(argv[i], "--owned") == 0;
        wmNameOnly |= std::strcmp(argv[i], "--wm-name-only") == 0;
        unmapped |= std::strcmp(argv[i], "--unmapped") == 0;
        framed |= std::strcmp(argv[i], "--framed") == 0;
    }

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;

    xcb_window_t parent = screen->root;
    if (framed) {
        parent = Window(c, screen, screen->root);
        xcb_map_window(c, parent);
    }
    const xcb_window_t window = Window(c, screen, parent);
    SetText(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, title);
    if (!wmNameOnly) SetText(c, window, Atom(c, "_NET_WM_NAME"), Atom(c, "UTF8_STRING"), title);
    const uint32_t pid = static_cast<uint32_t>(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, Atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL,
                        32, 1, &pid);
    if (owned) {
        const xcb_window_t owner = Window(c, screen, screen->root);
        SetText(c, owner, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "Owner");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR,
                            XCB_ATOM_WINDOW, 32, 1, &owner);
        xcb_map_window(c, owner);
    }
    if (!unmapped) xcb_map_window(c, window);
    // A round trip: the server has done all of the above before anyone hears of it.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    std::printf("%u\n", window);
    std::fflush(stdout);
    while (true) pause();
}
