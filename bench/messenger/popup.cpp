// Sends one checked message to a messenger service and times it from outside, from the
// moment its datagram leaves: until the acknowledgement comes back (the message is
// stored), and with --box until the box it opens is mapped and first drawn on the X display
// of DISPLAY (seen through the Damage extension); that box is then closed as its close box
// would close it, and gone before this ends. With --word, the message's text or its sender's
// host name is one word of LETTERS letters, and the box is waited for 2 minutes instead of
// 10 s. Binds UDP 2425, where the answer comes.
//   messenger_popup ADDRESS PACKET_NO [--box] [--word text|host LETTERS]
// prints "ACK_MS" or "ACK_MS MAP_MS PAINT_MS".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "tools/ipmsg/Ipmsg.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

int BoundPort() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(zv::ipmsg::kPort);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror("messenger_popup: UDP 2425");
        std::exit(1);
    }
    return fd;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// The X side: every window made on the display gets a damage record as it is made, and
// the box is the first one mapped.
class Screen {
public:
    Screen() : c_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(c_)) Fail("no X display");
        const auto* damage = xcb_get_extension_data(c_, &xcb_damage_id);
        if (!damage || !damage->present) Fail("no Damage extension");
        damageNotify_ = static_cast<uint8_t>(damage->first_event + XCB_DAMAGE_NOTIFY);
        std::free(xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        protocols_ = Atom(c_, "WM_PROTOCOLS");
        deleteWindow_ = Atom(c_, "WM_DELETE_WINDOW");
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    ~Screen() { xcb_disconnect(c_); }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    int Descriptor() const { return xcb_get_file_descriptor(c_); }

    // Reads what the server reported.
    void Read() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
                xcb_damage_create(c_, xcb_generate_id(c_), created->window,
                                  XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                xcb_flush(c_);
            } else if (type == XCB_MAP_NOTIFY && !box_) {
                box_ = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
                mapped = Clock::now();
            } else if (type == XCB_DESTROY_NOTIFY && box_ &&
                       reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == *box_) {
                gone = true;
            } else if (type == damageNotify_ && box_ && !painted &&
                       reinterpret_cast<xcb_damage_notify_event_t*>(event)->drawable == *box_) {
                painted = Clock::now();
            }
            std::free(event);
        }
        if (xcb_connection_has_error(c_)) Fail("the X connection broke");
    }

    // What a close box does: asks the window to close.
    void CloseBox() {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = *box_;
        event.type = protocols_;
        event.data.data32[0] = deleteWindow_;
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c_, 0, *box_, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(c_);
    }

    std::optional<Clock::time_point> mapped;
    std::optional<Clock::time_point> painted;
    bool gone = false;

private:
    [[noreturn]] static void Fail(const char* why) {
        std::fprintf(stderr, "messenger_popup: %s\n", why);
        std::exit(1);
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_atom_t protocols_ = XCB_ATOM_NONE;
    xcb_atom_t deleteWindow_ = XCB_ATOM_NONE;
    uint8_t damageNotify_ = 0;
    std::optional<xcb_window_t> box_;
};

}  // namespace

int main(int argc, char* argv[]) {
    bool box = false;
    std::string wordIn;  // "text" or "host", when one is a long word
    std::string word;
    bool usage = argc < 3;
    for (int i = 3; i < argc && !usage; ++i) {
        const std::string option = argv[i];
        if (option == "--box") {
            box = true;
        } else if (option == "--word" && i + 2 < argc) {
            wordIn = argv[++i];
            word = std::string(std::stoul(argv[++i]), 'x');
            usage = wordIn != "text" && wordIn != "host";
        } else {
            usage = true;
        }
    }
    if (usage) {
        std::fprintf(
            stderr,
            "usage: messenger_popup ADDRESS PACKET_NO [--box] [--word text|host LETTERS]\n");
        return 2;
    }
    const auto packetNo = static_cast<std::uint32_t>(std::stoul(argv[2]));
    const int port = BoundPort();
    std::optional<Screen> screen;
    if (box) screen.emplace();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(zv::ipmsg::kPort);
    inet_pton(AF_INET, argv[1], &to.sin_addr);
    const std::string text =
        wordIn == "text" ? word : "Замер: сообщение номер " + std::string(argv[2]);
    const std::string datagram =
        zv::ipmsg::Encode({packetNo, "bench", wordIn == "host" ? word : "benchhost",
                           zv::ipmsg::kSendMsg | zv::ipmsg::kSendCheckOpt, text + '\0'});

    const auto sent = Clock::now();
    sendto(port, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    std::optional<Clock::time_point> acked;
    const int wait = word.empty() ? 10 : 120;
    const auto deadline = sent + std::chrono::seconds(wait);
    std::array<char, zv::ipmsg::kMaxDatagram + 1> buffer;
    while (!acked || (screen && (!screen->painted || !screen->gone))) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        std::array<pollfd, 2> fds{pollfd{port, POLLIN, 0},
                                  pollfd{screen ? screen->Descriptor() : -1, POLLIN, 0}};
        if (left.count() <= 0 ||
            poll(fds.data(), fds.size(), static_cast<int>(left.count())) <= 0) {
            std::fprintf(stderr, "messenger_popup: no %s within %d s\n",
                         acked ? "box" : "acknowledgement", wait);
            return 1;
        }
        for (ssize_t got; (got = recv(port, buffer.data(), buffer.size(), 0)) > 0;) {
            const auto packet = zv::ipmsg::Decode({buffer.data(), static_cast<std::size_t>(got)});
            if (!acked && packet && packet->Command() == zv::ipmsg::kRecvMsg &&
                zv::ipmsg::AckedPacketNo(*packet) == packetNo)
                acked = Clock::now();
        }
        if (!screen) continue;
        const bool wasPainted = screen->painted.has_value();
        screen->Read();
        if (!wasPainted && screen->painted) screen->CloseBox();
    }
    if (screen) {
        std::printf("%.3f %.3f %.3f\n", Ms(*acked - sent), Ms(*screen->mapped - sent),
                    Ms(*screen->painted - sent));
    } else {
        std::printf("%.3f\n", Ms(*acked - sent));
    }
    return 0;
}
