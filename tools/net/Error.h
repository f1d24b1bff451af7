#pragma once

#include <stdexcept>

namespace zv::net {

// A failure `net` reports on standard error before it exits with status 2; what() is
// UTF-8 text for the terminal.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace zv::net
