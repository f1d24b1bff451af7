#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/ipmsg/Ipmsg.h"

// The hosts that answered a discovery or keep announcing themselves, and their `net view`
// listing.
namespace zv::ipmsg {

// Anyone on the network can announce hosts: the list and each remark are bounded.
inline constexpr std::size_t kMaxHosts = 5000;
inline constexpr std::size_t kMaxRemark = 100;

struct Host {
    std::string name;
    std::string remark;         // the nickname as PeerName shows it, at most kMaxRemark bytes
    std::uint32_t address = 0;  // IPv4, host byte order
    bool utf8 = false;          // announced CAPUTF8OPT
    Clock::time_point heard{};  // when it last announced itself
};

// `text` from outside (a nickname, a line of a file) as one line of a terminal shows it:
// PeerName of its bytes (UTF-8, else code page 1251), cut to at most kMaxRemark bytes at a
// whole character.
std::string Remark(std::string_view text);

// ASCII letters, digits, '-', '_' and '.', 1 to 63 of them. Host names come from the
// network and end up on a command line, so nothing else is let through.
bool PlausibleHostName(std::string_view name);

// Host names are equal when they differ at most in ASCII letter case.
bool SameHostName(std::string_view a, std::string_view b);

// What became of an announcement; pointers are valid until the list next changes.
struct Announced {
    const Host* listed = nullptr;  // the host as listed now, when it was listed
    // When the name is listed at another address already: that host, which keeps the name.
    const Host* holder = nullptr;
};

// A name belongs to the address that announced it first for as long as that one is listed:
// no one takes over a name by announcing it from elsewhere (a host with two interfaces is
// listed once). Who holds a name loses it by saying goodbye or by staying silent through a
// refresh.
class HostList {
public:
    // Adds the host announced by an ANSENTRY (or BR_ENTRY) packet from `address`. Returns
    // the host, or nullptr when its name is implausible or listed already in any letter
    // case, or the list is full.
    const Host* Add(const Packet& entry, std::uint32_t address);

    // Adds the host announced by a BR_ENTRY, ANSENTRY or BR_ABSENCE packet from `address`
    // at `now`, or takes its nickname and UTF-8 ability anew when it is listed at that
    // address in any letter case. Nothing is listed when the name is implausible, when the
    // list is full, or when the name is listed at another address (its holder is returned).
    Announced Update(const Packet& entry, std::uint32_t address, Clock::time_point now);

    // Removes the host `name` when it is listed at `address`.
    void Remove(std::string_view name, std::uint32_t address);

    // Removes every host last heard before `since`.
    void DropSilent(Clock::time_point since);

    // The host named `name`, ignoring ASCII letter case; nullptr when none answered.
    const Host* Find(std::string_view name) const;

    // The host listed at `address`, nullptr when none is.
    const Host* At(std::uint32_t address) const;

    bool Empty() const { return hosts_.empty(); }

    // The listing in `net view` form: heading, blank line, dashes, one line per host
    // ("\\NAME", padded, then the nickname as remark) ordered by name, and a status line.
    std::string Listing() const;

private:
    std::vector<Host>::iterator Listed(std::string_view name);

    std::vector<Host> hosts_;
};

}  // namespace zv::ipmsg
