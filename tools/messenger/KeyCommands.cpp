/*
 * Builds what the key commands print and reads the USER@HOST the user typed. ParseUserAtHost
 * checks each side of the last '@' with CheckPart before making an identity of it. KeysListing,
 * TrustReply and ForgetReply put their texts together from Line, which pads each label to one
 * column, and FingerprintLines, which splits a fingerprint over two such lines. The replies read
 * the pinned table as it is after TrustOther or Forget ran.
 */
#include "tools/messenger/KeyCommands.h"

#include <stdexcept>

#include "core/Text.h"
#include "tools/ipmsg/Received.h"

namespace zv::messenger {

namespace {

// The column where values start. Line pads a shorter label with spaces and cuts a longer one to
// this width.
constexpr std::size_t kLabel = 14;
// A fingerprint's 16 groups in two lines of 8, short enough to read out.
constexpr std::size_t kFirstHalf = 8 * 5;

bool IsControl(char32_t c) {
    // Covers C0 controls and DEL with the C1 range, so TAB and LF in a typed name are refused too.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Throws unless `part` is UTF-8 of at most kMaxPeerName characters, none of them a control.
void CheckPart(std::string_view part, std::string_view name) {
    std::size_t characters = 0;
    // Counts decoded characters, not bytes. An empty part counts 0 and passes.
    for (std::size_t i = 0; i < part.size(); ++characters) {
        const Utf8Char c = DecodeUtf8(part, i);
        if (!c.valid) throw std::invalid_argument("USER@HOST is not UTF-8 text.");
        if (IsControl(c.c)) throw std::invalid_argument("USER@HOST holds a control character.");
        i += c.length;
    }
    // The length is checked only after the whole part decoded, so a bad byte or a control anywhere
    // is reported before length.
    if (characters > ipmsg::kMaxPeerName) {
        throw std::invalid_argument("The " + std::string(name) + " name is longer than " +
                                    std::to_string(ipmsg::kMaxPeerName) +
                                    " characters, more than a name is kept with.");
    }
}

std::string Line(std::string_view label, std::string_view value) {
    std::string line(label);
    line.resize(kLabel, ' ');
    return line + std::string(value) + '\n';
}

std::string FingerprintLines(std::string_view label, std::string_view modulus) {
    const std::string text = FingerprintText(Fingerprint(modulus));
    // Each group takes 5 characters with its separator. The first line takes characters 0 to 38,
    // leaving out the separator at 39, and the second starts at 40, the ninth group.
    return Line(label, text.substr(0, kFirstHalf - 1)) + Line("", text.substr(kFirstHalf));
}

std::string Entry(const Identity& identity, const PinnedKey& key) {
    std::string entry =
        '\n' + UserAtHost(identity) + '\n' + FingerprintLines("  Key:", key.modulus) +
        Line("  Pinned:", TimeText(key.pinned)) + Line("  Last seen:", TimeText(key.seen));
    if (!key.other) return entry;
    return entry + "  key-changed: another key signed, last on " + TimeText(key.other->seen) +
           '\n' + FingerprintLines("  Other key:", key.other->modulus);
}

std::string Quoted(const Identity& identity) {
    return '"' + UserAtHost(identity) + '"';
}

std::string NothingPinnedText(const Identity& identity) {
    return "No key is pinned for " + Quoted(identity) + " (net keys lists those that are).";
}

}  // namespace

Identity ParseUserAtHost(std::string_view text) {
    // Splitting at the last '@' lets a user name hold '@' while the host never does.
    const std::size_t at = text.rfind('@');
    if (at == std::string_view::npos)
        throw std::invalid_argument("A sender is named USER@HOST, as net keys lists them.");
    CheckPart(text.substr(0, at), "user");
    CheckPart(text.substr(at + 1), "host");
    return IdentityOf(text.substr(0, at), text.substr(at + 1), true);
}

std::string UserAtHost(const Identity& identity) {
    return identity.user + '@' + identity.host;
}

std::string KeysListing(std::optional<std::string_view> own, const PinnedKeys& pinned) {
    std::string listing =
        own ? FingerprintLines("Your key:", *own)
            : Line("Your key:", "none yet: the messenger service makes it when it first starts");
    // An empty table gets its own sentence instead of entries.
    if (pinned.All().empty()) return listing + "\nNo sender's key is pinned yet.\n";
    bool changed = false;
    for (const auto& [identity, key] : pinned.All()) {
        listing += Entry(identity, key);
        // Remembers whether any entry has another key, so the advice on comparing fingerprints is
        // added once, after all entries.
        changed = changed || key.other;
    }
    if (!changed) return listing;
    return listing +
           "\nA key-changed sender may have a new computer, or someone may pose as them.\n"
           "Compare the other key's fingerprint with theirs by phone or in person; only\n"
           "when they are the same, pin it with: net trust USER@HOST\n";
}

ipmsg::Reply TrustReply(const PinnedKeys& pinned, const Identity& identity, bool done) {
    const PinnedKey* key = pinned.Find(identity);
    // A missing pin is reported whatever `done` says.
    if (!key) return {false, NothingPinnedText(identity)};
    if (!done) {
        return {false, "No other key signed for " + Quoted(identity) +
                           " since its key was pinned: there is nothing to trust."};
    }
    return {true, "Pinned for " + Quoted(identity) + " from now on:\n" +
                      FingerprintLines("  Key:", key->modulus)};
}

ipmsg::Reply ForgetReply(const Identity& identity, bool done) {
    if (!done) return {false, NothingPinnedText(identity)};
    return {true, "The key pinned for " + Quoted(identity) +
                      " is forgotten: the next key that signs for it will be pinned.\n"};
}

}  // namespace zv::messenger
