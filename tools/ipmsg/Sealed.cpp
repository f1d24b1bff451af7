/*
 * Encodes and parses the text carried in the extra section of key requests, key answers and
 * encrypted messages, and derives the short digests that tag user names with a key. Choose picks
 * the capabilities both sides share. Those capabilities then decide, in SealedExtra and
 * ParseSealed alike, whether binary fields are written as Base64 or hex and whether a signature
 * field follows. MaxSealedText measures that same layout with dummy fields to find how much text
 * still fits. Parsers throw Error with a reason for any field that does not fit.
 */
#include "tools/ipmsg/Sealed.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/Ipmsg.h"

namespace zv::ipmsg {

namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr Capa kSigns = Capa::kSignSha1 | Capa::kSignSha256;
// The 16 hex digits written for the eight folded bytes of NameDigest.
constexpr std::size_t kDigestDigits = 16;
constexpr std::size_t kSha1Bytes = 20;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Capabilities and the exponent: a 32-bit number, so no more than eight digits.
std::uint32_t ParseHexNumber(std::string_view text, std::string_view what) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value, 16);
    // from_chars refuses empty text by itself; the eight-digit limit means the value cannot
    // overflow 32 bits, and `stop != end` refuses anything trailing. Digits of either case are
    // read.
    if (text.empty() || text.size() > 8 || error != std::errc{} || stop != end)
        throw Error(std::string(what) + " is not a hex number of one to eight digits.");
    return value;
}

// Eight digits hold any 32-bit value, so the array always suffices; no leading zeros are written,
// so 0x1F gives "1f".
std::string LowerHex(std::uint32_t value) {
    std::array<char, 8> digits{};
    return {digits.data(),
            std::to_chars(digits.data(), digits.data() + digits.size(), value, 16).ptr};
}

std::string UpperHex(std::uint32_t value) {
    std::string text = LowerHex(value);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c; });
    return text;
}

bool Signed(Capa used) {
    return (used & kSigns) != Capa::kNone;
}

std::string Encoded(std::string_view bytes, Capa used) {
    return Has(used, Capa::kEncodeBase64) ? ToBase64(bytes) : ToHex(bytes);
}

std::string Decoded(std::string_view text, Capa used) {
    return Has(used, Capa::kEncodeBase64) ? FromBase64(text) : FromHex(text);
}

// Up to `most` fields of `text` between colons; more come back as one field too many.
std::vector<std::string_view> Fields(std::string_view text, std::size_t most) {
    // Text without a colon yields one field, and empty text one empty field; with `most` 5,
    // "a:b:c:d:e:f" stops at five fields, the fifth only "e", which is enough to show there were
    // too many.
    std::vector<std::string_view> fields;
    while (fields.size() < most) {
        const auto colon = text.find(':');
        fields.push_back(text.substr(0, colon));
        if (colon == std::string_view::npos) break;
        text.remove_prefix(colon + 1);
    }
    return fields;
}

}  // namespace

std::string ToHex(std::string_view bytes) {
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        hex += kHexDigits[byte >> 4];
        hex += kHexDigits[byte & 0xf];
    }
    return hex;
}

// Accepts digits of either case, so both the lower case ToHex writes and a peer's upper case read
// back.
std::string FromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) throw Error("Hex text has an odd number of digits.");
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexValue(hex[i]);
        const int low = HexValue(hex[i + 1]);
        if (high < 0 || low < 0) throw Error("Hex text has a character that is not a digit.");
        bytes += static_cast<char>(high << 4 | low);
    }
    return bytes;
}

// Each group of up to three bytes becomes four characters, '=' standing for those past the input:
// "M" (0x4D) gives the group 0x4D0000, whose top six-bit values 19 and 16 write "TQ", then "==".
std::string ToBase64(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = group << 8 | (k < n ? static_cast<std::uint8_t>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k)
            text += k <= n ? kBase64Alphabet[group >> (18 - 6 * k) & 0x3f] : '=';
    }
    return text;
}

std::string FromBase64(std::string_view text) {
    if (text.size() % 4 != 0) throw Error("Base64 text is not in whole groups of four.");
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t group = 0;
        std::size_t padding = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            const auto value = kBase64Alphabet.find(c);
            // '=' is allowed only as the third or fourth character of the last group; any
            // character outside the alphabet, or any character after a '=', is refused.
            if (c == '=' && last && k >= 2) {
                ++padding;
            } else if (value == std::string_view::npos || padding > 0) {
                throw Error("Base64 text has a character out of place.");
            }
            group = group << 6 | (padding > 0 ? 0u : static_cast<std::uint32_t>(value));
        }
        // The bits of a padded group's last character that no byte takes are zero.
        if ((group & ((1u << 8 * padding) - 1)) != 0)
            throw Error("Base64 text has stray bits before its padding.");
        // One padding character leaves two bytes and two leave one; each cast keeps the low eight
        // bits of its shift.
        for (std::size_t k = 0; k < 3 - padding; ++k)
            bytes += static_cast<char>(group >> (16 - 8 * k));
    }
    return bytes;
}

// The result is kNone unless RSA-2048 and AES-256 are both in what both sides offer; SHA-256
// signing is preferred over SHA-1, and the packet-number IV and Base64 are kept only when both
// offer them.
Capa Choose(Capa peer, Capa ours) {
    const Capa both = peer & ours;
    const Capa cipher = Capa::kRsa2048 | Capa::kAes256;
    if (!Has(both, cipher)) return Capa::kNone;
    const Capa sign = Has(both, Capa::kSignSha256) ? Capa::kSignSha256 : both & Capa::kSignSha1;
    return cipher | sign | (both & (Capa::kPacketNoIv | Capa::kEncodeBase64));
}

std::string MessageIv(std::string_view packetNo, Capa used) {
    std::string iv(kAesBlockBytes, '\0');
    // copy takes at most kAesBlockBytes characters of the packet number and the rest of the block
    // stays zero; without the flag the whole IV is zero.
    if (Has(used, Capa::kPacketNoIv)) packetNo.copy(iv.data(), kAesBlockBytes);
    return iv;
}

std::string GetPubKeyExtra(Capa ours) {
    return LowerHex(static_cast<std::uint32_t>(ours)) + '\0';
}

Capa ParseGetPubKey(std::string_view extra) {
    return Capa{ParseHexNumber(FirstString(extra), "The capabilities of a key request")};
}

std::string AnsPubKeyExtra(const PublicKey& key) {
    // Written as CAPA:EXPONENT-MODULUS, the two numbers in upper case and the modulus in ToHex's
    // lower case, then NUL.
    return UpperHex(static_cast<std::uint32_t>(key.capa)) + ':' + UpperHex(key.exponent) + '-' +
           ToHex(key.modulus) + '\0';
}

PublicKey ParseAnsPubKey(std::string_view extra) {
    const std::string_view text = FirstString(extra);
    const auto colon = text.find(':');
    // The dash is looked for only from the colon on; with no colon the search starts at the end
    // and fails, so both separators are required.
    const auto dash = text.find('-', colon == std::string_view::npos ? text.size() : colon);
    if (dash == std::string_view::npos)
        throw Error("A public key is not written as capabilities:exponent-modulus.");
    PublicKey key;
    key.capa = Capa{ParseHexNumber(text.substr(0, colon), "A public key's capabilities")};
    key.exponent =
        ParseHexNumber(text.substr(colon + 1, dash - colon - 1), "A public key's exponent");
    const std::string_view modulus = text.substr(dash + 1);
    if (modulus.size() != 2 * kRsaBytes)
        throw Error("A public key's modulus is not 512 hex digits, as a 2048-bit one is.");
    key.modulus = FromHex(modulus);
    // The top bit of the first byte must be set, so that the modulus uses every bit of its bytes.
    if (static_cast<std::uint8_t>(key.modulus.front()) < 0x80)
        throw Error("A public key's modulus is under 2048 bits.");
    return key;
}

std::string SealedExtra(const SealedMessage& message) {
    std::string extra = UpperHex(static_cast<std::uint32_t>(message.capa)) + ':' +
                        Encoded(message.key, message.capa) + ':' +
                        Encoded(message.body, message.capa);
    if (Signed(message.capa)) extra += ':' + Encoded(message.signature, message.capa);
    return extra + '\0';
}

SealedMessage ParseSealed(std::string_view extra) {
    // Five is one more than the most fields a message has, so that too many can be told apart.
    const auto fields = Fields(FirstString(extra), 5);
    SealedMessage message;
    // The capabilities are read first because they decide how many fields follow and how the
    // others decode.
    message.capa = Capa{ParseHexNumber(fields[0], "An encrypted message's capabilities")};
    if (!Has(message.capa, Capa::kRsa2048 | Capa::kAes256))
        throw Error("An encrypted message uses other algorithms than RSA-2048 and AES-256.");
    if (Has(message.capa, kSigns)) throw Error("An encrypted message names two signatures.");
    if (fields.size() != (Signed(message.capa) ? 4u : 3u))
        throw Error("An encrypted message has other fields than its capabilities say.");
    message.key = Decoded(fields[1], message.capa);
    message.body = Decoded(fields[2], message.capa);
    if (message.key.size() != kRsaBytes)
        throw Error("An encrypted message's key is not 256 bytes long.");
    if (message.body.empty() || message.body.size() % kAesBlockBytes != 0)
        throw Error("An encrypted message's body is not whole AES blocks.");
    if (Signed(message.capa)) {
        message.signature = Decoded(fields[3], message.capa);
        if (message.signature.size() != kRsaBytes)
            throw Error("An encrypted message's signature is not 256 bytes long.");
    }
    return message;
}

std::size_t MaxSealedText(std::size_t headerSize, Capa used) {
    // The overhead is measured on a message with a key-sized key, an empty body and, when signed,
    // a key-sized signature.
    const std::string keySized(kRsaBytes, '\0');
    const SealedMessage empty{used, keySized, {}, Signed(used) ? keySized : std::string()};
    const std::size_t fixed = headerSize + SealedExtra(empty).size();
    // std::min keeps the subtraction from wrapping when the overhead alone fills the datagram; the
    // room is then zero and the check below throws.
    const std::size_t room = kMaxSealedDatagram - std::min(fixed, kMaxSealedDatagram);
    const std::size_t bytes = Has(used, Capa::kEncodeBase64) ? room / 4 * 3 : room / 2;
    // Encoded room becomes raw bytes, rounded down to whole blocks: 100 hex characters give 50
    // bytes, 48 with 16-byte AES blocks, so 46 bytes of text.
    const std::size_t body = bytes / kAesBlockBytes * kAesBlockBytes;
    if (body < kAesBlockBytes) throw Error("The header leaves no room for an encrypted message.");
    // The text's NUL and at least one byte of padding go in the body too.
    return body - 2;
}

std::string SealedPlaintext(std::string_view text) {
    return WireText(text) + '\0';
}

// Whatever follows the first NUL, padding among it, is dropped.
std::string PlaintextText(std::string_view plaintext) {
    const auto nul = plaintext.find('\0');
    if (nul == std::string_view::npos)
        throw Error("A decrypted message has no NUL to end its text.");
    return std::string(plaintext.substr(0, nul));
}

std::string DigestInput(std::string_view modulus) {
    return std::string(modulus.rbegin(), modulus.rend());
}

std::string NameDigest(std::string_view sha1) {
    if (sha1.size() != kSha1Bytes) throw Error("A name digest takes a 20-byte SHA-1.");
    // The 20 bytes are reversed into 24, the last four zero, and the three 8-byte thirds are
    // XORed: fold byte i is reversed[i] ^ reversed[i + 8] ^ reversed[i + 16], giving 8 bytes and
    // so 16 hex digits.
    std::array<char, 24> reversed{};
    std::reverse_copy(sha1.begin(), sha1.end(), reversed.begin());
    std::string fold(8, '\0');
    for (std::size_t i = 0; i < fold.size(); ++i)
        fold[i] = static_cast<char>(reversed[i] ^ reversed[i + 8] ^ reversed[i + 16]);
    return ToHex(fold);
}

std::string KeyDigest(std::string_view modulus) {
    return NameDigest(Sha1(DigestInput(modulus)));
}

std::string DigestName(std::string_view login, std::string_view digest) {
    const std::string suffix = "-<" + std::string(digest) + '>';
    // The login is cut so that it and the suffix fit kMaxDigestName bytes; a byte of the form
    // 10xxxxxx continues a character, so the cut backs up to that character's first byte: for "ab"
    // followed by the two bytes of é, a cut at 3 moves to 2.
    std::size_t keep = std::min(login.size(), kMaxDigestName - suffix.size());
    // A UTF-8 character's continuation bytes stay with its first.
    while (keep > 0 && keep < login.size() && (static_cast<std::uint8_t>(login[keep]) >> 6) == 2)
        --keep;
    return std::string(login.substr(0, keep)) + suffix;
}

NameParts SplitDigestName(std::string_view user) {
    // The suffix is "-<", 16 digest digits and ">", 19 bytes; a shorter name, or a tail of another
    // shape, comes back whole with no digest part, and any ASCII letter or digit passes as a
    // digest character.
    constexpr std::size_t kSuffix = kDigestDigits + 3;
    if (user.size() < kSuffix) return {user, {}};
    const std::string_view suffix = user.substr(user.size() - kSuffix);
    const std::string_view digest = suffix.substr(2, kDigestDigits);
    if (!suffix.starts_with("-<") || !suffix.ends_with('>') ||
        !std::all_of(digest.begin(), digest.end(), IsAsciiAlnum))
        return {user, {}};
    return {user.substr(0, user.size() - kSuffix), digest};
}

}  // namespace zv::ipmsg
