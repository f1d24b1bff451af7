#pragma once

#include <chrono>
#include <compare>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/messenger/ReceivedLog.h"

// Each sender's key pinned on first use: the trust word a received message is shown with,
// and the file of pinned keys beside the received log.
namespace zv::messenger {

// How a message arrived.
enum class Arrival { kPlain, kUnsigned, kSignedValid, kSignedInvalid };

enum class Trust { kNewKey, kVerified, kKeyChanged, kBadSignature, kUnsigned, kPlain };

// "new-key", "verified", "key-changed", "bad-signature", "unsigned", "plain".
std::string_view TrustWord(Trust trust);

struct Verdict {
    Trust trust = Trust::kPlain;
    bool pin = false;   // the key is pinned for the identity now
    bool warn = false;  // the box says so before the text
    bool operator==(const Verdict&) const = default;
};

// The trust in a message that arrived as `arrival`, signed (when it was) by the key with
// fingerprint `key`, from an identity whose pinned key has fingerprint `pinned`, if any. A
// key that differs from the pin never replaces it; a sender with a pin always signs, so a
// message of theirs that is not signed warns as a bad signature does.
Verdict Decide(Arrival arrival, std::string_view key, std::optional<std::string_view> pinned);

// Whom a key is pinned for: the sender as the user sees them. Two identities are the same
// when both fields are the same bytes: names that show alike after cleaning (a bidirectional
// control left out, a digest dropped, cut at the same length) share one identity, names
// that differ in case do not. A name the user types is made an identity the same way.
struct Identity {
    std::string user;  // the user name without its name digest, cleaned as PeerName does
    std::string host;  // the host name, cleaned as PeerName does
    auto operator<=>(const Identity&) const = default;
};

// The identity of a sender whose packet names `user` and `host` (UTF8OPT in `utf8`).
Identity IdentityOf(std::string_view user, std::string_view host, bool utf8);

// Whether both fields are as IdentityOf gives them: UTF-8 text of a bounded length with no
// control character, and so no TAB or line break.
bool IsClean(const Identity& identity);

// The SHA-256 of a key's modulus (big-endian, kRsaBytes long).
std::string Fingerprint(std::string_view modulus);

// A fingerprint as users read it to each other: lowercase hex in groups of four digits
// parted by spaces, "3f2a 9c01 … 77e0".
std::string FingerprintText(std::string_view fingerprint);

using Seconds = std::chrono::sys_seconds;

// A time as the file of pinned keys keeps it, in UTC: 2026-05-01T06:15:02+00:00.
std::string TimeText(Seconds when);

// Another key than the pinned one that signed messages of the identity.
struct OtherKey {
    std::string modulus;
    Seconds seen{};  // the last message it signed
    bool operator==(const OtherKey&) const = default;
};

struct PinnedKey {
    std::string modulus;  // big-endian, kRsaBytes long
    Seconds pinned{};
    Seconds seen{};  // the last signed message of the identity whose signature held
    std::optional<OtherKey> other;
    bool operator==(const PinnedKey&) const = default;
};

// The pinned keys, and the file that holds them: a line for each identity, its fields parted
// by TAB: user, host, the modulus in lowercase hex, the times pinned and last seen, then the
// last other key in hex and when it was seen, or "-" for each when there is none. Times have
// the received log's form, written in UTC (2026-05-01T06:15:02+00:00) and read with any
// offset. Only clean identities are kept, so that no name can end a field or a line early.
class PinnedKeys {
public:
    // Past it, the identity seen least lately is forgotten to make room.
    static constexpr std::size_t kMaxIdentities = 1024;
    // Files longer than this are not read past it; a full table always fits.
    static constexpr std::size_t kMaxFileBytes = 2 << 20;

    // Damaged lines reported each with its reason; those past them are only counted.
    static constexpr std::size_t kMaxProblems = 100;

    // What a file held, and the reason each line that was skipped was.
    struct Read;
    static Read Parse(std::string_view bytes);
    std::string Text() const;

    const PinnedKey* Find(const Identity& identity) const;
    const std::map<Identity, PinnedKey>& All() const { return keys_; }

    // Decides on a message from `identity` that arrived as `arrival`, signed (when it was)
    // by the key with `modulus`, at `now`, and keeps what follows: a new key is pinned,
    // another key than the pin becomes the identity's other key, and a signature that holds
    // marks the identity seen. Nothing else changes the table. Throws as Pin does.
    Verdict Receive(const Identity& identity, Arrival arrival, std::string_view modulus,
                    std::chrono::system_clock::time_point now);

    // Pins the key with `modulus` for `identity`, replacing any pin it had and forgetting
    // its other key. Throws std::invalid_argument for an identity that is not clean or a
    // modulus that is not a 2048-bit one.
    void Pin(const Identity& identity, std::string_view modulus,
             std::chrono::system_clock::time_point now);

    // Pins the identity's other key in place of its pin; false when it has none.
    bool TrustOther(const Identity& identity, std::chrono::system_clock::time_point now);

    // False when nothing was pinned for it.
    bool Forget(const Identity& identity);

private:
    std::map<Identity, PinnedKey> keys_;
};

struct PinnedKeys::Read {
    PinnedKeys keys;
    std::vector<std::string> problems;  // "line 3: ...", UTF-8
};

// The file of pinned keys beside the received log at `receivedLog`.
std::filesystem::path PinnedKeysPath(const std::filesystem::path& receivedLog);

// The pinned keys at `path`; none when there is no file. Throws LogError when it is there
// but cannot be read.
PinnedKeys::Read LoadPinnedKeys(const std::filesystem::path& path);

// Replaces the file at `path` with `keys` at once: a temporary file beside it is written,
// flushed and renamed over it, so that a failure leaves the old file whole. The file and
// its folders are the user's alone. Throws LogError naming the file and the reason.
void SavePinnedKeys(const std::filesystem::path& path, const PinnedKeys& keys);

}  // namespace zv::messenger
