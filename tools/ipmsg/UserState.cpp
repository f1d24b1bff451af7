#include "tools/ipmsg/UserState.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/Ipmsg.h"

namespace zv::ipmsg {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path) {
    throw Error(what + " " + path.string() + ": " + std::strerror(errno));
}

// A folder in /tmp could have been made by someone else: use it only when it is ours
// alone.
std::filesystem::path PrivateFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::filesystem::path folder =
        runtime && runtime[0] == '/'
            ? std::filesystem::path(runtime) / "zavorora-net"
            : std::filesystem::path("/tmp") / ("zavorora-net-" + std::to_string(geteuid()));
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) Fail("Cannot create", folder);
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0) Fail("Cannot use", folder);
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        throw Error("Refusing to use " + folder.string() +
                    ": it is not a folder that only this user can access.");
    }
    return folder;
}

int OpenFile(const std::filesystem::path& path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) Fail("Cannot open", path);
    return fd;
}

}  // namespace

UserState::UserState() {
    auto folder = PrivateFolder();
    lock_ = OpenFile(folder / "net.lock");
    while (flock(lock_, LOCK_EX) != 0) {
        if (errno != EINTR) Fail("Cannot lock", folder / "net.lock");
    }
    counter_ = OpenFile(folder / "net.packet");
}

UserState::~UserState() {
    if (counter_ >= 0) close(counter_);
    if (lock_ >= 0) close(lock_);
}

std::uint32_t UserState::NextPacketNo() {
    char text[16] = {};
    auto size = pread(counter_, text, sizeof text - 1, 0);
    std::uint32_t last = 0;
    if (size > 0) std::from_chars(text, text + size, last);
    auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    std::uint32_t next = ipmsg::NextPacketNo(now.count(), last);
    std::string stored = std::to_string(next) + '\n';
    if (pwrite(counter_, stored.data(), stored.size(), 0) != static_cast<ssize_t>(stored.size()) ||
        ftruncate(counter_, static_cast<off_t>(stored.size())) != 0) {
        throw Error(std::string("Cannot store the packet number: ") + std::strerror(errno));
    }
    return next;
}

}  // namespace zv::ipmsg
