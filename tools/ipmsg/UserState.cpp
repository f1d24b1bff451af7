/*
 * Draws numbers from std::random_device, makes random packet numbers from 1 to kMaxPacketNo, and
 * picks a nickname from a password entry's full name or the login.
 */
#include "tools/ipmsg/UserState.h"

#include <random>

#include "tools/ipmsg/Ipmsg.h"

namespace zv::ipmsg {

std::uint32_t SystemRandom() {
    std::random_device random;
    return random();
}

std::uint32_t AnyPacketNo() {
    return 1 + SystemRandom() % kMaxPacketNo;
}

std::string Nickname(std::string_view gecos, std::string_view login) {
    std::string_view fullName = gecos.substr(0, gecos.find(','));
    return std::string(fullName.empty() ? login : fullName);
}

}  // namespace zv::ipmsg
