/*
 * Implements the user folder, settings path, file locks, packet counter and identity on POSIX
 * systems. Files open read-write, are created with mode 0600, and are refused when the file itself
 * is a symbolic link. FileLock holds an flock on its descriptor until destroyed, and PacketCounter
 * reads the last number from the start of net.packet, steps it with NextPacketNo and writes it
 * back. UserFolder checks that its folder is a real directory owned by this user, with no group or
 * other access, before returning it.
 */
#include "tools/ipmsg/UserState.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/Ipmsg.h"

// The user's folder, locks and packet numbers on POSIX systems, and who the user is.
namespace zv::ipmsg {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path) {
    throw Error(what + " " + path.string() + ": " + std::strerror(errno));
}

int Fd(std::intptr_t file) {
    return static_cast<int>(file);
}

int OpenFile(const std::filesystem::path& path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) Fail("Cannot open", path);
    return fd;
}

}  // namespace

// A folder in /tmp could have been made by someone else: use it only when it is ours
// alone.
std::filesystem::path UserFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::filesystem::path folder =
        runtime && runtime[0] == '/'
            ? std::filesystem::path(runtime) / "zavorora-net"
            : std::filesystem::path("/tmp") / ("zavorora-net-" + std::to_string(geteuid()));
    // EEXIST is accepted because the folder may already exist, perhaps made by someone else; the
    // checks below decide whether it is used.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) Fail("Cannot create", folder);
    struct stat info {};
    // lstat, not stat, so a symbolic link in the folder's place fails the S_ISDIR test instead of
    // being followed.
    if (lstat(folder.c_str(), &info) != 0) Fail("Cannot use", folder);
    // The 077 bits are group and other permissions: a folder with mode 0700 passes, one with 0750
    // is refused.
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        throw Error("Refusing to use " + folder.string() +
                    ": it is not a folder that only this user can access.");
    }
    return folder;
}

std::filesystem::path ConfigFolder(std::string_view what) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // A relative value of either variable is ignored.
    if (config && config[0] == '/') return config;
    if (home && home[0] == '/') return std::filesystem::path(home) / ".config";
    throw Error("Cannot find the folder for " + std::string(what) + ": HOME is not set.");
}

std::filesystem::path SettingsPath() {
    return ConfigFolder("settings") / "zavorora" / "messenger.ini";
}

FileLock::FileLock(const std::filesystem::path& path, bool wait) : file_(OpenFile(path)) {
    // EINTR retries; EWOULDBLOCK arises only without `wait`, and then the lock stays unheld while
    // the file stays open for the destructor to close.
    while (flock(Fd(file_), LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        if (errno == EWOULDBLOCK) return;
        if (errno != EINTR) {
            close(Fd(file_));
            Fail("Cannot lock", path);
        }
    }
    held_ = true;
}

FileLock::~FileLock() {
    close(Fd(file_));
}

void FileLock::Note(std::string_view text) {
    // Cut to empty before writing, so a shorter note keeps nothing of a longer old one; pwrite at
    // offset 0 ignores the file position.
    if (ftruncate(Fd(file_), 0) != 0 ||
        pwrite(Fd(file_), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        throw Error(std::string("Cannot write to a lock file: ") + std::strerror(errno));
    }
}

std::string LockNote(const std::filesystem::path& path) {
    // At most 64 bytes from the start; a missing or unreadable file gives an empty note.
    char text[64] = {};
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {};
    const auto size = read(fd, text, sizeof text);
    close(fd);
    return size > 0 ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

PacketCounter::PacketCounter(const std::filesystem::path& folder)
    : file_(OpenFile(folder / "net.packet")) {}

PacketCounter::~PacketCounter() {
    close(Fd(file_));
}

std::uint32_t PacketCounter::Next() {
    char text[16] = {};
    // One byte is held back so the text stays terminated; an empty or unparsable file reads as 0.
    auto size = pread(Fd(file_), text, sizeof text - 1, 0);
    std::uint32_t last = 0;
    if (size > 0) std::from_chars(text, text + size, last);
    std::uint32_t next = NextPacketNo(last, SystemRandom());
    std::string stored = std::to_string(next) + '\n';
    // Written first, then cut to its own length: an old "1234567\n" replaced by "89\n" leaves
    // exactly 3 bytes.
    if (pwrite(Fd(file_), stored.data(), stored.size(), 0) != static_cast<ssize_t>(stored.size()) ||
        ftruncate(Fd(file_), static_cast<off_t>(stored.size())) != 0) {
        throw Error(std::string("Cannot store the packet number: ") + std::strerror(errno));
    }
    return next;
}

Identity Me() {
    // These defaults stay when there is no password entry or host name.
    Identity me{"user", "localhost", "user"};
    if (const passwd* entry = getpwuid(geteuid())) {
        me.user = entry->pw_name;
        me.nickname = Nickname(entry->pw_gecos ? entry->pw_gecos : "", me.user);
    }
    char host[256] = {};
    // gethostname never writes the last byte, so even a truncated name stays terminated.
    if (gethostname(host, sizeof host - 1) == 0 && host[0]) me.host = host;
    return me;
}

}  // namespace zv::ipmsg
