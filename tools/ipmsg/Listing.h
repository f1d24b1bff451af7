#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
    std::string user;           // as it names itself, a key's digest included
    bool encrypts = false;      // announced ENCRYPTOPT: it is sent nothing in clear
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
    // Another claim to the name, for the caller to check by asking both addresses: the
    // announcer, when another address holds the name and keeps it meanwhile; or the host
    // that held it until it went back, just now, to the announcer, its holder before.
    std::optional<Host> rival;
};

// A name belongs to the address that announced it first for as long as that one is listed:
// no one takes over a name by announcing it from elsewhere (a host with two interfaces is
// listed once), but a name goes back at once to the address that held it before, when that
// one announces it again (the former holders of as many names as the list holds are kept).
// Who holds a name loses it by saying goodbye or by staying silent through a refresh. Two addresses
// that both keep answering for one name dispute it: it is listed once, and the caller is told of
// the other claim (Rival).
//
// An address holds one name: a renamed host's new name replaces its old one. When the list
// is full, a newcomer takes the place of the host heard from least lately, so that a flood
// of names pushes out a real host only by announcing more names, from as many addresses,
// than the list holds since that host was last heard.
class HostList {
public:
    // Adds the host announced by an ANSENTRY (or BR_ENTRY) packet from `address`, for a
    // discovery. Returns the host, or nullptr when its name is implausible or listed
    // already in any letter case; a name listed at another address is disputed.
    const Host* Add(const Packet& entry, std::uint32_t address);

    // Adds the host announced by a BR_ENTRY, ANSENTRY or BR_ABSENCE packet from `address`
    // at `now`, or takes its nickname and UTF-8 ability anew when it is listed at that
    // address in any letter case. Nothing is listed when the name is implausible, or when
    // the name is listed at another address (the announcer is returned as the rival).
    Announced Update(const Packet& entry, std::uint32_t address, Clock::time_point now);

    // `host` takes its name from the address that holds it, which left or stayed silent.
    void Give(const Host& host);

    // `rival` claims the name of a listed host from another address, and both answered:
    // the name is disputed until one of them leaves.
    void Dispute(const Host& rival);

    // Removes the host `name` when it is listed, or disputes the name, at `address`.
    void Remove(std::string_view name, std::uint32_t address);

    // Removes every host last heard before `since`.
    void DropSilent(Clock::time_point since);

    // The host named `name`, ignoring ASCII letter case; nullptr when none answered.
    const Host* Find(std::string_view name) const;

    // The other address that claims the listed name `name`; nullptr when none does.
    const Host* Rival(std::string_view name) const;

    // The host listed at `address`, nullptr when none is.
    const Host* At(std::uint32_t address) const;

    bool Empty() const { return hosts_.empty(); }

    // The listing in `net view` form: heading, blank line, dashes, one line per host
    // ("\\NAME", padded, then the nickname as remark) ordered by name, and a status line.
    // A disputed name is listed once, with its holder's remark.
    std::string Listing() const;

    // The disputed names' holders and rivals, in the order of the listing.
    std::vector<std::pair<const Host*, const Host*>> Disputes() const;

private:
    using Hosts = std::vector<Host>;

    Hosts::iterator Listed(std::string_view name);
    Hosts::iterator Disputing(std::string_view name);
    const Host* Place(Host host);
    void Evict();
    void LeaveOtherNames(std::string_view name, std::uint32_t address);
    Hosts::iterator Leave(Hosts::iterator host);
    void Left(const Host& host);

    Hosts hosts_;
    Hosts rivals_;  // at most one for each listed name, never at its holder's address
    // The address that last held a name that it no longer holds, by name in small letters;
    // `order` says which left first, as only so many are kept.
    struct Former {
        std::uint32_t address = 0;
        std::uint64_t order = 0;
    };
    std::map<std::string, Former> formers_;
    std::uint64_t leaves_ = 0;
};

}  // namespace zv::ipmsg
