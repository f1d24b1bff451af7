#include "core/Descriptor.h"
#include "core/Text.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

// File operations on POSIX systems.
namespace zv {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void ThrowFileError(std::string_view what, const fs::path& path, int error) {
    // The system's reason follows the locale, which is UTF-8 once the window layer runs.
    throw Error(std::string(what) + " \"" + PathText(path) + "\". " +
                Utf8ToCp1251(std::strerror(error)));
}

fs::path FolderOf(const fs::path& path) {
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// Why `path` must not be changed, as an errno value, or 0. The write bits are checked as
// well as access(), so that a read-only file or folder also refuses a process that
// bypasses permissions, as the read-only attribute does on Windows.
int WriteRefusal(const fs::path& path, const struct stat& status) {
    if ((status.st_mode & 0222) == 0) return EACCES;
    return access(path.c_str(), W_OK) == 0 ? 0 : errno;
}

int FolderRefusal(const fs::path& path) {
    const fs::path folder = FolderOf(path);
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0) return errno;
    return WriteRefusal(folder, status);
}

// The end of the chain of symbolic links that starts at `path`, or `path` itself when it is
// no link, so that a save replaces the file a link names and the link stays. A dangling
// link ends at the file it names, which the save creates. Returns 0 or an errno value.
int FollowLinks(fs::path& path) {
    constexpr int kMaxLinks = 40;  // as the kernel allows in one path
    for (int links = 0;; ++links) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return 0;
        if (links == kMaxLinks) return ELOOP;
        std::error_code error;
        const fs::path target = fs::read_symlink(path, error);
        if (error) return error.value();
        path = FolderOf(path) / target;
    }
}

// A save writes the temporary file "NAME.tmpPID-N" beside its file NAME and holds a lock
// on it until it is renamed or removed. One that is not locked is left from a save that
// never ended (a killed process), and the next save of that file removes it. A fixed name
// would be simpler, but two saves of one file at once could then rename each other's half.
bool IsTemporaryOf(std::string_view name, std::string_view file) {
    const auto isNumber = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!name.starts_with(file)) return false;
    name.remove_prefix(file.size());
    if (!name.starts_with(".tmp")) return false;
    name.remove_prefix(4);
    const std::size_t dash = name.find('-');
    return dash != std::string_view::npos && isNumber(name.substr(0, dash)) &&
           isNumber(name.substr(dash + 1));
}

void RemoveStaleTemporaries(const fs::path& path) {
    std::error_code error;
    const std::string file = path.filename();
    for (fs::directory_iterator entry(FolderOf(path), error), end; !error && entry != end;
         entry.increment(error)) {
        if (!IsTemporaryOf(entry->path().filename().native(), file)) continue;
        // Not blocking, should the name be a FIFO's.
        const int fd = open(entry->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat status {};
        if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlink(entry->path().c_str());
        close(fd);
    }
}

// Creates and locks a new file beside `path` that no one else uses; the umask applies to
// its mode.
int CreateTemporary(const fs::path& path, fs::path& temporary) {
    const std::string prefix = path.native() + ".tmp" + std::to_string(getpid()) + '-';
    for (int attempt = 0;; ++attempt) {
        temporary = prefix + std::to_string(attempt);
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) flock(fd, LOCK_EX);
        if (fd >= 0 || errno != EEXIST || attempt == 100) return fd;
    }
}

// Writes `bytes` to a synced temporary file and renames it over the file `path` names;
// returns 0 or the errno value of the first failure, having removed the temporary file.
int ReplaceFile(fs::path path, std::string_view bytes) {
    if (const int error = FollowLinks(path)) return error;
    struct stat old {};
    const bool exists = stat(path.c_str(), &old) == 0;
    if (exists) {
        if (S_ISDIR(old.st_mode)) return EISDIR;
        if (const int refusal = WriteRefusal(path, old)) return refusal;
    }
    if (const int refusal = FolderRefusal(path)) return refusal;

    RemoveStaleTemporaries(path);
    fs::path temporary;
    const int fd = CreateTemporary(path, temporary);
    if (fd < 0) return errno;
    int error = WriteAll(fd, bytes);
    if (error == 0 && exists && fchmod(fd, old.st_mode & 07777) != 0) error = errno;
    if (error == 0 && fsync(fd) != 0) error = errno;
    // Renamed while still locked, so that no other save takes it for a stale one; the
    // bytes reached the disk at fsync, so closing can report nothing new.
    if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) unlink(temporary.c_str());
    close(fd);
    return error;
}

// Gives `advice` for the whole `unit`-sized and -aligned stretches of [data, data + size).
void AdviseWithin(void* data, std::size_t size, std::uintptr_t unit, int advice) {
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (start + unit - 1) & ~(unit - 1);
    const std::uintptr_t end = (start + size) & ~(unit - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, advice);
}

// Memory for `size` bytes, its pages made at once: faulted in one by one as a read fills
// them, the pages of a long history cost more than all else it takes to load it. Where the
// kernel allows, every whole 2 MB of a large buffer is one huge page, and a buffer of half a
// megabyte or more that is smaller than one takes a whole one, at most 1.5 MB more memory
// for a few milliseconds less. Each advice is only a hint; a kernel without it leaves the
// memory as it was.
char* AllocateForReading(std::size_t size) {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    if (size >= kHugePage / 4 && size < kHugePage) size = kHugePage;
    void* bytes = nullptr;
    if (size < kHugePage)
        bytes = std::malloc(size);
    else if (posix_memalign(&bytes, kHugePage, size) != 0)
        bytes = nullptr;
    if (bytes == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    AdviseWithin(bytes, size, kHugePage, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
    AdviseWithin(bytes, size, static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)),
                 MADV_POPULATE_WRITE);
#endif
    return static_cast<char*>(bytes);
}

// Reads to the end of the file into memory sized to it and not cleared first; a file that
// grows meanwhile, or tells no size, gets more room as it goes.
int ReadAll(int fd, FileBytes& bytes) {
    struct stat status {};
    std::size_t capacity = 1 << 16;
    // One byte more than the file holds, so that the read that finds its end has room.
    if (fstat(fd, &status) == 0 && status.st_size > 0)
        capacity = static_cast<std::size_t>(status.st_size) + 1;
    bytes.data.reset(AllocateForReading(capacity));
    bytes.size = 0;
    for (;;) {
        if (bytes.size == capacity) {
            capacity *= 2;
            void* larger = std::realloc(bytes.data.get(), capacity);
            if (larger == nullptr) throw std::bad_alloc();
            bytes.data.release();
            bytes.data.reset(static_cast<char*>(larger));
        }
        const ssize_t got = read(fd, bytes.data.get() + bytes.size, capacity - bytes.size);
        if (got == 0) return 0;
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.size += static_cast<std::size_t>(got);
    }
}

}  // namespace

std::string PathText(const fs::path& path) {
    return Utf8ToCp1251(path.native());
}

FileBytes ReadFile(const fs::path& path) {
    const Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) ThrowFileError("Cannot open file", path, errno);
    FileBytes bytes;
    if (const int error = ReadAll(fd.Get(), bytes)) ThrowFileError("Cannot open file", path, error);
    return bytes;
}

std::vector<std::string> ReadLines(const fs::path& path) {
    return SplitLines(ReadFile(path).View());
}

void WriteFileAtomically(const fs::path& path, std::string_view bytes) {
    if (const int error = ReplaceFile(path, bytes))
        ThrowFileError("Cannot create file", path, error);
}

void RemoveFile(const fs::path& path) {
    struct stat status {};
    int error = stat(path.c_str(), &status) == 0 ? 0 : errno;
    if (error == 0) error = WriteRefusal(path, status);
    if (error == 0) error = FolderRefusal(path);
    if (error == 0 && unlink(path.c_str()) != 0) error = errno;
    if (error != 0) ThrowFileError("Cannot delete file", path, error);
}

int Descriptor::Close() {
    if (fd_ < 0) return 0;
    const int result = close(fd_);
    fd_ = -1;
    return result;
}

int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

}  // namespace zv
