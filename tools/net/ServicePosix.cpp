/*
 * The POSIX side of `net`'s talk with the messenger service. Requests go over a Unix stream socket
 * in the user's state folder, framed by ipmsg, and the reply is read until its frame is whole.
 * StartService spawns the `messenger` beside `net` in a new session and waits on a pipe for its
 * report. StopService first sends a stop request, falls back to SIGTERM to the process noted in
 * the lock, then waits on the lock. The login entry is an XDG desktop file, written through a
 * temporary file.
 */
#include "tools/net/Service.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "core/Descriptor.h"
#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/UserState.h"

// Handed to posix_spawn so that the service inherits `net`'s environment.
extern char** environ;

namespace zv::net {

namespace {

using ipmsg::Error;

// A send takes at most four seconds and a name lookup; a service that stays silent far
// longer is stuck, and `net` must not hang its caller.
constexpr int kAnswerMs = 60000;

// Reads errno at once, so it must be called before anything else can change it.
std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::filesystem::path SocketPath(const std::filesystem::path& folder) {
    return folder / "messenger.socket";
}

// A send may take only part of the bytes, so it loops. MSG_NOSIGNAL makes a closed peer fail with
// EPIPE instead of raising SIGPIPE, which would kill `net`.
void SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        auto sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0) throw Error(SystemError("Cannot reach the messenger service"));
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// Reads until the reply's frame is whole, the service closes, or it stays silent too long.
std::string ReceiveReply(int fd) {
    // FrameSize gives the whole frame's size once the header can be read. If it says 100 and 40
    // bytes are in, the loop polls again. The 60-second limit applies to each wait, not to the
    // whole reply. End of stream returns what came, and ServiceReply rejects an empty or short
    // frame.
    std::string received;
    char buffer[65536];
    for (;;) {
        auto size = ipmsg::FrameSize(received, ipmsg::kMaxReply);
        if (size && received.size() >= *size) return received;
        if (!size && received.size() >= ipmsg::kFrameHeader) return received;  // not ours
        pollfd wait{fd, POLLIN, 0};
        int ready = poll(&wait, 1, kAnswerMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) throw Error("The messenger service did not answer.");
        auto got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return received;
        received.append(buffer, static_cast<std::size_t>(got));
    }
}

// Resolves `net`'s own path through the Linux /proc link, so `messenger` is found whatever the
// working folder or the name it was called by.
std::filesystem::path Beside(const char* name) {
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw Error("Cannot find this program's folder: " + error.message());
    return self.parent_path() / name;
}

// The Exec value of a desktop entry that runs `program` with `arguments`: the path quoted,
// with the escapes of the quoting and of the value itself, and field codes disarmed.
std::string ExecValue(const std::string& program, const std::string& arguments) {
    // For example, the path /a%b gives "/a%%b" start messenger. Control characters are refused
    // because a line break would end the Exec line.
    std::string quoted = "\"";
    for (char c : program) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            throw Error("Cannot start at login a program whose path holds control characters: " +
                        program);
        }
        if (c == '\\')
            quoted += "\\\\\\\\";  // escaped in the quoting, then in the value
        else if (c == '"' || c == '`' || c == '$')
            quoted += std::string("\\\\") + c;
        else if (c == '%')
            quoted += "%%";
        else
            quoted += c;
    }
    return quoted + "\" " + arguments;
}

std::filesystem::path AutostartPath() {
    return ipmsg::ConfigFolder("programs started at login") / "autostart" /
           "io.github.zavorora.Messenger.desktop";
}

}  // namespace

const std::string_view kServiceUsage =
    "  net start messenger              start the messenger service, which keeps this\n"
    "                                   computer listed, keeps the list of hosts and sends\n"
    "                                   for net at once\n"
    "  net stop messenger               stop the messenger service\n"
    "  net start messenger --at-login   start the messenger service at every login\n"
    "  net stop messenger --at-login    no longer start it at login\n";

std::optional<ipmsg::Reply> AskService(const std::filesystem::path& folder,
                                       const ipmsg::Request& request) {
    // A path that leaves no room for the closing zero byte of the zeroed sun_path cannot be bound
    // by any service. So it counts as no service, as does any failed connect.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = SocketPath(folder);
    if (path.size() >= sizeof address.sun_path) return std::nullopt;  // none could listen there
    path.copy(address.sun_path, path.size());
    // CLOEXEC keeps this socket out of any program `net` later starts.
    Descriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.Get() < 0) throw Error(SystemError("Cannot open a local socket"));
    if (connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return std::nullopt;
    }
    SendAll(fd.Get(), ipmsg::EncodeRequest(request));
    return ServiceReply(ReceiveReply(fd.Get()));
}

void StartService() {
    auto program = Beside("messenger");
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw Error(SystemError("Cannot start the messenger service"));
    Descriptor reading(ends[0]);
    // Kept off descriptor 3, which the child's end is moved to.
    Descriptor writing(fcntl(ends[1], F_DUPFD_CLOEXEC, 4));
    // Only the duplicate is kept. Both ends are close-on-exec, so only descriptor 3, which dup2
    // makes without that flag, reaches the child.
    close(ends[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The detached service writes nothing to `net`'s terminal and reads nothing from it.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writing.Get(), 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own detaches the service from the terminal, so it outlives the terminal's
    // hangup.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::string name = program.string();
    std::string report = "--report-fd=3";
    char* argv[] = {name.data(), report.data(), nullptr};
    pid_t child = 0;
    int failed = posix_spawn(&child, name.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed) {
        errno = failed;
        throw Error(SystemError("Cannot start " + name));
    }
    // `net`'s copy of the write end must be closed first. Otherwise the read below would never see
    // end of file once the child closes its end or exits.
    writing.Close();

    std::string said;
    char buffer[512];
    for (;;) {
        auto got = read(reading.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        said.append(buffer, static_cast<std::size_t>(got));
    }
    if (said == ipmsg::kReady) return;
    // When the report is anything but exactly kReady, this waits for the child to end and reaps it
    // before its words become the error.
    waitpid(child, nullptr, 0);
    while (!said.empty() && said.back() == '\n') said.pop_back();
    throw Error(said.empty() ? "The messenger service ended as it started." : said);
}

std::string NotAnsweringText(const std::filesystem::path& folder) {
    return "The messenger service runs but does not answer on " + SocketPath(folder).string() +
           ": stop it with 'net stop messenger' and start it again.";
}

// With no answer, the lock tells whether a service runs at all. A note that is not a number leaves
// pid at 0 and ends in the not-answering error.
void StopService(const std::filesystem::path& folder) {
    auto reply = AskService(folder, {ipmsg::Request::Command::kStop, {}, {}, false});
    if (reply && !reply->ok) throw Error(reply->text);
    if (!reply) {
        if (!ServiceRuns(folder)) throw Error("The messenger service is not running.");
        // Its lock notes its process; it ends on SIGTERM as on a stop request.
        int pid = 0;
        const std::string note = ipmsg::LockNote(folder / "messenger.lock");
        std::from_chars(note.data(), note.data() + note.size(), pid);
        if (pid <= 0 || kill(pid, SIGTERM) != 0)
            throw Error(NotAnsweringText(folder) + " Its process could not be told to stop.");
    }
    // Taking the lock, which the service holds while it runs, is what makes this return only once
    // the service has let it go.
    ipmsg::FileLock gone(folder / "messenger.lock", true);
}

// The entry runs `net start messenger`, so a login start gets the same readiness handling. A
// failure of create_directories shows up as the write failing.
std::string AddAutostart() {
    auto entry = AutostartPath();
    std::string text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Zavorora messenger service\n"
        "Comment=Keeps this computer in the list of IP Messenger hosts and sends for Zavorora\n"
        "Exec=" +
        ExecValue(Beside("net").string(), "start messenger") +
        "\n"
        "Terminal=false\n"
        "NoDisplay=true\n";
    std::error_code error;
    std::filesystem::create_directories(entry.parent_path(), error);
    auto temporary = entry;
    temporary += ".new";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // The stream is checked after close, so a failed flush counts. Renaming over the entry means
    // no reader sees a half-written file.
    if (out) std::filesystem::rename(temporary, entry, error);
    if (!out || error) {
        std::filesystem::remove(temporary, error);
        throw Error("Cannot write " + entry.string() + ".");
    }
    return entry.string();
}

// Removing an entry that is not there sets no error, so removing twice succeeds.
std::string RemoveAutostart() {
    auto entry = AutostartPath();
    std::error_code error;
    std::filesystem::remove(entry, error);
    if (error) throw Error("Cannot remove " + entry.string() + ": " + error.message());
    return entry.string();
}

}  // namespace zv::net
