#include "tools/messenger/OwnKey.h"

#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/UserState.h"

// What the key's keeping is on every system; OwnKeyPosix.cpp and OwnKeyWin32.cpp read and
// write its file.
namespace zv::messenger {

namespace fs = std::filesystem;

namespace {

// Left in place, so that the user may still restore it: a new key would silently make
// every peer's copy of ours wrong.
ipmsg::RsaKeyPair LoadStored(const fs::path& path, std::string_view stored) {
    try {
        return ipmsg::RsaKeyPair::Load(stored);
    } catch (const ipmsg::Error& error) {
        throw ipmsg::Error("The key file \"" + ipmsg::PathUtf8(path) + "\" is damaged (" +
                           error.what() +
                           "). It is left as it is; to make a new key, which peers will have "
                           "to learn again, move it away.");
    }
}

}  // namespace

fs::path OwnKeyPath(const fs::path& receivedLog) {
    return receivedLog.parent_path() / "private-key";
}

std::optional<ipmsg::RsaKeyPair> LoadOwnKey(const fs::path& path) {
    const auto stored = key_file::Read(path);
    if (!stored) return std::nullopt;
    return LoadStored(path, *stored);
}

ipmsg::RsaKeyPair LoadOrCreateOwnKey(const fs::path& path) {
    if (auto key = LoadOwnKey(path)) return std::move(*key);
    ipmsg::RsaKeyPair key = ipmsg::RsaKeyPair::Generate();
    if (key_file::Create(path, key.Store())) return key;
    // Another start made it meanwhile: that one is the key peers will learn.
    if (auto made = LoadOwnKey(path)) return std::move(*made);
    throw ipmsg::Error("The key file \"" + ipmsg::PathUtf8(path) +
                       "\" came and went while it was made.");
}

}  // namespace zv::messenger
