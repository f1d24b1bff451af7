#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/ipmsg/Crypto.h"
#include "tools/ipmsg/Ipmsg.h"

// IP Messenger's encrypted and signed messages as they are written, the primitives left to
// Crypto: the key exchange (GETPUBKEY, ANSPUBKEY), the encrypted SENDMSG extension, the
// choice of algorithms, the IV, and the name digest that binds a user name to a key.
// Everything a peer sends is checked here; what is malformed throws Error with the reason.
// Bytes are strings.
namespace zv::ipmsg {

// Capabilities, the hex number of the key exchange and of the encrypted extension. Several
// share their values with option bits of the command number, so they have a type of their
// own.
enum class Capa : std::uint32_t {
    kNone = 0,
    // The older pair, which we do not speak: such peers get plain text.
    kRsa1024 = 0x2,
    kBlowfish128 = 0x20000,
    kRsa2048 = 0x4,
    kAes256 = 0x100000,
    kPacketNoIv = 0x800000,
    kEncodeBase64 = 0x1000000,
    kSignSha1 = 0x20000000,
    kSignSha256 = 0x40000000,
};

constexpr Capa operator|(Capa a, Capa b) {
    return Capa{static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b)};
}
constexpr Capa operator&(Capa a, Capa b) {
    return Capa{static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b)};
}
// Whether `set` holds every bit of `bits`.
constexpr bool Has(Capa set, Capa bits) {
    return (set & bits) == bits;
}

inline constexpr Capa kOurCapa = Capa::kRsa2048 | Capa::kAes256 | Capa::kSignSha1 |
                                 Capa::kSignSha256 | Capa::kPacketNoIv | Capa::kEncodeBase64;
inline constexpr std::size_t kMaxSealedDatagram = kMaxDatagram;

// Lowercase hex, two digits a byte.
std::string ToHex(std::string_view bytes);
// The bytes of `hex`, digits of either case; throws Error for an odd length or a non-digit.
std::string FromHex(std::string_view hex);

// Standard base64 with '=' padding and no line breaks.
std::string ToBase64(std::string_view bytes);
// The bytes of `text`; throws Error for anything ToBase64 would not write: a length not a
// multiple of four, a character outside the alphabet, misplaced padding, or stray bits in
// the last character.
std::string FromBase64(std::string_view text);

// What to encrypt with for a peer whose ANSPUBKEY offers `peer`: RSA-2048 and AES-256,
// signed with SHA-256 if both have it, else with SHA-1 if both have it, else unsigned, with
// the packet-number IV and base64 where both have them. Capa::kNone for plain text.
Capa Choose(Capa peer, Capa ours = kOurCapa);

// The IV for the message whose header writes its packet number as `packetNo`: those digits
// in a zeroed block, cut to the block, as IP Messenger copies the header's text. All zeros
// unless `used` has the packet-number IV. Always kAesBlockBytes bytes.
std::string MessageIv(std::string_view packetNo, Capa used);

// The extension of our GETPUBKEY: `ours` in lowercase hex, then NUL.
std::string GetPubKeyExtra(Capa ours = kOurCapa);
// The capabilities a peer's GETPUBKEY offers: one to eight hex digits before the first NUL.
Capa ParseGetPubKey(std::string_view extra);

struct PublicKey {
    Capa capa = Capa::kNone;  // all the sender's capabilities, not only those it shares
    std::uint32_t exponent = 0;
    std::string modulus;  // big-endian, kRsaBytes long

    bool operator==(const PublicKey&) const = default;
};

// The extension of ANSPUBKEY, "CAPA:E-N" and NUL: CAPA and E in uppercase hex, as IP
// Messenger prints them, N in lowercase, two digits a byte.
std::string AnsPubKeyExtra(const PublicKey& key);
// The key in a peer's ANSPUBKEY, read up to the first NUL; throws Error unless N is a
// 2048-bit modulus written in exactly 512 digits (no sign byte, no leading zeros dropped).
PublicKey ParseAnsPubKey(std::string_view extra);

struct SealedMessage {
    Capa capa = Capa::kNone;  // the algorithms used
    std::string key;          // the session key under the recipient's RSA key
    std::string body;         // the plaintext under AES-256-CBC
    std::string signature;    // of the plaintext; empty unless capa has a SIGN bit

    bool operator==(const SealedMessage&) const = default;
};

// The extension of an encrypted SENDMSG, "CAPA:EKEY:EBODY[:SIG]" and NUL: CAPA in uppercase
// hex, the rest in base64 or lowercase hex as capa says, the signature only when it has a
// SIGN bit.
std::string SealedExtra(const SealedMessage& message);
// The encrypted message in a SENDMSG extension, read up to the first NUL (an attachment
// list in clear, or a resend's padding, may follow). Throws Error unless it uses RSA-2048
// and AES-256 with at most one SIGN bit, its key and signature are kRsaBytes long, and its
// body whole AES blocks.
SealedMessage ParseSealed(std::string_view extra);

// The largest message text, in bytes as WireText writes it, that goes encrypted with `used`
// in a datagram whose header ("1:no:user:host:command:") is `headerSize` bytes, within
// kMaxSealedDatagram; longer texts are refused, never cut. Throws Error when the header
// leaves no room.
std::size_t MaxSealedText(std::size_t headerSize, Capa used);

// What is encrypted and signed: `text` with its line breaks as LF, then NUL.
std::string SealedPlaintext(std::string_view text);
// The text of a decrypted plaintext, up to its first NUL; throws Error when it has none.
std::string PlaintextText(std::string_view plaintext);

// A key's modulus as the name digest hashes it: little-endian.
std::string DigestInput(std::string_view modulus);
// The name digest, 16 lowercase hex digits, from the SHA-1 of DigestInput: the hash
// reversed, padded with four zero bytes and its three 8-byte thirds XORed. Throws Error
// unless `sha1` is 20 bytes long.
std::string NameDigest(std::string_view sha1);
// The name digest of the key with `modulus` (big-endian): the one hash here, by Crypto's Sha1.
std::string KeyDigest(std::string_view modulus);

// "login-<digest>" for a NameDigest, at most kMaxDigestName bytes: the login is shortened
// to fit, never inside a UTF-8 character, and the digest kept whole.
inline constexpr std::size_t kMaxDigestName = 79;
std::string DigestName(std::string_view login, std::string_view digest);

struct NameParts {
    std::string_view login;   // the name to show
    std::string_view digest;  // empty when the name carries none
};
// A user name split into the login and the digest it ends with, as "-<" with 16 letters
// or digits and ">"; a name without one is all login.
NameParts SplitDigestName(std::string_view user);

}  // namespace zv::ipmsg
