#pragma once

#include <cstdint>
#include <string>

// Where the service's boxes are shown: a window per box, of whatever toolkit the system has.
namespace zv::messenger {

// A box as it is to look. Every text is UTF-8 and plain already (no control character but
// LF and TAB), and none of it may ever be read as markup.
struct BoxText {
    bool warning = false;  // a failure; otherwise information
    std::string text;
    std::string details;  // lines about the sender, for a tooltip; empty for none
    bool operator==(const BoxText&) const = default;
};

class Screen {
public:
    virtual ~Screen() = default;

    // Shows box `id` in front of other windows, without taking the keyboard, at `place` of
    // the cascade (0 first). Once the user closes it, the caller is told through
    // Inbox::Closed.
    virtual void Show(std::uint64_t id, int place, const BoxText& box) = 0;

    // Closes box `id` without the user; nothing is told about it then.
    virtual void Withdraw(std::uint64_t id) = 0;
};

}  // namespace zv::messenger
