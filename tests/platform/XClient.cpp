#include "XClient.h"

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace zvtest {
namespace {

template <typename T>
std::unique_ptr<T, decltype(&std::free)> Own(T* reply) {
    return {reply, &std::free};
}

}  // namespace

XClient::XClient(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(connection_)) throw std::runtime_error("cannot open " + display);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

XClient::~XClient() {
    xcb_disconnect(connection_);
}

xcb_atom_t XClient::Atom(const char* name) {
    const auto reply = Own(xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::string_view(name).size()), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::vector<XClient::Window> XClient::TopLevelWindows() {
    std::vector<Window> windows;
    const auto tree =
        Own(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
    if (!tree) return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        if (auto window = Find(children[i])) windows.push_back(*window);
    }
    return windows;
}

std::optional<XClient::Window> XClient::Find(xcb_window_t id) {
    const auto attributes = Own(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, id), nullptr));
    const auto geometry =
        Own(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, id), nullptr));
    const auto origin = Own(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, id, root_, 0, 0), nullptr));
    if (!attributes || !geometry || !origin) return std::nullopt;

    auto property = [&](xcb_atom_t name) {
        return Own(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, id, name, XCB_ATOM_ANY, 0, 1024),
            nullptr));
    };
    auto text = [](const xcb_get_property_reply_t* reply) {
        return std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                           static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    };
    Window window;
    window.id = id;
    window.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    window.x = origin->dst_x;
    window.y = origin->dst_y;
    window.width = geometry->width;
    window.height = geometry->height;
    if (const auto name = property(Atom("_NET_WM_NAME")); name && name->type != XCB_ATOM_NONE)
        window.title = text(name.get());
    else if (const auto legacy = property(XCB_ATOM_WM_NAME); legacy)
        window.title = text(legacy.get());
    if (const auto pid = property(Atom("_NET_WM_PID"));
        pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) == 4)
        window.pid =
            static_cast<pid_t>(*static_cast<const uint32_t*>(xcb_get_property_value(pid.get())));
    const auto owner = property(XCB_ATOM_WM_TRANSIENT_FOR);
    window.owned = owner && owner->type != XCB_ATOM_NONE;
    return window;
}

bool XClient::Exists(xcb_window_t id) {
    return Own(xcb_get_window_attributes_reply(
               connection_, xcb_get_window_attributes(connection_, id), nullptr)) != nullptr;
}

bool XClient::HasState(xcb_window_t id, const char* state) {
    const auto states = Own(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, id, Atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 1024),
        nullptr));
    if (!states || states->format != 32) return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(states.get()));
    const auto* end = atoms + xcb_get_property_value_length(states.get()) / 4;
    return std::find(atoms, end, Atom(state)) != end;
}

void XClient::DropStates(xcb_window_t id) {
    xcb_delete_property(connection_, id, Atom("_NET_WM_STATE"));
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void XClient::SetClientList(const std::optional<std::vector<xcb_window_t>>& windows) {
    const xcb_atom_t list = Atom("_NET_CLIENT_LIST");
    if (windows)
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, list, XCB_ATOM_WINDOW, 32,
                            static_cast<uint32_t>(windows->size()), windows->data());
    else
        xcb_delete_property(connection_, root_, list);
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void XClient::AddKeys(std::u32string_view characters) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const auto count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    const auto map = Own(xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr));
    if (!map) throw std::runtime_error("cannot read the keyboard map");
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int perKey = map->keysyms_per_keycode;

    auto next = characters.begin();
    for (int key = 0; key < count && next != characters.end(); ++key) {
        bool unused = true;
        for (int level = 0; level < perKey; ++level) unused &= keysyms[key * perKey + level] == 0;
        if (!unused) continue;
        // Unicode keysyms: the character's code point with 0x1000000 set.
        const xcb_keysym_t keysym[2] = {0x1000000u | *next, 0x1000000u | *next};
        xcb_change_keyboard_mapping(
            connection_, 1, static_cast<xcb_keycode_t>(setup->min_keycode + key), 2, keysym);
        ++next;
    }
    if (next != characters.end()) throw std::runtime_error("no free keys left");
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void XClient::RequestClose(xcb_window_t id) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = Atom("WM_PROTOCOLS");
    event.data.data32[0] = Atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection_, 0, id, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
}

std::optional<XClient::Image> XClient::Capture(xcb_window_t id) {
    const auto geometry =
        Own(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, id), nullptr));
    if (!geometry || geometry->depth != 24) return std::nullopt;
    const auto reply =
        Own(xcb_get_image_reply(connection_,
                                xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, id, 0, 0,
                                              geometry->width, geometry->height, ~0u),
                                nullptr));
    Image image{geometry->width, geometry->height, {}};
    const auto count =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    if (!reply || static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) != count * 4)
        return std::nullopt;
    // Four bytes a pixel, blue first; the fourth holds nothing.
    const uint8_t* data = xcb_get_image_data(reply.get());
    image.pixels.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        image.pixels[i] =
            uint32_t{data[4 * i + 2]} << 16 | uint32_t{data[4 * i + 1]} << 8 | data[4 * i];
    return image;
}

std::vector<std::uint32_t> XClient::Icons(xcb_window_t id) {
    const auto reply = Own(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, id, Atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 0, 1u << 20),
        nullptr));
    if (!reply || reply->format != 32) return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

ForeignWindow::ForeignWindow(XClient& x, const std::string& helper,
                             const std::vector<std::string>& args)
    : x_(x),
      process_(
          [&] {
              std::vector<std::string> argv{helper};
              argv.insert(argv.end(), args.begin(), args.end());
              return argv;
          }(),
          Process::Options{.captureStdout = true, .quiet = false, .workingDir = {}}) {
    const auto line = process_.ReadLine(std::chrono::seconds(10));
    if (!line) throw std::runtime_error("foreign_window did not start");
    id_ = static_cast<xcb_window_t>(std::stoul(*line));
}

// Waits for the server to drop the window too, so that the next test does not see it.
ForeignWindow::~ForeignWindow() {
    process_.Signal(SIGTERM);
    process_.Wait(std::chrono::seconds(10));
    WaitUntil([this] { return !x_.Exists(id_); });
}

}  // namespace zvtest
