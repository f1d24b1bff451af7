#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/ipmsg/Ipmsg.h"

// The hosts that answered a discovery, and their `net view` listing.
namespace zv::ipmsg {

struct Host {
    std::string name;
    std::string remark;
    std::uint32_t address = 0;  // IPv4, host byte order
    bool utf8 = false;          // announced CAPUTF8OPT
};

// ASCII letters, digits, '-', '_' and '.', 1 to 63 of them. Host names come from the
// network and end up on a command line, so nothing else is let through.
bool PlausibleHostName(std::string_view name);

// Host names are equal when they differ at most in ASCII letter case.
bool SameHostName(std::string_view a, std::string_view b);

class HostList {
public:
    // Adds the host announced by an ANSENTRY (or BR_ENTRY) packet from `address`. Returns
    // the host (valid until the next Add), or nullptr when its name is implausible or
    // listed already in any letter case.
    const Host* Add(const Packet& entry, std::uint32_t address);

    // The host named `name`, ignoring ASCII letter case; nullptr when none answered.
    const Host* Find(std::string_view name) const;

    // The listing in `net view` form: heading, blank line, dashes, one line per host
    // ("\\NAME", padded, then the nickname as remark) ordered by name, and a status line.
    std::string Listing() const;

private:
    std::vector<Host> hosts_;
};

}  // namespace zv::ipmsg
