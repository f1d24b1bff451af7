#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tools/ipmsg/Crypto.h"

// The user's own RSA key pair, made once and kept: peers keep its public half, so a new key
// would make every peer's copy wrong. Nothing here prints, logs or names its contents.
namespace zv::messenger {

// The key's file, beside the received log at `receivedLog`.
std::filesystem::path OwnKeyPath(const std::filesystem::path& receivedLog);

// The key kept at `path`. When no file is there, a new key is made and stored in a new file
// (its folders made as needed), which appears whole or not at all. Throws ipmsg::Error
// naming `path` when the key cannot be made or stored, or when the file there cannot be
// read, is damaged, or is not the user's alone: such a file is never replaced or removed.
ipmsg::RsaKeyPair LoadOrCreateOwnKey(const std::filesystem::path& path);

// The key kept at `path`, or nothing when no file is there; never makes one. Throws as
// LoadOrCreateOwnKey does for a file that is there.
std::optional<ipmsg::RsaKeyPair> LoadOwnKey(const std::filesystem::path& path);

// What each system does with the file, for LoadOrCreateOwnKey. Each throws ipmsg::Error
// naming `path`.
namespace key_file {

// The key's stored bytes, unprotected; none when there is no file at `path`.
std::optional<std::string> Read(const std::filesystem::path& path);

// Stores `stored`, protected, in a new file at `path`; false, with nothing changed, when
// a file is already there.
bool Create(const std::filesystem::path& path, std::string_view stored);

}  // namespace key_file

}  // namespace zv::messenger
