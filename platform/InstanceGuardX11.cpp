#include "platform/InstanceGuardX11.h"

#include <unistd.h>

#include <QList>
#include <QString>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace zv {
namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> Own(T* reply) {
    return Reply<T>(reply, &std::free);
}

// Windows compares at most 127 characters of a window's title.
constexpr qsizetype kTitleLength = 127;

class X11InstanceGuard final : public InstanceGuard {
public:
    X11InstanceGuard(xcb_connection_t* connection, std::string title)
        : connection_(connection), title_(std::move(title)) {}

    bool AnotherCopyRuns() override {
        clientList_ = Atom("_NET_CLIENT_LIST");
        netWmName_ = Atom("_NET_WM_NAME");
        netWmPid_ = Atom("_NET_WM_PID");
        utf8String_ = Atom("UTF8_STRING");
        for (const xcb_window_t window : TopLevelWindows()) {
            if (!Ours(window) && IsUnownedCopy(window)) return true;
        }
        return false;
    }

private:
    xcb_atom_t Atom(std::string_view name) const {
        const auto cookie =
            xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.data());
        const auto reply = Own(xcb_intern_atom_reply(connection_, cookie, nullptr));
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    // The window manager's list of client windows when it publishes one; else the root's
    // children, which are then the clients themselves.
    std::vector<xcb_window_t> TopLevelWindows() const {
        std::vector<xcb_window_t> windows;
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (; screens.rem; xcb_screen_next(&screens)) {
            const xcb_window_t root = screens.data->root;
            const auto list = Own(xcb_get_property_reply(
                connection_,
                xcb_get_property(connection_, 0, root, clientList_, XCB_ATOM_WINDOW, 0, 1u << 16),
                nullptr));
            if (list && list->type == XCB_ATOM_WINDOW && list->format == 32) {
                const auto* ids =
                    static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
                const auto count = xcb_get_property_value_length(list.get()) / 4;
                windows.insert(windows.end(), ids, ids + count);
                continue;
            }
            const auto tree =
                Own(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), nullptr));
            if (!tree) continue;
            const auto* children = xcb_query_tree_children(tree.get());
            windows.insert(windows.end(), children,
                           children + xcb_query_tree_children_length(tree.get()));
        }
        return windows;
    }

    // Made through our own connection, or marked with our process id.
    bool Ours(xcb_window_t window) const {
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        if ((window & ~setup->resource_id_mask) == setup->resource_id_base) return true;
        const auto pid = Property(window, netWmPid_, XCB_ATOM_CARDINAL);
        return pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) == 4 &&
               *static_cast<const uint32_t*>(xcb_get_property_value(pid.get())) ==
                   static_cast<uint32_t>(::getpid());
    }

    bool IsUnownedCopy(xcb_window_t window) const {
        const auto owner = Property(window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_ANY);
        if (owner && owner->type != XCB_ATOM_NONE) return false;
        return Title(window).toUcs4().mid(0, kTitleLength) ==
               QString::fromStdString(title_).toUcs4();
    }

    // _NET_WM_NAME in UTF-8, else WM_NAME (Latin-1 when typed STRING).
    QString Title(xcb_window_t window) const {
        if (const auto name = Property(window, netWmName_, utf8String_);
            name && name->type == utf8String_)
            return QString::fromUtf8(Value(*name));
        const auto name = Property(window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY);
        if (!name || name->type == XCB_ATOM_NONE) return {};
        return name->type == XCB_ATOM_STRING ? QString::fromLatin1(Value(*name))
                                             : QString::fromUtf8(Value(*name));
    }

    Reply<xcb_get_property_reply_t> Property(xcb_window_t window, xcb_atom_t property,
                                             xcb_atom_t type) const {
        const auto cookie = xcb_get_property(connection_, 0, window, property, type, 0, 1024);
        // A window may be gone by now; its error must not reach Qt's event queue.
        xcb_generic_error_t* error = nullptr;
        auto reply = Own(xcb_get_property_reply(connection_, cookie, &error));
        std::free(error);
        return reply;
    }

    static QByteArray Value(xcb_get_property_reply_t& reply) {
        return QByteArray(static_cast<const char*>(xcb_get_property_value(&reply)),
                          xcb_get_property_value_length(&reply));
    }

    xcb_connection_t* connection_;
    std::string title_;
    xcb_atom_t clientList_ = XCB_ATOM_NONE;
    xcb_atom_t netWmName_ = XCB_ATOM_NONE;
    xcb_atom_t netWmPid_ = XCB_ATOM_NONE;
    xcb_atom_t utf8String_ = XCB_ATOM_NONE;
};

}  // namespace

std::unique_ptr<InstanceGuard> MakeX11InstanceGuard(xcb_connection_t* connection,
                                                    std::string title) {
    return std::make_unique<X11InstanceGuard>(connection, std::move(title));
}

}  // namespace zv
