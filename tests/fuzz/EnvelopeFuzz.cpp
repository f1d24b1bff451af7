// Encrypted messages from any computer of the network, opened with a fixed test key (Python's
// "key" of tests/net/data/crypto_vectors.txt): Open either throws Error or returns the text
// before the plaintext's first NUL; every way decryption fails gives one and the same error;
// and a message built properly for that key opens to its text with the verdict its signature
// deserves. Each input costs an RSA decryption and a signature, so runs are slow.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/fuzz/Fuzz.h"
#include "tests/net/Vectors.h"
#include "tools/ipmsg/Envelope.h"
#include "tools/ipmsg/Error.h"

namespace zv::fuzz {
namespace {

using ipmsg::Capa;
using ipmsg::Verdict;

const ipmsg::RsaKeyPair& Key() {
    return ipmsg::vectors::PythonKey();
}
const ipmsg::RsaKeyPair& SenderKey() {
    return ipmsg::vectors::OtherKey();
}

ipmsg::Packet Message(std::uint32_t packetNo, std::string extra) {
    return {packetNo, "mallory", "pc", ipmsg::kSendMsg | ipmsg::kEncryptOpt, std::move(extra)};
}

// The error of a message whose session key is not for us: what every failure must say.
const std::string& Undecryptable() {
    static const std::string what = [] {
        const std::string zeros(ipmsg::kRsaBytes, '\0');
        try {
            Open(Message(1,
                         ipmsg::SealedExtra({Capa{0x01900004}, zeros, std::string(16, '\0'), {}})),
                 Key(), nullptr);
        } catch (const ipmsg::Error& error) {
            return std::string(error.what());
        }
        Require(false, "a session key of zeros does not decrypt");
        return std::string();
    }();
    return what;
}

struct Outcome {
    std::optional<ipmsg::Opened> opened;
    std::string failure;  // what Open threw
};

// What Open does with `packet`; what it returns holds together.
Outcome Opening(const ipmsg::Packet& packet) {
    ipmsg::Opened opened;
    try {
        opened = Open(packet, Key(), &SenderKey().Public());
    } catch (const ipmsg::Error& error) {
        return {std::nullopt, error.what()};
    }
    Require(opened.plaintext.size() > opened.text.size() &&
                opened.plaintext.compare(0, opened.text.size(), opened.text) == 0 &&
                opened.plaintext[opened.text.size()] == '\0',
            "the text is the plaintext up to its first NUL");
    Require(opened.verdict != Verdict::kNoKey, "with the sender's key, a signature is checked");
    return {opened, {}};
}

void CheckRaw(std::string_view bytes) {
    Opening(Message(1700000000, std::string(bytes)));
}

// A message for our key from the input's choices: the capabilities, the packet number, a
// session key of 32 bytes or of another length, a plaintext, and a body either the
// plaintext under that key or the input's own bytes, signed or with a damaged signature.
void CheckBuilt(FuzzedDataProvider& in) {
    const Capa sign = in.PickValueInArray({Capa::kNone, Capa::kSignSha1, Capa::kSignSha256});
    const Capa used = Capa::kRsa2048 | Capa::kAes256 | sign |
                      (in.ConsumeBool() ? Capa::kPacketNoIv : Capa::kNone) |
                      (in.ConsumeBool() ? Capa::kEncodeBase64 : Capa::kNone);
    const std::uint32_t packetNo = in.ConsumeIntegral<std::uint32_t>();
    const std::size_t keyLength =
        in.ConsumeBool() ? ipmsg::kAesKeyBytes : in.ConsumeIntegralInRange<std::size_t>(1, 48);
    std::string sessionKey = in.ConsumeBytesAsString(keyLength);
    sessionKey.resize(keyLength, 'k');
    const bool ownBody = in.ConsumeBool();
    const bool damagedSignature = in.ConsumeBool();
    const std::string plaintext = in.ConsumeRandomLengthString(512);

    const bool aesKey = sessionKey.size() == ipmsg::kAesKeyBytes;
    std::string body =
        aesKey && !ownBody
            ? ipmsg::AesCbcEncrypt(sessionKey, ipmsg::MessageIv(std::to_string(packetNo), used),
                                   plaintext)
            : plaintext;
    // Whole blocks, at least one, as ParseSealed takes them.
    body.resize(std::max<std::size_t>(1, (body.size() + 15) / 16) * 16, '\0');
    std::string signature;
    if (sign != Capa::kNone) {
        signature = SenderKey().Sign(
            plaintext, sign == Capa::kSignSha256 ? ipmsg::Hash::kSha256 : ipmsg::Hash::kSha1);
        if (damagedSignature) signature[7] = static_cast<char>(signature[7] ^ 1);
    }
    const ipmsg::Packet packet = Message(
        packetNo, ipmsg::SealedExtra({used, Key().Public().Encrypt(sessionKey), body, signature}));

    const Outcome outcome = Opening(packet);
    Require(outcome.opened || outcome.failure == Undecryptable(),
            "every decryption failure gives the same error");
    if (!aesKey || ownBody) {
        Require(aesKey || !outcome.opened, "a session key that is not AES-256 never opens");
        return;
    }
    const bool ends = plaintext.find('\0') != std::string::npos;
    Require(outcome.opened.has_value() == ends,
            "a message made for us opens exactly when it has a NUL");
    if (!ends) return;
    const ipmsg::Opened& opened = *outcome.opened;
    Require(opened.text == plaintext.substr(0, plaintext.find('\0')),
            "a message made for us opens to its text");
    const Verdict deserved = sign == Capa::kNone ? Verdict::kUnsigned
                             : damagedSignature  ? Verdict::kInvalid
                                                 : Verdict::kValid;
    Require(opened.verdict == deserved, "a signature is valid exactly when undamaged");
}

}  // namespace
}  // namespace zv::fuzz

// The whole input is an encrypted SENDMSG extension; read again, it is the choices of a
// message built for our key.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zv::fuzz::CheckRaw(std::string_view(reinterpret_cast<const char*>(data), size));
    FuzzedDataProvider in(data, size);
    zv::fuzz::CheckBuilt(in);
    return 0;
}
