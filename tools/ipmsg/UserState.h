#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// What the runs of `net` and the messenger service of one user share: a private folder,
// locks in it, the last packet number used, and who the user is on the wire.
namespace zv::ipmsg {

// The user's private folder, created when missing. On POSIX systems
// $XDG_RUNTIME_DIR/zavorora-net or else /tmp/zavorora-net-UID; on Windows Zavorora\net in
// the user's local application data folder. Throws Error when it is not a folder that only
// this user can access.
std::filesystem::path UserFolder();

// `path` as UTF-8 text, for what the user is told, on every system.
inline std::string PathUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

// The user's settings file of the messenger, whether or not it exists: on POSIX systems
// $XDG_CONFIG_HOME/zavorora/messenger.ini (or under $HOME/.config), on Windows
// Zavorora\messenger.ini in the user's local application data folder. Throws Error when
// there is no such folder.
std::filesystem::path SettingsPath();

#ifndef _WIN32
// The user's folder for settings: $XDG_CONFIG_HOME, or $HOME/.config. Throws Error naming
// `what` the folder is wanted for when there is neither.
std::filesystem::path ConfigFolder(std::string_view what);
#endif

// An exclusive lock on a file, held until destroyed.
class FileLock {
public:
    // Opens `path` (created for this user alone when missing; on POSIX systems never
    // through a link) and locks it: waits for it when `wait`, otherwise leaves it to whoever
    // holds it (see Held). Throws Error when the file cannot be opened.
    FileLock(const std::filesystem::path& path, bool wait);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Held() const { return held_; }

    // Replaces what the file says with `text`, for whoever finds it held (see LockNote).
    // Throws Error when it cannot be written.
    void Note(std::string_view text);

private:
    std::intptr_t file_;  // a descriptor on POSIX systems, a HANDLE on Windows
    bool held_ = false;
};

// What the holder of the lock at `path` noted in it; empty when nothing is there.
std::string LockNote(const std::filesystem::path& path);

// A number from the system's random source (std::random_device: on Linux the kernel's or
// the processor's generator; with MinGW-w64, Windows' rand_s or the processor's), never
// from the clock.
std::uint32_t SystemRandom();

// A number for a packet whose number no peer keeps (an announcement, an answer): random,
// so that it tells nothing of the numbers our messages carry.
std::uint32_t AnyPacketNo();

// The number of the last message sent, kept in the file net.packet of `folder` and shared
// by the runs of one user (each user has a counter of their own); a run counts on from it
// by random steps (NextPacketNo).
class PacketCounter {
public:
    // Throws Error when the file cannot be opened.
    explicit PacketCounter(const std::filesystem::path& folder);
    ~PacketCounter();
    PacketCounter(const PacketCounter&) = delete;
    PacketCounter& operator=(const PacketCounter&) = delete;

    // A message's number above every one used before by this user (until they start again
    // low, see NextPacketNo), and stores it.
    std::uint32_t Next();

private:
    std::intptr_t file_;
};

// Who we are on the wire.
struct Identity {
    std::string user;      // the login name
    std::string host;      // this computer's name
    std::string nickname;  // what peers show for us
    // Whether we hold a key: our entries then announce encryption, and `user` carries the
    // key's digest.
    bool encrypts = false;
};

// The nickname for a POSIX password database entry: the full name (the first comma-separated
// field of `gecos`), else the login name.
std::string Nickname(std::string_view gecos, std::string_view login);

// The current user and computer; "user" and "localhost" stand in for what is unknown.
Identity Me();

}  // namespace zv::ipmsg
