#include "tools/messenger/ReceivedLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/Descriptor.h"
#include "tools/ipmsg/Received.h"

namespace zv::messenger {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(std::string_view what, const fs::path& path, int error) {
    throw LogError(std::string(what) + " \"" + path.string() + "\": " + std::strerror(error));
}

// Makes `folder` and the folders above it that are missing, readable by the user alone.
void MakeFolders(const fs::path& folder) {
    struct stat status {};
    if (folder.empty() || stat(folder.c_str(), &status) == 0) return;
    MakeFolders(folder.parent_path());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        Fail("Cannot create the folder", folder, errno);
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

// Whether the folder of `path` is on disk; errno tells why not.
bool SyncFolder(const fs::path& path) {
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    const Descriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.Get() >= 0 && fsync(fd.Get()) == 0;
}

void AppendLine(std::string& out, std::string_view line) {
    out += line;
    out += '\n';
}

}  // namespace

std::string LogTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    std::array<char, 32> stamp{};
    std::strftime(stamp.data(), stamp.size(), "%Y-%m-%dT%H:%M:%S", &local);
    const long minutes = local.tm_gmtoff / 60;
    std::array<char, 32> offset{};
    std::snprintf(offset.data(), offset.size(), "%c%02ld:%02ld", minutes < 0 ? '-' : '+',
                  std::labs(minutes) / 60, std::labs(minutes) % 60);
    return std::string(stamp.data()) + offset.data();
}

std::string EntryText(const LogEntry& entry) {
    std::string out;
    for (const std::string* field :
         {&entry.time, &entry.host, &entry.nickname, &entry.user, &entry.address}) {
        if (!out.empty()) out += '\t';
        out += ipmsg::PeerLine(*field, true);
    }
    out += '\n';
    const std::string text = ipmsg::PeerText(entry.text, true);
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        out += '\t';
        AppendLine(out, std::string_view(text).substr(start, end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

std::vector<LogEntry> ParseLog(std::string_view bytes) {
    std::vector<LogEntry> entries;
    bool textStarted = false;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (line.starts_with('\t')) {
            if (entries.empty()) continue;
            if (textStarted) entries.back().text += '\n';
            entries.back().text += line.substr(1);
            textStarted = true;
            continue;
        }
        LogEntry& entry = entries.emplace_back();
        std::string_view rest = line;
        for (std::string* field :
             {&entry.time, &entry.host, &entry.nickname, &entry.user, &entry.address}) {
            const std::size_t tab = rest.find('\t');
            *field = rest.substr(0, tab);
            rest.remove_prefix(tab == std::string_view::npos ? rest.size() : tab + 1);
        }
        textStarted = false;
    }
    return entries;
}

fs::path ReceivedLogPath(const char* dataHome, const char* home) {
    fs::path base;
    if (dataHome != nullptr && dataHome[0] == '/') {
        base = dataHome;
    } else if (home != nullptr && home[0] != '\0') {
        base = fs::path(home) / ".local" / "share";
    } else {
        throw LogError("No folder for the received log: neither XDG_DATA_HOME nor HOME is set");
    }
    return base / "zavorora" / "received.log";
}

ReceivedLog::ReceivedLog(fs::path path, std::uintmax_t limit)
    : path_(std::move(path)), limit_(limit) {}

void ReceivedLog::Append(const LogEntry& entry) {
    Append(std::vector<LogEntry>{entry});
}

void ReceivedLog::Append(const std::vector<LogEntry>& entries) {
    if (entries.empty()) return;
    std::string text;
    for (const LogEntry& entry : entries) text += EntryText(entry);
    MakeFolders(path_.parent_path());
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

// Renaming costs the same whatever the log holds, and keeps every entry in one of the two.
void ReceivedLog::Rotate() const {
    if (rename(path_.c_str(), PreviousLogPath(path_).c_str()) != 0)
        Fail("Cannot put aside the received log", path_, errno);
}

fs::path PreviousLogPath(const fs::path& path) {
    fs::path previous = path;
    previous += ".1";
    return previous;
}

}  // namespace zv::messenger
