#pragma once

#include <string>
#include <string_view>

#include "tools/ipmsg/Crypto.h"
#include "tools/ipmsg/Ipmsg.h"
#include "tools/ipmsg/Sealed.h"
#include "tools/ipmsg/UserState.h"

// Sealing one message for a peer and opening one sealed for us: the encrypted SENDMSG
// extension made from a text, and the text read back from one. The text is bytes as they go
// on the wire: UTF-8 when the header carries UTF8OPT, else the peer's code page; the caller
// converts.
namespace zv::ipmsg {

// The extension of `header`, a SENDMSG as it will be sent (its options set, its extra
// ignored): `text`, with its line breaks as LF and a NUL, under a new AES-256 session key,
// that key under `recipient`'s RSA key, and, when `used` has a SIGN bit, the signature of
// the plaintext by `own` with that hash; encoded as `used` says. Throws Error unless `used`
// is RSA-2048 and AES-256 with at most one SIGN bit (as Choose gives), or when the text is
// longer than MaxSealedText allows beside `header`: it is never cut.
std::string Seal(std::string_view text, const Packet& header, Capa used,
                 const RsaPublicKey& recipient, const RsaKeyPair& own);

// `me` once it holds `own`: its user name carries the key's digest, and its entries
// announce encryption.
Identity WithKey(Identity me, const RsaKeyPair& own);

// The SENDMSG from `me` with `options` (ENCRYPTOPT added) carrying `text` sealed for
// `recipient` and signed by `own`, with the algorithms Choose gives for both. Throws Error
// when the recipient offers none we use, or as Seal does.
Packet SealedSendMsg(std::uint32_t packetNo, const Identity& me, std::string_view text,
                    std::uint32_t options, const PublicKey& recipient, const RsaKeyPair& own);

// The RSA key a peer's ANSPUBKEY gave. Throws Error for one that is no RSA key (an even
// exponent).
RsaPublicKey PeerRsaKey(const PublicKey& key);

// What a signature says of an opened message.
enum class Verdict {
    kUnsigned,
    kValid,
    kInvalid,  // signed, but not by the key we hold for the sender, or altered
    kNoKey,    // signed, and we hold no key for the sender yet
};

struct Opened {
    std::string text;  // the plaintext up to its first NUL
    Capa used = Capa::kNone;
    Verdict verdict = Verdict::kUnsigned;
    // What VerifySignature checks once the sender's key is there: the whole plaintext, all
    // that was signed, and the signature, empty when unsigned.
    std::string plaintext;
    std::string signature;
};

// The message sealed for `own` in `packet`, an encrypted SENDMSG, with its signature checked
// by `sender`, the key fetched for the sender, or null when there is none yet (kNoKey).
// Throws Error with the reason for an extension that is malformed, and Error with one and
// the same message whenever it does not decrypt, whatever the cause (a key not for us,
// damaged padding, no NUL), so that a peer cannot tell the causes apart.
Opened Open(const Packet& packet, const RsaKeyPair& own, const RsaPublicKey* sender);

// The verdict on `opened`'s signature with `sender`: kUnsigned, kValid or kInvalid.
Verdict VerifySignature(const Opened& opened, const RsaPublicKey& sender);

}  // namespace zv::ipmsg
