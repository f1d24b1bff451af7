#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/Descriptor.h"
#include "tools/messenger/Folders.h"
#include "tools/messenger/PinnedKeys.h"

// The file of pinned keys on POSIX systems.
namespace zv::messenger {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(std::string_view what, const fs::path& path, int error) {
    throw LogError(std::string(what) + " \"" + path.string() + "\": " + std::strerror(error));
}

// Up to `limit` bytes of `fd`, or the errno value of the failure in `error`.
std::string ReadUpTo(int fd, std::size_t limit, int& error) {
    std::string bytes(limit, '\0');
    std::size_t used = 0;
    while (used < limit) {
        const ssize_t got = read(fd, bytes.data() + used, limit - used);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = errno;
        if (got <= 0) break;
        used += static_cast<std::size_t>(got);
    }
    bytes.resize(used);
    return bytes;
}

}  // namespace

PinnedKeys::Read LoadPinnedKeys(const fs::path& path) {
    // Not blocking, should the name be a FIFO's.
    const Descriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0 && errno == ENOENT) return {};
    if (fd.Get() < 0) Fail("Cannot open the pinned keys", path, errno);
    struct stat status {};
    if (fstat(fd.Get(), &status) != 0) Fail("Cannot read the pinned keys", path, errno);
    if (!S_ISREG(status.st_mode)) Fail("Cannot read the pinned keys", path, EINVAL);
    int error = 0;
    // One byte past the bound tells that the file goes on.
    const std::string bytes = ReadUpTo(fd.Get(), PinnedKeys::kMaxFileBytes + 1, error);
    if (error != 0) Fail("Cannot read the pinned keys", path, error);
    return PinnedKeys::Parse(bytes);
}

void SavePinnedKeys(const fs::path& path, const PinnedKeys& keys) {
    fs::path failed;
    if (const std::error_code error = MakeFolders(path.parent_path(), failed))
        Fail("Cannot create the folder", failed, error.value());
    std::string temporary = path.string() + ".XXXXXX";
    // mkostemp makes the file with O_EXCL, readable and writable by the user alone.
    const Descriptor fd(mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.Get() < 0) Fail("Cannot create a file beside the pinned keys", path, errno);
    int error = WriteAll(fd.Get(), keys.Text());
    if (error == 0 && fsync(fd.Get()) != 0) error = errno;
    if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error == 0 && !SyncFolder(path)) error = errno;
    if (error != 0) {
        unlink(temporary.c_str());
        Fail("Cannot write the pinned keys", path, error);
    }
}

}  // namespace zv::messenger
