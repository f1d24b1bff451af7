/*
 * Keeps the hosts behind `net view`. hosts_ holds one entry per name; rivals_ holds one other
 * claimant per listed name; formers_ holds the address that last lost each name. Add and Update
 * take announcements. Place, Leave, Left and LeaveOtherNames keep these three collections in step:
 * when a holder goes, Leave moves the name's rival into its slot, and Left records the holder as
 * former, so it gets the name back when it announces again. Listing and Disputes present them
 * ordered by name, ignoring letter case.
 */
#include "tools/ipmsg/Listing.h"

#include <algorithm>
#include <iterator>

#include "tools/ipmsg/Received.h"

namespace zv::ipmsg {

namespace {

// ASCII letters only; bytes of UTF-8 characters pass unchanged.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerName(std::string_view name) {
    std::string lower;
    std::ranges::transform(name, std::back_inserter(lower), Lower);
    return lower;
}

bool NameBefore(const Host& a, const Host& b) {
    // Ties between names equal in any case are broken by plain byte order ("AB" before "ab"). This
    // gives sort a strict order.
    if (std::ranges::lexicographical_compare(a.name, b.name, {}, Lower, Lower)) return true;
    return !std::ranges::lexicographical_compare(b.name, a.name, {}, Lower, Lower) &&
           a.name < b.name;
}

}  // namespace

// A nickname is shown on one line of the listing, on a terminal: nothing in it may start a
// line, drive the terminal or reorder the line. A long one is cut, but not inside a UTF-8
// character.
std::string Remark(std::string_view nickname) {
    // The substr bounds the bytes handed to PeerName, whatever the nickname's length.
    std::string remark = PeerName(nickname.substr(0, kMaxDatagram), false);
    if (remark.size() > kMaxRemark) {
        std::size_t cut = kMaxRemark;
        while (cut > 0 && (static_cast<unsigned char>(remark[cut]) & 0xc0) == 0x80) --cut;
        remark.resize(cut);
    }
    return remark;
}

bool SameHostName(std::string_view a, std::string_view b) {
    // equal also requires the same length, so "ab" and "abc" differ.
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
    const Host* listed = Find(entry.host);
    // A time of Clock::time_point{} makes a discovered host the first to be evicted. Any later
    // DropSilent removes it unless it announces again.
    if (!listed) return Update(entry, address, {}).listed;
    if (listed->address != address && !Rival(entry.host)) {
        // Only a name with no rival yet is disputed. The rival Update reports is either the
        // announcer or, when the announcer reclaimed the name as its former holder, the host just
        // displaced.
        if (auto rival = Update(entry, address, {}).rival) Dispute(*rival);
    }
    return nullptr;
}

Announced HostList::Update(const Packet& entry, std::uint32_t address, Clock::time_point now) {
    if (!PlausibleHostName(entry.host)) return {};
    Host host{entry.host, Remark(FirstString(entry.extra)), address, entry.Has(kCapUtf8Opt),
              now,        entry.user, entry.Has(kEncryptOpt)};
    // Runs first, so the announcer gives up any other name before its claim to this one is
    // weighed.
    LeaveOtherNames(entry.host, address);
    const auto rival = Disputing(entry.host);
    // A rival at this address only refreshes its claim; it never becomes the holder here.
    if (rival != rivals_.end() && rival->address == address) {
        *rival = std::move(host);
        return {};
    }
    const auto listed = Listed(entry.host);
    if (listed == hosts_.end()) return {Place(std::move(host)), std::nullopt};
    if (listed->address == address) {
        *listed = std::move(host);
        return {&*listed, std::nullopt};
    }
    const auto former = formers_.find(LowerName(entry.host));
    // The name goes back only to the address recorded as its former holder. Anyone else is
    // returned as the rival and is not listed.
    if (former == formers_.end() || former->second.address != address) return {nullptr, host};
    formers_.erase(former);
    // The announcer now holds the name, and the displaced holder is returned as the new claim, so
    // the old rival entry is dropped.
    if (rival != rivals_.end()) rivals_.erase(rival);
    Host displaced = std::exchange(*listed, std::move(host));
    return {&*listed, std::move(displaced)};
}

void HostList::Give(const Host& host) {
    LeaveOtherNames(host.name, host.address);
    // The receiving address gives up any claim it made as a rival, so it is never its own holder's
    // rival.
    std::erase_if(rivals_, [&](const Host& rival) { return rival.address == host.address; });
    const auto listed = Listed(host.name);
    if (listed == hosts_.end()) {
        Place(host);
        return;
    }
    // A holder at another address loses the name and is recorded as former, so it can reclaim it
    // later.
    if (listed->address != host.address) Left(*listed);
    *listed = host;
}

void HostList::Dispute(const Host& rival) {
    LeaveOtherNames(rival.name, rival.address);
    const auto listed = Listed(rival.name);
    // Only a name listed at a different address can be disputed. A newer claim replaces an older
    // one, keeping one rival per name.
    if (listed == hosts_.end() || listed->address == rival.address) return;
    const auto disputing = Disputing(rival.name);
    if (disputing == rivals_.end())
        rivals_.push_back(rival);
    else
        *disputing = rival;
}

void HostList::Remove(std::string_view name, std::uint32_t address) {
    const auto rival = Disputing(name);
    // A rival leaving only withdraws its claim; a holder leaving passes the name to its rival, if
    // any.
    if (rival != rivals_.end() && rival->address == address) {
        rivals_.erase(rival);
        return;
    }
    const auto listed = Listed(name);
    if (listed == hosts_.end() || listed->address != address) return;
    Left(*listed);
    Leave(listed);
}

void HostList::DropSilent(Clock::time_point since) {
    // Silent rivals go first, so that Leave below never hands a name to one of them. The host
    // moved into a slot is then never a silent one, even though the loop steps past it unchecked.
    std::erase_if(rivals_, [&](const Host& rival) { return rival.heard < since; });
    for (auto host = hosts_.begin(); host != hosts_.end();) {
        if (host->heard >= since) {
            ++host;
            continue;
        }
        Left(*host);
        host = Leave(host);
    }
}

// A name no one holds; the former holder of that name, if it was this address, holds it
// again. A full list makes room first.
const Host* HostList::Place(Host host) {
    const auto former = formers_.find(LowerName(host.name));
    // The address reclaiming its former name no longer needs the record.
    if (former != formers_.end() && former->second.address == host.address) formers_.erase(former);
    // Called only when the list is full, so hosts_ is not empty for Evict. push_back can
    // reallocate, which is why Announced pointers last only until the next change.
    if (hosts_.size() >= kMaxHosts) Evict();
    hosts_.push_back(std::move(host));
    return &hosts_.back();
}

// The host heard from least lately goes, and whoever disputed its name with it.
void HostList::Evict() {
    const auto oldest = std::ranges::min_element(hosts_, {}, &Host::heard);
    // Dropping the rival first makes Leave erase the entry rather than refill it. Otherwise the
    // list would not shrink before the push_back in Place.
    if (const auto rival = Disputing(oldest->name); rival != rivals_.end()) rivals_.erase(rival);
    Left(*oldest);
    Leave(oldest);
}

// An address holds one name: announcing another, it gives up the one it had, without a
// claim to get it back.
void HostList::LeaveOtherNames(std::string_view name, std::uint32_t address) {
    const auto other = [&](const Host& host) {
        return host.address == address && !SameHostName(host.name, name);
    };
    // By the one-name rule, at most one listed entry matches, so find_if suffices. Leave, not
    // Left, is used, so no former record is kept.
    std::erase_if(rivals_, other);
    if (const auto listed = std::ranges::find_if(hosts_, other); listed != hosts_.end())
        Leave(listed);
}

// `host` no longer holds its name; the address that disputed it holds it now. Returns
// where the next host stands.
HostList::Hosts::iterator HostList::Leave(Hosts::iterator host) {
    const auto rival = Disputing(host->name);
    // Erasing shifts later hosts back, and the returned iterator is the next one. A rival moving
    // in keeps the slot, so the next host is one further on.
    if (rival == rivals_.end()) return hosts_.erase(host);
    *host = std::move(*rival);
    rivals_.erase(rival);
    return std::next(host);
}

// Only so many former holders are kept: the one that left first is forgotten first.
void HostList::Left(const Host& host) {
    // ++leaves_ gives each departure a rising order. The key in small letters keeps one record per
    // name, a later departure overwriting an earlier one.
    formers_[LowerName(host.name)] = {host.address, ++leaves_};
    // At kMaxHosts + 1 records, the one with the smallest order (the earliest departure) is found
    // by a linear scan and erased.
    if (formers_.size() <= kMaxHosts) return;
    formers_.erase(std::ranges::min_element(
        formers_, {}, [](const auto& former) { return former.second.order; }));
}

HostList::Hosts::iterator HostList::Listed(std::string_view name) {
    return std::ranges::find_if(hosts_, [&](const Host& h) { return SameHostName(h.name, name); });
}

HostList::Hosts::iterator HostList::Disputing(std::string_view name) {
    return std::ranges::find_if(rivals_, [&](const Host& h) { return SameHostName(h.name, name); });
}

const Host* HostList::Find(std::string_view name) const {
    auto found =
        std::ranges::find_if(hosts_, [&](const Host& h) { return SameHostName(h.name, name); });
    return found == hosts_.end() ? nullptr : &*found;
}

const Host* HostList::Rival(std::string_view name) const {
    auto found =
        std::ranges::find_if(rivals_, [&](const Host& h) { return SameHostName(h.name, name); });
    return found == rivals_.end() ? nullptr : &*found;
}

const Host* HostList::At(std::uint32_t address) const {
    // The first host at the address; an address holds one name, so there is at most one.
    auto found = std::ranges::find(hosts_, address, &Host::address);
    return found == hosts_.end() ? nullptr : &*found;
}

std::vector<std::pair<const Host*, const Host*>> HostList::Disputes() const {
    std::vector<std::pair<const Host*, const Host*>> disputes;
    // Find is dereferenced in the sort, so each rival's name must be listed, which Dispute checks
    // before adding one.
    for (const Host& rival : rivals_) disputes.emplace_back(Find(rival.name), &rival);
    std::ranges::sort(disputes,
                      [](const auto& a, const auto& b) { return NameBefore(*a.first, *b.first); });
    return disputes;
}

std::string HostList::Listing() const {
    if (hosts_.empty()) return "There are no entries in the list.\n";
    std::vector<Host> sorted = hosts_;
    std::ranges::sort(sorted, NameBefore);
    std::string text = "Server Name            Remark\n\n" + std::string(79, '-') + '\n';
    for (const Host& host : sorted) {
        // "\\" plus the name plus a space, padded to 23 columns: "PC1" gives 6 characters padded
        // to 23. A name of 20 or more characters gets only the single space.
        std::string line = "\\\\" + host.name + ' ';
        line.resize(std::max<std::size_t>(line.size(), 23), ' ');
        text += line + host.remark + '\n';
    }
    return text + "The command completed successfully.\n";
}

}  // namespace zv::ipmsg
