#pragma once

#include <stdexcept>

namespace zv::ipmsg {

// A failure reported to the user: `net` prints it and exits with status 2; what() is
// UTF-8 text for the terminal.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace zv::ipmsg
