#pragma once

#include <string_view>

// POSIX file descriptors, for the code that works with them directly.
namespace zv {

// An open descriptor, closed when it goes (a negative one is none).
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return fd_; }

    // Closes it now, once; returns what close() returned, 0 when there was nothing to close.
    int Close();

private:
    int fd_;
};

// Writes all of `bytes` to `fd`, going on after interrupted and short writes; returns 0 or
// the errno value of the failure.
int WriteAll(int fd, std::string_view bytes);

}  // namespace zv
