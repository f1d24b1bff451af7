#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where announcements and messages to everyone go besides the local networks: other
// subnets of an office, reached through routers. The user keeps them in a settings file
// of the messenger (UserState.h: SettingsPath), a section of lines such as
//
//   [Destinations]
//   Destination=10.1.2.255        a network's broadcast address: that of 10.1.2.0/24
//   Destination=10.1.3.0/24       a network: its broadcast address is used
//   Destination=10.1.4.7          a single host, by address (10.1.4.255/32 for one whose
//                                 address ends in 255)
//   Destination=build.office.lan  a host by name, looked up each time it is used
//
// Other sections, comments (';' or '#') and blank lines are left as they are.
namespace zv::ipmsg {

// More than enough for the segments of an office; every announcement goes to each.
inline constexpr std::size_t kMaxDestinations = 256;
// A settings file is read only up to this size: its destinations take a small part of it.
inline constexpr std::size_t kMaxSettingsFile = 1 << 20;
// Of what is wrong in a settings file, so many lines are told; the rest are counted.
inline constexpr std::size_t kMaxProblems = 5;

struct Destination {
    std::string text;                      // as it is written, and shown
    std::optional<std::uint32_t> address;  // for the address forms: where it goes
    bool operator==(const Destination&) const = default;
};

// A destination as written: "a.b.c.d", "a.b.c.d/N" (N from 1 to 32) or a host name
// (letters, digits, '-', '_' and '.', at most 253). Nothing for anything else.
std::optional<Destination> ParseDestination(std::string_view text);

// The network a destination names, if any: NETWORK/BITS with at most 30 bits, or a plain
// address that ends in 255, taken as the broadcast address of its /24. No host has the
// network's broadcast address or its own (first) address.
struct Network {
    std::uint32_t broadcast = 0;
    std::uint32_t address = 0;
    bool operator==(const Network&) const = default;
};
std::optional<Network> NetworkOf(const Destination& destination);

// What a settings file holds: its destinations in order, each once, at most
// kMaxDestinations, and what is wrong with the rest, a line each ("line 4: ..."), for the
// first kMaxProblems such lines of the file, then one that says how many more there are.
// What a line of the file holds is shown as Remark shows it: it may drive no terminal.
struct Settings {
    std::vector<Destination> destinations;
    std::vector<std::string> problems;
};

Settings ParseSettings(std::string_view text);

// `text` (a settings file, maybe empty) with `destination` added at the end of the
// destinations, or removed wherever it stands; the rest stays as it was. Throws Error when
// it is there already (to add) or not there (to remove), or past kMaxDestinations or
// kMaxSettingsFile.
std::string WithDestination(std::string_view text, const Destination& destination);
std::string WithoutDestination(std::string_view text, const Destination& destination);

// The bytes of the settings file at `path`; empty when it does not exist. Throws Error when
// it exists but cannot be read, or is larger than kMaxSettingsFile.
std::string ReadSettingsFile(const std::filesystem::path& path);

// Replaces the file at `path` with `text` atomically, making its folder when missing.
// Throws Error on failure.
void WriteSettings(const std::filesystem::path& path, std::string_view text);

}  // namespace zv::ipmsg
