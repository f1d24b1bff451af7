#include "tools/ipmsg/Listing.h"

#include <algorithm>

#include "tools/ipmsg/Received.h"

namespace zv::ipmsg {

namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool NameBefore(const Host& a, const Host& b) {
    if (std::ranges::lexicographical_compare(a.name, b.name, {}, Lower, Lower)) return true;
    return !std::ranges::lexicographical_compare(b.name, a.name, {}, Lower, Lower) &&
           a.name < b.name;
}

}  // namespace

// A nickname is shown on one line of the listing, on a terminal: nothing in it may start a
// line, drive the terminal or reorder the line. A long one is cut, but not inside a UTF-8
// character.
std::string Remark(std::string_view nickname) {
    std::string remark = PeerName(nickname.substr(0, kMaxDatagram), false);
    if (remark.size() > kMaxRemark) {
        std::size_t cut = kMaxRemark;
        while (cut > 0 && (static_cast<unsigned char>(remark[cut]) & 0xc0) == 0x80) --cut;
        remark.resize(cut);
    }
    return remark;
}

bool SameHostName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, {}, Lower, Lower);
}

bool PlausibleHostName(std::string_view name) {
    auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.';
    };
    return !name.empty() && name.size() <= 63 && std::ranges::all_of(name, allowed);
}

const Host* HostList::Add(const Packet& entry, std::uint32_t address) {
    if (Find(entry.host)) return nullptr;
    return Update(entry, address, {}).listed;
}

Announced HostList::Update(const Packet& entry, std::uint32_t address, Clock::time_point now) {
    if (!PlausibleHostName(entry.host)) return {};
    Host host{entry.host, Remark(FirstString(entry.extra)), address, entry.Has(kCapUtf8Opt), now};
    auto listed = Listed(entry.host);
    if (listed != hosts_.end() && listed->address != address) return {nullptr, &*listed};
    if (listed != hosts_.end()) {
        *listed = std::move(host);
        return {&*listed, nullptr};
    }
    if (hosts_.size() >= kMaxHosts) return {};
    hosts_.push_back(std::move(host));
    return {&hosts_.back(), nullptr};
}

void HostList::Remove(std::string_view name, std::uint32_t address) {
    auto listed = Listed(name);
    if (listed != hosts_.end() && listed->address == address) hosts_.erase(listed);
}

void HostList::DropSilent(Clock::time_point since) {
    std::erase_if(hosts_, [&](const Host& host) { return host.heard < since; });
}

std::vector<Host>::iterator HostList::Listed(std::string_view name) {
    return std::ranges::find_if(hosts_, [&](const Host& h) { return SameHostName(h.name, name); });
}

const Host* HostList::Find(std::string_view name) const {
    auto found =
        std::ranges::find_if(hosts_, [&](const Host& h) { return SameHostName(h.name, name); });
    return found == hosts_.end() ? nullptr : &*found;
}

const Host* HostList::At(std::uint32_t address) const {
    auto found = std::ranges::find(hosts_, address, &Host::address);
    return found == hosts_.end() ? nullptr : &*found;
}

std::string HostList::Listing() const {
    if (hosts_.empty()) return "There are no entries in the list.\n";
    std::vector<Host> sorted = hosts_;
    std::ranges::sort(sorted, NameBefore);
    std::string text = "Server Name            Remark\n\n" + std::string(79, '-') + '\n';
    for (const Host& host : sorted) {
        std::string line = "\\\\" + host.name + ' ';
        line.resize(std::max<std::size_t>(line.size(), 23), ' ');
        text += line + host.remark + '\n';
    }
    return text + "The command completed successfully.\n";
}

}  // namespace zv::ipmsg
