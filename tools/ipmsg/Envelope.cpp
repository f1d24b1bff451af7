/*
 * Seals outgoing messages and opens incoming ones. Seal encrypts the plaintext from
 * SealedPlaintext with a fresh AES-256 session key, wraps that key with the recipient's RSA key,
 * signs the plaintext when asked, and joins the parts with SealedExtra. Both sides derive the IV
 * from the packet number as decimal text and from the capabilities used, so the two must agree.
 * SealedSendMsg chooses the capabilities from the recipient's offer, and Open reverses Seal
 * through Decrypted and then judges any signature.
 */
#include "tools/ipmsg/Envelope.h"

#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/Sending.h"

namespace zv::ipmsg {

namespace {

constexpr Capa kSigns = Capa::kSignSha1 | Capa::kSignSha256;
constexpr std::string_view kUndecryptable =
    "An encrypted message cannot be decrypted with our key: it was damaged, or encrypted "
    "for another key.";

bool IsSigned(Capa used) {
    return (used & kSigns) != Capa::kNone;
}

Hash SignHash(Capa used) {
    // When both signing bits are set, SHA-256 wins.
    return Has(used, Capa::kSignSha256) ? Hash::kSha256 : Hash::kSha1;
}

std::size_t HeaderSize(Packet header) {
    // The header is measured without the sealed body, which is exactly what MaxSealedText has to
    // fit beside it.
    header.extra.clear();
    return Encode(header).size();
}

// The plaintext of `sealed`, or the one undecryptable Error. A session key that does not
// decrypt is replaced by a random one and AES runs all the same, so that a bad RSA block
// takes about as long to refuse as bad padding.
std::string Decrypted(const SealedMessage& sealed, std::string_view packetNo,
                      const RsaKeyPair& own) {
    std::string key;
    try {
        // A failed RSA decryption leaves `key` empty, and it is handled below like a key of the
        // wrong size.
        key = own.Decrypt(sealed.key);
    } catch (const Error&) {
    }
    const bool keyDecrypted = key.size() == kAesKeyBytes;
    if (!keyDecrypted) key = RandomBytes(kAesKeyBytes);
    std::string plaintext;
    try {
        plaintext = AesCbcDecrypt(key, MessageIv(packetNo, sealed.capa), sealed.body);
    } catch (const Error&) {
        throw Error(std::string(kUndecryptable));
    }
    // A plaintext with no NUL byte is refused too. Every failure throws the same message, so
    // nothing shows which step failed.
    if (!keyDecrypted || plaintext.find('\0') == std::string::npos)
        throw Error(std::string(kUndecryptable));
    return plaintext;
}

}  // namespace

std::string Seal(std::string_view text, const Packet& header, Capa used,
                 const RsaPublicKey& recipient, const RsaKeyPair& own) {
    if (!Has(used, Capa::kRsa2048 | Capa::kAes256) || Has(used, kSigns))
        throw Error("Messages are encrypted only with RSA-2048 and AES-256, signed at most once.");
    const std::string plaintext = SealedPlaintext(text);
    const std::size_t most = MaxSealedText(HeaderSize(header), used);
    // The last byte of the plaintext is not counted as text, both in the check and in the error
    // message.
    if (plaintext.size() - 1 > most)
        throw Error("The message is too long to send encrypted: its text takes " +
                    std::to_string(plaintext.size() - 1) + " bytes, and at most " +
                    std::to_string(most) + " fit in one datagram.");
    const std::string sessionKey = RandomBytes(kAesKeyBytes);
    const std::string iv = MessageIv(std::to_string(header.packetNo), used);
    // The signature covers the whole plaintext, not just `text`, because Open verifies the same
    // bytes.
    return SealedExtra({used, recipient.Encrypt(sessionKey),
                        AesCbcEncrypt(sessionKey, iv, plaintext),
                        IsSigned(used) ? own.Sign(plaintext, SignHash(used)) : std::string()});
}

Identity WithKey(Identity me, const RsaKeyPair& own) {
    // `me` is a copy, so the caller's Identity keeps its old name.
    me.user = DigestName(me.user, KeyDigest(own.Public().Modulus()));
    me.encrypts = true;
    return me;
}

Packet SealedSendMsg(std::uint32_t packetNo, const Identity& me, std::string_view text,
                     std::uint32_t options, const PublicKey& recipient, const RsaKeyPair& own) {
    const Capa used = Choose(recipient.capa);
    if (used == Capa::kNone)
        throw Error("The recipient offers only encryption that is no longer safe (RSA-1024).");
    // The packet goes to Seal with an empty body. Seal measures its header this way and takes the
    // IV from its packetNo.
    Packet message = Message(packetNo, me, "", options | kEncryptOpt);
    message.extra = Seal(text, message, used, PeerRsaKey(recipient), own);
    return message;
}

RsaPublicKey PeerRsaKey(const PublicKey& key) {
    std::string e;
    // The exponent becomes minimal big-endian bytes: 65537 gives 01 00 01. An exponent of 0 gives
    // an empty string, which FromBigEndian refuses.
    for (std::uint32_t rest = key.exponent; rest != 0; rest >>= 8)
        e.insert(e.begin(), static_cast<char>(rest & 0xff));
    return RsaPublicKey::FromBigEndian(key.modulus, e);
}

Opened Open(const Packet& packet, const RsaKeyPair& own, const RsaPublicKey* sender) {
    const SealedMessage sealed = ParseSealed(packet.extra);
    Opened opened;
    opened.used = sealed.capa;
    opened.plaintext = Decrypted(sealed, std::to_string(packet.packetNo), own);
    opened.text = PlaintextText(opened.plaintext);
    opened.signature = sealed.signature;
    // With no key for the sender, a signed message gets kNoKey and an unsigned one keeps Opened's
    // default verdict.
    if (sender != nullptr) {
        opened.verdict = VerifySignature(opened, *sender);
    } else if (IsSigned(sealed.capa)) {
        opened.verdict = Verdict::kNoKey;
    }
    return opened;
}

Verdict VerifySignature(const Opened& opened, const RsaPublicKey& sender) {
    if (!IsSigned(opened.used)) return Verdict::kUnsigned;
    return sender.Verify(opened.plaintext, opened.signature, SignHash(opened.used))
               ? Verdict::kValid
               : Verdict::kInvalid;
}

}  // namespace zv::ipmsg
