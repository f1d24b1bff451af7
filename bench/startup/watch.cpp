// Starts a program and times it from outside: from the start of the process to its first
// paint, the first drawing into a window of its own on the X display (seen through the
// Damage extension); then it ends the program and reports its peak resident memory.
//   startup_watch PROGRAM    prints "MILLISECONDS PEAK_KB"
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace {

// Every window made on the display gets a damage record as it is created, before it can be
// mapped and drawn, so the first drawing is never missed.
bool WaitForFirstPaint(xcb_connection_t* c, uint8_t damageNotify) {
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    while (true) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
                xcb_damage_create(c, xcb_generate_id(c), created->window,
                                  XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                xcb_flush(c);
            }
            std::free(event);
            if (type == damageNotify) return true;
        }
        if (xcb_connection_has_error(c) || poll(&fd, 1, 30000) <= 0) return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: startup_watch PROGRAM\n");
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "startup_watch: no X display\n");
        return 1;
    }
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c, &xcb_damage_id);
    if (!damage || !damage->present) {
        std::fprintf(stderr, "startup_watch: the X server has no Damage extension\n");
        return 1;
    }
    std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* args[] = {argv[1], nullptr};
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawn(&pid, argv[1], &actions, nullptr, args, environ) != 0) {
        std::fprintf(stderr, "startup_watch: cannot start %s\n", argv[1]);
        return 1;
    }
    const bool painted = WaitForFirstPaint(c, damage->first_event + XCB_DAMAGE_NOTIFY);
    const auto took = std::chrono::steady_clock::now() - start;
    // Ended at once, so that the peak is the one reached up to the first paint; a program
    // that quits by itself at its first paint has its peak kept all the same.
    kill(pid, SIGKILL);
    rusage usage{};
    wait4(pid, nullptr, 0, &usage);
    if (!painted) {
        std::fprintf(stderr, "startup_watch: %s painted no window\n", argv[1]);
        return 1;
    }
    std::printf("%.1f %ld\n", std::chrono::duration<double, std::milli>(took).count(),
                usage.ru_maxrss);
    return 0;
}
