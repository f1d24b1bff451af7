#include "tools/ipmsg/UserState.h"

namespace zv::ipmsg {

std::string Nickname(std::string_view gecos, std::string_view login) {
    std::string_view fullName = gecos.substr(0, gecos.find(','));
    return std::string(fullName.empty() ? login : fullName);
}

}  // namespace zv::ipmsg
