#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/Descriptor.h"
#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/UserState.h"
#include "tools/messenger/Folders.h"
#include "tools/messenger/OwnKey.h"

// The key's file on POSIX systems: the key in the clear, in a file only the user may read,
// from the moment it is made.
namespace zv::messenger::key_file {

namespace fs = std::filesystem;

namespace {

// A stored RSA-2048 key takes about 1.2 KB.
constexpr off_t kMaxSize = 64 << 10;

[[noreturn]] void Fail(std::string_view what, const fs::path& path, int error) {
    throw ipmsg::Error(std::string(what) + " \"" + ipmsg::PathUtf8(path) +
                       "\": " + std::strerror(error));
}

[[noreturn]] void Refuse(const fs::path& path, std::string_view why) {
    throw ipmsg::Error("Refusing the key file \"" + ipmsg::PathUtf8(path) +
                       "\": " + std::string(why));
}

// Makes the file at `temporary` the one at `path` unless one is there; 0, EEXIST or the
// errno value of the failure. A link, unlike a rename, never replaces a file.
int LinkNew(const fs::path& temporary, const fs::path& path) {
    const int error = link(temporary.c_str(), path.c_str()) == 0 ? 0 : errno;
    unlink(temporary.c_str());
    if (error == 0 && !SyncFolder(path)) return errno;
    return error;
}

}  // namespace

// Never through a link: a key that another user could point elsewhere is not the user's
// alone.
std::optional<std::string> Read(const fs::path& path) {
    const Descriptor fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0 && errno == ENOENT) return std::nullopt;
    if (fd.Get() < 0 && errno == ELOOP) Refuse(path, "it is a symbolic link.");
    if (fd.Get() < 0) Fail("Cannot open the key file", path, errno);
    struct stat status {};
    if (fstat(fd.Get(), &status) != 0) Fail("Cannot read the key file", path, errno);
    if (!S_ISREG(status.st_mode)) Refuse(path, "it is not a file.");
    if (status.st_uid != geteuid()) Refuse(path, "it belongs to another user.");
    if ((status.st_mode & 077) != 0) {
        Refuse(path,
               "other users may read or change it. Make it private (chmod 600) if no one "
               "else has read it, or else move it away to make a new key.");
    }
    if (status.st_size > kMaxSize) Refuse(path, "it is too large to be a key.");
    std::string stored(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t used = 0;
    while (used < stored.size()) {
        const ssize_t got = read(fd.Get(), stored.data() + used, stored.size() - used);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) Fail("Cannot read the key file", path, errno);
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    stored.resize(used);
    return stored;
}

// The temporary file is made 0600 (mkostemp), so that the key is never readable by others,
// not even for a moment.
bool Create(const fs::path& path, std::string_view stored) {
    fs::path failed;
    if (const std::error_code error = MakeFolders(path.parent_path(), failed))
        Fail("Cannot create the folder", failed, error.value());
    std::string name = path.native() + ".XXXXXX";
    const Descriptor fd(mkostemp(name.data(), O_CLOEXEC));
    if (fd.Get() < 0) Fail("Cannot create the key file", path, errno);
    const fs::path temporary = name;
    int error = WriteAll(fd.Get(), stored);
    if (error == 0 && fsync(fd.Get()) != 0) error = errno;
    if (error != 0) {
        unlink(temporary.c_str());
        Fail("Cannot write the key file", path, error);
    }
    error = LinkNew(temporary, path);
    if (error == EEXIST) return false;
    if (error != 0) Fail("Cannot create the key file", path, error);
    return true;
}

}  // namespace zv::messenger::key_file
