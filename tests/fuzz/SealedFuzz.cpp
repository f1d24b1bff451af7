// The key exchange and encrypted messages from any computer of the network: the parsers
// take any bytes and either throw Error or return what their checks promise, which writes
// back into an extension that reads as the same; the encodings decode only what they would
// write; and a message built from any fields reads back exactly when its fields are valid.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/fuzz/Fuzz.h"
#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/Sealed.h"

namespace zv::fuzz {
namespace {

using ipmsg::Capa;
using ipmsg::kRsaBytes;

bool IsSigned(Capa capa) {
    return (capa & (Capa::kSignSha1 | Capa::kSignSha256)) != Capa::kNone;
}

// What ParseSealed promises of a message it returns.
bool Valid(const ipmsg::SealedMessage& message) {
    const Capa capa = message.capa;
    return Has(capa, Capa::kRsa2048 | Capa::kAes256) &&
           !Has(capa, Capa::kSignSha1 | Capa::kSignSha256) && message.key.size() == kRsaBytes &&
           !message.body.empty() && message.body.size() % ipmsg::kAesBlockBytes == 0 &&
           message.signature.size() == (IsSigned(capa) ? kRsaBytes : 0);
}

void CheckPublicKey(std::string_view extra) {
    ipmsg::PublicKey key;
    try {
        key = ipmsg::ParseAnsPubKey(extra);
    } catch (const ipmsg::Error&) {
        return;
    }
    Require(key.modulus.size() == kRsaBytes && static_cast<std::uint8_t>(key.modulus[0]) >= 0x80,
            "a key read is a 2048-bit modulus");
    Require(ipmsg::ParseAnsPubKey(AnsPubKeyExtra(key)) == key, "a key read writes back as itself");
}

void CheckSealed(std::string_view extra) {
    ipmsg::SealedMessage message;
    try {
        message = ipmsg::ParseSealed(extra);
    } catch (const ipmsg::Error&) {
        return;
    }
    Require(Valid(message), "a message read has the fields its capabilities name");
    Require(ipmsg::ParseSealed(SealedExtra(message)) == message,
            "a message read writes back as itself");
}

void CheckRequest(std::string_view extra) {
    try {
        const Capa capa = ipmsg::ParseGetPubKey(extra);
        Require(ipmsg::ParseGetPubKey(GetPubKeyExtra(capa)) == capa,
                "a key request read writes back as itself");
    } catch (const ipmsg::Error&) {
    }
}

// Base64 decodes only its own writing; hex only its own, but in either case.
void CheckEncodings(std::string_view text) {
    try {
        Require(ipmsg::ToBase64(ipmsg::FromBase64(text)) == text, "base64 decodes only itself");
    } catch (const ipmsg::Error&) {
    }
    try {
        std::string lower(text);
        std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
            return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
        });
        Require(ipmsg::ToHex(ipmsg::FromHex(text)) == lower, "hex decodes only itself");
    } catch (const ipmsg::Error&) {
    }
}

void CheckNames(std::string_view user) {
    const ipmsg::NameParts parts = ipmsg::SplitDigestName(user);
    if (parts.digest.empty()) {
        Require(parts.login == user, "a name without a digest is all login");
        return;
    }
    Require(parts.digest.size() == 16, "a digest has 16 characters");
    Require(std::string(parts.login) + "-<" + std::string(parts.digest) + '>' == user,
            "login and digest make up the name");
    const std::string named = ipmsg::DigestName(user, parts.digest);
    const ipmsg::NameParts again = ipmsg::SplitDigestName(named);
    Require(named.size() <= ipmsg::kMaxDigestName, "a digest name fits 79 bytes");
    Require(again.digest == parts.digest && user.starts_with(again.login),
            "a digest name keeps the digest whole and the login's start");
}

// Long fields matter, but an input would rarely make one by chance: a flag asks for the
// length an RSA-2048 field has.
std::string Field(FuzzedDataProvider& in) {
    const std::size_t length =
        in.ConsumeBool() ? kRsaBytes : in.ConsumeIntegralInRange<std::size_t>(0, 48);
    std::string bytes = in.ConsumeBytesAsString(length);
    bytes.resize(length);
    return bytes;
}

void CheckBuilt(FuzzedDataProvider& in) {
    ipmsg::SealedMessage message;
    message.capa = Capa{in.ConsumeIntegral<std::uint32_t>()};
    message.key = Field(in);
    message.body = Field(in);
    message.signature = Field(in);
    std::optional<ipmsg::SealedMessage> read;
    try {
        read = ipmsg::ParseSealed(SealedExtra(message));
    } catch (const ipmsg::Error&) {
    }
    Require(!read || Valid(*read), "a message read has the fields its capabilities name");
    Require((read == message) == Valid(message),
            "a message reads back as built exactly when its fields are valid");
}

}  // namespace
}  // namespace zv::fuzz

// The whole input is an ANSPUBKEY, an encrypted SENDMSG and a GETPUBKEY extension, a text
// to decode and a user name. Read again, it is a message's fields to write and read back:
// its capabilities, then the key, body and signature, each a flag for the RSA length or a
// short length, and the bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    zv::fuzz::CheckPublicKey(bytes);
    zv::fuzz::CheckSealed(bytes);
    zv::fuzz::CheckRequest(bytes);
    zv::fuzz::CheckEncodings(bytes);
    zv::fuzz::CheckNames(bytes);
    FuzzedDataProvider in(data, size);
    zv::fuzz::CheckBuilt(in);
    return 0;
}
