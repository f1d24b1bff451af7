/*
 * Makes the user's folders on POSIX systems with mode 0700 and flushes a file's folder to disk.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/Descriptor.h"
#include "tools/messenger/Folders.h"

namespace zv::messenger {

std::error_code MakeFolders(const std::filesystem::path& folder, std::filesystem::path& failed) {
    struct stat status {};
    // An empty parent ends the recursion at the top of a relative path; anything that stat already
    // finds there needs no making.
    if (folder.empty() || stat(folder.c_str(), &status) == 0) return {};
    if (const std::error_code error = MakeFolders(folder.parent_path(), failed)) return error;
    // EEXIST is let through, so a folder that appeared meanwhile counts as made.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        failed = folder;
        return {errno, std::generic_category()};
    }
    return {};
}

bool SyncFolder(const std::filesystem::path& path) {
    const std::filesystem::path folder =
        path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    const Descriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.Get() >= 0 && fsync(fd.Get()) == 0;
}

}  // namespace zv::messenger
