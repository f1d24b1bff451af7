/*
 * Decides the trust a received message is shown with, keeps one pinned RSA modulus for each sender
 * identity, and turns the table into and out of TAB-separated text. Receive fingerprints both the
 * arriving key and the pin, passes them to Decide, then applies the verdict: it pins a first key,
 * refreshes `seen` on a match, or records a changed key as the identity's other key. Parse reads
 * lines through ParseLine, which checks fields with ParseModulus and ParseTime. Text writes fields
 * in the same order and spelling those checks accept. The table is held to kMaxIdentities by
 * dropping the entry with the oldest `seen`.
 */
#include "tools/messenger/PinnedKeys.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>

#include "tools/ipmsg/Crypto.h"
#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/Received.h"
#include "tools/ipmsg/Sealed.h"

// The trust rules and the pinned keys' format, the same on every system; PinnedKeysPosix.cpp
// and PinnedKeysWin32.cpp read and write the file.
namespace zv::messenger {

namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace {

// User, host, modulus, pinned, seen, other modulus, other seen.
constexpr std::size_t kFields = 7;
constexpr std::string_view kNone = "-";
// "YYYY-MM-DDThh:mm:ss+hh:mm" is 10 + 1 + 8 + 6 = 25 bytes.
constexpr std::size_t kTimeBytes = 25;

// The longest line: two names of kMaxPeerName characters of four bytes, two keys in hex,
// four times and the separators.
constexpr std::size_t kMaxLine =
    2 * 4 * ipmsg::kMaxPeerName + 4 * ipmsg::kRsaBytes + 4 * kTimeBytes + kFields;
// A full table's text fits under the read cap, so saving and then parsing never cuts entries off.
static_assert(PinnedKeys::kMaxIdentities * kMaxLine <= PinnedKeys::kMaxFileBytes);

// The top bit of the first byte must be set, so the number fills the whole length with no leading
// zero byte.
bool IsModulus(std::string_view modulus) {
    return modulus.size() == ipmsg::kRsaBytes && static_cast<unsigned char>(modulus[0]) >= 0x80;
}

// The file keeps whole seconds; flooring drops the fraction so that a kept time equals the one
// parsed back.
Seconds ToSeconds(system_clock::time_point when) {
    return std::chrono::floor<std::chrono::seconds>(when);
}

}  // namespace

// Splits the time into its day and the time of day: 1970-01-02 00:00:05 gives
// "1970-01-02T00:00:05+00:00". The offset is always written as +00:00.
std::string TimeText(Seconds when) {
    const auto day = std::chrono::floor<std::chrono::days>(when);
    const std::chrono::year_month_day date(day);
    const std::chrono::hh_mm_ss time(when - day);
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02u-%02uT%02d:%02d:%02lld+00:00",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    return text.data();
}

namespace {

// The span in which TimeText writes a four-digit year that ParseTime accepts back.
constexpr Seconds kFirstTime = std::chrono::sys_days(std::chrono::year(1970) / 1 / 1);
constexpr Seconds kLastTime =
    std::chrono::sys_days(std::chrono::year(9999) / 12 / 31) + std::chrono::seconds(86399);

// The number written with exactly the digits of `text`, or -1.
int Digits(std::string_view text) {
    // Only called on slices of two or four characters, so the number cannot overflow.
    int number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

// A time as TimeText writes it, with any offset from UTC as the received log's times have.
std::optional<Seconds> ParseTime(std::string_view text) {
    // 2026-05-01T06:15:02+00:00
    if (text.size() != kTimeBytes || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || (text[19] != '+' && text[19] != '-') ||
        text[22] != ':') {
        return std::nullopt;
    }
    const int year = Digits(text.substr(0, 4));
    const int month = Digits(text.substr(5, 2));
    const int day = Digits(text.substr(8, 2));
    const int hour = Digits(text.substr(11, 2));
    const int minute = Digits(text.substr(14, 2));
    const int second = Digits(text.substr(17, 2));
    const int offsetHours = Digits(text.substr(20, 2));
    const int offsetMinutes = Digits(text.substr(23, 2));
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // Digits gives -1 for a non-digit; the casts above would make such a month or day huge, which
    // date.ok() also rejects.
    if (year < 0 || month < 0 || day < 0 || !date.ok() || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59 || offsetHours < 0 || offsetHours > 23 ||
        offsetMinutes < 0 || offsetMinutes > 59) {
        return std::nullopt;
    }
    const std::chrono::minutes offset =
        std::chrono::hours(offsetHours) + std::chrono::minutes(offsetMinutes);
    // Subtracting the offset gives UTC: 06:15:02+02:00 becomes 04:15:02, while 06:15:02-05:00
    // becomes 11:15:02.
    const Seconds when = std::chrono::sys_days(date) + std::chrono::hours(hour) +
                         std::chrono::minutes(minute) + std::chrono::seconds(second) -
                         (text[19] == '-' ? -offset : offset);
    // In UTC, as TimeText writes it back, the year has to stay within 1970 and four digits:
    // an offset can move a time on the first or last day of those across either end.
    if (when < kFirstTime || when > kLastTime) return std::nullopt;
    return when;
}

// The modulus written in lowercase hex, or nothing.
std::optional<std::string> ParseModulus(std::string_view hex) {
    std::string modulus;
    try {
        modulus = ipmsg::FromHex(hex);
    } catch (const ipmsg::Error&) {
        return std::nullopt;
    }
    // Writing the bytes back to hex and comparing rejects uppercase and any other spelling, so
    // each key has one text form.
    if (!IsModulus(modulus) || ipmsg::ToHex(modulus) != hex) return std::nullopt;
    return modulus;
}

// Among equal `seen` times, min_element takes the first in map order. Callers only call it on a
// full map.
void EraseLeastSeen(std::map<Identity, PinnedKey>& keys) {
    keys.erase(
        std::ranges::min_element(keys, {}, [](const auto& entry) { return entry.second.seen; }));
}

// N tabs give n+1 fields, empty ones kept: "a\t\tb" has three.
std::vector<std::string_view> Split(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

// The identity and key of a line, or why it is not one; throws std::invalid_argument.
std::pair<Identity, PinnedKey> ParseLine(std::string_view line) {
    const std::vector<std::string_view> fields = Split(line);
    if (fields.size() != kFields)
        throw std::invalid_argument(std::to_string(fields.size()) + " fields, 7 expected");
    Identity identity{std::string(fields[0]), std::string(fields[1])};
    if (!IsClean(identity)) throw std::invalid_argument("the user or host is not a clean name");
    const auto modulus = ParseModulus(fields[2]);
    const auto pinned = ParseTime(fields[3]);
    const auto seen = ParseTime(fields[4]);
    if (!modulus) throw std::invalid_argument("the key is not a 2048-bit modulus in lowercase hex");
    if (!pinned || !seen) throw std::invalid_argument("a time is not a date and time with offset");
    PinnedKey key{*modulus, *pinned, *seen, std::nullopt};
    // Both other fields must be "-" or both valid; a single "-" fails its parse below as damage.
    if (fields[5] == kNone && fields[6] == kNone) return {std::move(identity), std::move(key)};
    const auto other = ParseModulus(fields[5]);
    const auto otherSeen = ParseTime(fields[6]);
    if (!other || !otherSeen) throw std::invalid_argument("the other key or its time is damaged");
    key.other = OtherKey{*other, *otherSeen};
    return {std::move(identity), std::move(key)};
}

}  // namespace

std::string_view TrustWord(Trust trust) {
    switch (trust) {
        case Trust::kNewKey:
            return "new-key";
        case Trust::kVerified:
            return "verified";
        case Trust::kKeyChanged:
            return "key-changed";
        case Trust::kBadSignature:
            return "bad-signature";
        case Trust::kUnsigned:
            return "unsigned";
        case Trust::kPlain:
            return "plain";
    }
    // Reached only for a value outside the enum.
    return "plain";
}

// Plain and unsigned messages warn only when a pin exists; an invalid signature always warns; a
// first valid key is pinned without a warning.
Verdict Decide(Arrival arrival, std::string_view key, std::optional<std::string_view> pinned) {
    switch (arrival) {
        case Arrival::kPlain:
            return {Trust::kPlain, false, pinned.has_value()};
        case Arrival::kUnsigned:
            return {Trust::kUnsigned, false, pinned.has_value()};
        case Arrival::kSignedInvalid:
            return {Trust::kBadSignature, false, true};
        case Arrival::kSignedValid:
            if (!pinned) return {Trust::kNewKey, true, false};
            if (*pinned == key) return {Trust::kVerified, false, false};
            return {Trust::kKeyChanged, false, true};
    }
    return {Trust::kBadSignature, false, true};
}

Identity IdentityOf(std::string_view user, std::string_view host, bool utf8) {
    // The name digest is dropped from the user before cleaning, so one sender keeps one identity
    // whatever digest they send.
    return {ipmsg::PeerName(ipmsg::SplitDigestName(user).login, utf8), ipmsg::PeerName(host, utf8)};
}

bool IsClean(const Identity& identity) {
    // Clean means cleaning as UTF-8 changes nothing, so a file line with a name cleaning would
    // alter is refused.
    return ipmsg::PeerName(identity.user, true) == identity.user &&
           ipmsg::PeerName(identity.host, true) == identity.host;
}

std::string Fingerprint(std::string_view modulus) {
    return ipmsg::Sha256(modulus);
}

std::string FingerprintText(std::string_view fingerprint) {
    const std::string hex = ipmsg::ToHex(fingerprint);
    std::string text;
    // A 32-byte SHA-256 gives 64 hex digits: 16 groups with 15 spaces.
    for (std::size_t i = 0; i < hex.size(); i += 4) {
        if (i > 0) text += ' ';
        text += hex.substr(i, 4);
    }
    return text;
}

PinnedKeys::Read PinnedKeys::Parse(std::string_view bytes) {
    Read read;
    if (bytes.size() > kMaxFileBytes) {
        // The cut falls after the last newline within the cap, so no partial line is read. With no
        // newline there, npos + 1 wraps to 0 and nothing is read.
        bytes = bytes.substr(0, bytes.rfind('\n', kMaxFileBytes - 1) + 1);
        read.problems.push_back("the file is longer than 2 MiB: the rest is not read");
    }
    std::size_t number = 0;
    std::size_t unreported = 0;
    // `number` is captured by reference, so each report names the line being read.
    const auto skip = [&](std::string_view reason) {
        if (read.problems.size() < kMaxProblems)
            read.problems.push_back("line " + std::to_string(number) + ": " + std::string(reason));
        else
            ++unreported;
    };
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view line = bytes.substr(0, end);
        // A last line without a newline is consumed whole; a trailing newline leaves nothing, so
        // no empty extra line is counted.
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        ++number;
        try {
            auto [identity, key] = ParseLine(line);
            // The first line for an identity wins; later ones are reported and dropped.
            if (!read.keys.keys_.emplace(std::move(identity), std::move(key)).second)
                skip("a second line for the same identity");
        } catch (const std::invalid_argument& e) {
            skip(e.what());
        }
    }
    if (unreported > 0)
        read.problems.push_back(std::to_string(unreported) + " more damaged lines skipped");
    std::size_t dropped = 0;
    // Trimming waits until every line is read, so the least lately seen entries go, whatever their
    // place in the file.
    for (; read.keys.keys_.size() > kMaxIdentities; ++dropped) EraseLeastSeen(read.keys.keys_);
    if (dropped > 0) {
        read.problems.push_back(std::to_string(dropped) +
                                " identities seen least lately left out, past 1024");
    }
    return read;
}

std::string PinnedKeys::Text() const {
    std::string text;
    for (const auto& [identity, key] : keys_) {
        for (const std::string& field :
             {identity.user, identity.host, ipmsg::ToHex(key.modulus), TimeText(key.pinned),
              TimeText(key.seen), key.other ? ipmsg::ToHex(key.other->modulus) : std::string(kNone),
              key.other ? TimeText(key.other->seen) : std::string(kNone)}) {
            text += field;
            text += '\t';
        }
        // Every entry has seven fields, so the last TAB exists and becomes the line's end; an
        // empty table gives empty text.
        text.back() = '\n';
    }
    return text;
}

const PinnedKey* PinnedKeys::Find(const Identity& identity) const {
    const auto found = keys_.find(identity);
    return found == keys_.end() ? nullptr : &found->second;
}

Verdict PinnedKeys::Receive(const Identity& identity, Arrival arrival, std::string_view modulus,
                            system_clock::time_point now) {
    // The modulus only matters for a valid signature; for other arrivals it is neither checked nor
    // used.
    if (arrival == Arrival::kSignedValid && !IsModulus(modulus))
        throw std::invalid_argument("The key is not a 2048-bit modulus");
    const auto found = keys_.find(identity);
    std::optional<std::string> pinned;
    // The pin and the arriving key are compared by fingerprint; a key that did not sign validly is
    // passed as an empty string.
    if (found != keys_.end()) pinned = Fingerprint(found->second.modulus);
    const Verdict verdict = Decide(
        arrival, arrival == Arrival::kSignedValid ? Fingerprint(modulus) : std::string(), pinned);
    if (verdict.pin) {
        Pin(identity, modulus, now);
    } else if (verdict.trust == Trust::kVerified) {
        found->second.seen = ToSeconds(now);
    } else if (verdict.trust == Trust::kKeyChanged) {
        found->second.seen = ToSeconds(now);
        // Only the latest other key is kept; it replaces an earlier one.
        found->second.other = OtherKey{std::string(modulus), ToSeconds(now)};
    }
    return verdict;
}

void PinnedKeys::Pin(const Identity& identity, std::string_view modulus,
                     system_clock::time_point now) {
    if (!IsClean(identity)) throw std::invalid_argument("The identity is not a clean name");
    if (!IsModulus(modulus)) throw std::invalid_argument("The key is not a 2048-bit modulus");
    // Only a new identity added to a full table evicts; replacing an identity's pin keeps the
    // size.
    if (!keys_.contains(identity) && keys_.size() >= kMaxIdentities) EraseLeastSeen(keys_);
    keys_[identity] = {std::string(modulus), ToSeconds(now), ToSeconds(now), std::nullopt};
}

bool PinnedKeys::TrustOther(const Identity& identity, system_clock::time_point now) {
    const auto found = keys_.find(identity);
    if (found == keys_.end() || !found->second.other) return false;
    PinnedKey& key = found->second;
    // The other key becomes the pin, pinned now, with `seen` kept and no other key left.
    key = {std::move(key.other->modulus), ToSeconds(now), key.seen, std::nullopt};
    return true;
}

bool PinnedKeys::Forget(const Identity& identity) {
    return keys_.erase(identity) > 0;
}

fs::path PinnedKeysPath(const fs::path& receivedLog) {
    return receivedLog.parent_path() / "pinned-keys";
}

}  // namespace zv::messenger
