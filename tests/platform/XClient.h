#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Process.h"

namespace zvtest {

// A test's own connection to an X server, to look at the windows other processes show.
class XClient {
public:
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    struct Window {
        xcb_window_t id = 0;
        std::string title;  // _NET_WM_NAME, else WM_NAME
        pid_t pid = 0;      // _NET_WM_PID
        bool viewable = false;
        bool owned = false;  // has WM_TRANSIENT_FOR
        int x = 0;           // client area on the screen
        int y = 0;
        int width = 0;
        int height = 0;
    };

    // The root window's children, which are the top-level windows when no window manager
    // runs.
    std::vector<Window> TopLevelWindows();
    std::optional<Window> Find(xcb_window_t id);
    bool Exists(xcb_window_t id);

    // Whether the window's _NET_WM_STATE holds `state`, and what a window manager does to
    // a window it has withdrawn: drops its states.
    bool HasState(xcb_window_t id, const char* state);
    void DropStates(xcb_window_t id);

    // Publishes `windows` as the window manager's client list; nothing removes the list.
    void SetClientList(const std::optional<std::vector<xcb_window_t>>& windows);

    // Gives each of `characters` a key of its own on the keyboard map, so that xdotool
    // types them without remapping a key for each one: a program busy elsewhere would
    // read such a key in the wrong map. Call it before starting the program.
    void AddKeys(std::u32string_view characters);

    // What a close box does: asks the window to close.
    void RequestClose(xcb_window_t id);

    // The pixels of a viewable window on a screen of 24 bits, 0xRRGGBB each, row after row;
    // nothing when they cannot be read.
    struct Image {
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> pixels;
        bool operator==(const Image&) const = default;
    };
    std::optional<Image> Capture(xcb_window_t id);

    // The window's icons (_NET_WM_ICON): for each, its width, its height and its pixels
    // 0xAARRGGBB.
    std::vector<std::uint32_t> Icons(xcb_window_t id);

private:
    xcb_atom_t Atom(const char* name);

    xcb_connection_t* connection_;
    xcb_window_t root_;
};

// Another program's window with a title, shown by the foreign_window helper until this
// object goes.
class ForeignWindow {
public:
    ForeignWindow(XClient& x, const std::string& helper, const std::vector<std::string>& args);
    ~ForeignWindow();
    ForeignWindow(const ForeignWindow&) = delete;
    ForeignWindow& operator=(const ForeignWindow&) = delete;
    xcb_window_t Id() const { return id_; }

private:
    XClient& x_;
    Process process_;
    xcb_window_t id_ = 0;
};

}  // namespace zvtest
