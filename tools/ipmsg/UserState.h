#pragma once

#include <cstdint>
#include <filesystem>

// What runs of `net` by one user share: a lock that makes them take turns on the port,
// and the last packet number used.
namespace zv::ipmsg {

class UserState {
public:
    // Opens the user's folder ($XDG_RUNTIME_DIR/zavorora-net, or /tmp/zavorora-net-UID) and
    // waits until no other run of ours holds the lock. Throws Error when the folder is
    // not the user's own or cannot be used.
    UserState();
    ~UserState();
    UserState(const UserState&) = delete;
    UserState& operator=(const UserState&) = delete;

    // A packet number above every one used before by this user, and stores it.
    std::uint32_t NextPacketNo();

private:
    int lock_ = -1;
    int counter_ = -1;
};

}  // namespace zv::ipmsg
