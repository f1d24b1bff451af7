#include "platform/InstanceGuardX11.h"

#include <unistd.h>

#include <QList>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/Xcb.h"

namespace zv {
namespace {

using xcb::Own;
using xcb::Reply;

// Windows compares at most 127 characters of a window's title.
constexpr qsizetype kTitleLength = 127;

class X11InstanceGuard final : public InstanceGuard {
public:
    X11InstanceGuard(xcb_connection_t* connection, std::string title)
        : connection_(connection), title_(std::move(title)) {}

    bool AnotherCopyRuns() override {
        const auto [clientList, netWmName, netWmPid, utf8String] = xcb::Atoms<4>(
            connection_, {"_NET_CLIENT_LIST", "_NET_WM_NAME", "_NET_WM_PID", "UTF8_STRING"});
        clientList_ = clientList;
        netWmName_ = netWmName;
        netWmPid_ = netWmPid;
        utf8String_ = utf8String;
        // Every question goes out before the first answer is read: one round trip per window
        // would add up on a desktop with hundreds of them.
        std::vector<Questions> asked;
        for (const xcb_window_t window : TopLevelWindows())
            if (!MadeByUs(window)) asked.push_back(Ask(window));
        bool found = false;
        for (const Questions& questions : asked) found |= IsAnotherCopy(questions);
        return found;
    }

private:
    // What tells another copy's window: its process, its owner and its title.
    struct Questions {
        xcb_get_property_cookie_t pid;
        xcb_get_property_cookie_t owner;
        xcb_get_property_cookie_t netWmName;
        xcb_get_property_cookie_t wmName;
    };

    // All top-level windows, mapped or not: the root's children, among them a starting copy's
    // window that no one has mapped yet, and the window manager's list of its clients, which
    // it has moved into frames of its own.
    std::vector<xcb_window_t> TopLevelWindows() const {
        std::vector<xcb_window_t> windows;
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (; screens.rem; xcb_screen_next(&screens)) {
            const xcb_window_t root = screens.data->root;
            const auto listCookie =
                xcb_get_property(connection_, 0, root, clientList_, XCB_ATOM_WINDOW, 0, 1u << 16);
            const auto treeCookie = xcb_query_tree(connection_, root);
            const auto list = Own(xcb_get_property_reply(connection_, listCookie, nullptr));
            if (list && list->type == XCB_ATOM_WINDOW && list->format == 32) {
                const auto* ids =
                    static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
                windows.insert(windows.end(), ids,
                               ids + xcb_get_property_value_length(list.get()) / 4);
            }
            const auto tree = Own(xcb_query_tree_reply(connection_, treeCookie, nullptr));
            if (!tree) continue;
            const auto* children = xcb_query_tree_children(tree.get());
            windows.insert(windows.end(), children,
                           children + xcb_query_tree_children_length(tree.get()));
        }
        std::sort(windows.begin(), windows.end());
        windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
        return windows;
    }

    bool MadeByUs(xcb_window_t window) const {
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        return (window & ~setup->resource_id_mask) == setup->resource_id_base;
    }

    Questions Ask(xcb_window_t window) const {
        return {Request(window, netWmPid_, XCB_ATOM_CARDINAL),
                Request(window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_ANY),
                Request(window, netWmName_, utf8String_),
                Request(window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY)};
    }

    // Unowned, titled as we are, and not marked with our own process id. Reads every answer.
    bool IsAnotherCopy(const Questions& asked) const {
        const auto pid = Answer(asked.pid);
        const auto owner = Answer(asked.owner);
        const auto netWmName = Answer(asked.netWmName);
        const auto wmName = Answer(asked.wmName);
        const bool ours = pid && pid->format == 32 &&
                          xcb_get_property_value_length(pid.get()) == 4 &&
                          *static_cast<const uint32_t*>(xcb_get_property_value(pid.get())) ==
                              static_cast<uint32_t>(::getpid());
        if (ours || (owner && owner->type != XCB_ATOM_NONE)) return false;
        return Title(netWmName.get(), wmName.get()).toUcs4().mid(0, kTitleLength) ==
               QString::fromStdString(title_).toUcs4();
    }

    // _NET_WM_NAME in UTF-8, else WM_NAME (Latin-1 when typed STRING).
    QString Title(xcb_get_property_reply_t* netWmName, xcb_get_property_reply_t* wmName) const {
        if (netWmName && netWmName->type == utf8String_)
            return QString::fromUtf8(Value(*netWmName));
        if (!wmName || wmName->type == XCB_ATOM_NONE) return {};
        return wmName->type == XCB_ATOM_STRING ? QString::fromLatin1(Value(*wmName))
                                               : QString::fromUtf8(Value(*wmName));
    }

    xcb_get_property_cookie_t Request(xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type) const {
        return xcb_get_property(connection_, 0, window, property, type, 0, 1024);
    }

    Reply<xcb_get_property_reply_t> Answer(xcb_get_property_cookie_t cookie) const {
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
