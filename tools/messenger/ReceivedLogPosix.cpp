#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/Descriptor.h"
#include "tools/messenger/Folders.h"
#include "tools/messenger/ReceivedLog.h"

// The received log's file operations and the local time on POSIX systems.
namespace zv::messenger {

std::filesystem::path UserReceivedLogPath() {
    return ReceivedLogPath(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(std::string_view what, const fs::path& path, int error) {
    throw LogError(std::string(what) + " \"" + path.string() + "\": " + std::strerror(error));
}

void MakeLogFolders(const fs::path& folder) {
    fs::path failed;
    if (const std::error_code error = MakeFolders(folder, failed))
        Fail("Cannot create the folder", failed, error.value());
}

// `size` bytes of `fd` from `offset`, or the errno value of the failure in `error`.
std::string ReadAt(int fd, off_t offset, std::size_t size, int& error) {
    std::string bytes(size, '\0');
    std::size_t used = 0;
    while (used < size) {
        const ssize_t got =
            pread(fd, bytes.data() + used, size - used, offset + static_cast<off_t>(used));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            error = got < 0 ? errno : EIO;
            return {};
        }
        used += static_cast<std::size_t>(got);
    }
    return bytes;
}

}  // namespace

LocalTime ToLocal(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    return {
        {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
         local.tm_sec},
        std::chrono::duration_cast<std::chrono::minutes>(std::chrono::seconds(local.tm_gmtoff))};
}

void ReceivedLog::Append(const std::vector<LogEntry>& entries) {
    if (entries.empty()) return;
    std::string text;
    for (const LogEntry& entry : entries) text += EntryText(entry);
    MakeLogFolders(path_.parent_path());
    struct stat status {};
    if (stat(path_.c_str(), &status) == 0 && status.st_size > 0 &&
        static_cast<std::uintmax_t>(status.st_size) + text.size() > limit_) {
        Rotate();
    }
    const Descriptor fd(open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (fd.Get() < 0) Fail("Cannot open the received log", path_, errno);
    if (fstat(fd.Get(), &status) != 0) Fail("Cannot read the received log", path_, errno);
    const auto size = static_cast<std::uintmax_t>(status.st_size);

    // A line cut short, by a crash for one, must not swallow the next entry's header.
    int error = 0;
    std::string bytes = text;
    if (size > 0 && ReadAt(fd.Get(), static_cast<off_t>(size - 1), 1, error) != "\n")
        bytes.insert(0, 1, '\n');
    if (error == 0) error = WriteAll(fd.Get(), bytes);
    if (error == 0 && fdatasync(fd.Get()) != 0) error = errno;
    // A new file is stored only once its folder is: otherwise the entries could be lost
    // with it, and are not taken.
    if (error == 0 && size == 0 && !SyncFolder(path_)) error = errno;
    if (error != 0) {
        if (ftruncate(fd.Get(), status.st_size) == 0) fdatasync(fd.Get());
        Fail("Cannot write the received log", path_, error);
    }
}

// Renaming costs the same whatever the logs hold. Done from the oldest log to the newest,
// it keeps every entry whole in one of them; cut short, it leaves a gap among the older
// logs, never a loss.
void ReceivedLog::Rotate() const {
    for (std::size_t n = kept_; n >= 1; --n) {
        const fs::path from = n == 1 ? path_ : PreviousLogPath(path_, n - 1);
        if (rename(from.c_str(), PreviousLogPath(path_, n).c_str()) != 0 &&
            (n == 1 || errno != ENOENT)) {
            Fail("Cannot put aside the received log", from, errno);
        }
    }
}

}  // namespace zv::messenger
