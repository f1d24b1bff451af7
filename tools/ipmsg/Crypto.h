#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

// libgcrypt's S-expression, the form it holds keys in.
struct gcry_sexp;

// The cryptographic primitives of encrypted and signed messages, on libgcrypt. Bytes are
// strings; every number goes big-endian. Each function throws Error on failure, unless it
// says otherwise.
namespace zv::ipmsg {

// The one key size we make and accept, in bytes: RSA-2048.
inline constexpr std::size_t kRsaBytes = 256;
inline constexpr std::size_t kAesKeyBytes = 32;
inline constexpr std::size_t kAesBlockBytes = 16;

enum class Hash { kSha1, kSha256 };

// `n` bytes from libgcrypt's strong random generator.
std::string RandomBytes(std::size_t n);

std::string Sha1(std::string_view data);
std::string Sha256(std::string_view data);

// An RSA-2048 public key: a peer's, or ours to give.
class RsaPublicKey {
public:
    // The key with modulus `n` and exponent `e`, big-endian; leading zero bytes are
    // ignored. Throws Error unless `n` has exactly 2048 bits and `e` is odd, above 1 and at
    // most 32 bits, as peers hold it.
    static RsaPublicKey FromBigEndian(std::string_view n, std::string_view e);

    // Exactly kRsaBytes bytes, leading zeros kept.
    const std::string& Modulus() const { return n_; }
    // Without leading zeros (65537 is 01 00 01).
    const std::string& Exponent() const { return e_; }

    // `data` encrypted with RSAES-PKCS1-v1_5: exactly kRsaBytes bytes. `data` holds 1 to
    // kRsaBytes - 11 bytes.
    std::string Encrypt(std::string_view data) const;

    // Whether `signature` is this key's RSASSA-PKCS1-v1_5 signature of `message` with
    // `hash`. False, not an exception, for any signature that is not, malformed ones too.
    bool Verify(std::string_view message, std::string_view signature, Hash hash) const;

    bool operator==(const RsaPublicKey&) const = default;

private:
    friend class RsaKeyPair;
    RsaPublicKey(std::string n, std::string e) : n_(std::move(n)), e_(std::move(e)) {}

    std::string n_;
    std::string e_;
};

// Our own RSA-2048 key pair. Nothing here prints or writes it.
class RsaKeyPair {
public:
    // A new pair with exponent 65537.
    static RsaKeyPair Generate();
    // The pair that Store gave. Throws Error for anything else: damaged data, a public key,
    // a key that is not RSA-2048 or whose numbers do not fit together.
    static RsaKeyPair Load(std::string_view stored);
    // The private key as bytes to keep (libgcrypt's canonical S-expression), in the clear:
    // the caller protects them.
    std::string Store() const;

    const RsaPublicKey& Public() const { return public_; }

    // What RsaPublicKey::Encrypt encrypted with our public key. Throws Error for a
    // `ciphertext` that is not kRsaBytes long or does not decrypt, giving nothing of it.
    std::string Decrypt(std::string_view ciphertext) const;

    // The RSASSA-PKCS1-v1_5 signature of `message` with `hash`: exactly kRsaBytes bytes.
    std::string Sign(std::string_view message, Hash hash) const;

private:
    // Takes `key`, a private key.
    explicit RsaKeyPair(gcry_sexp* key);

    // Never changed once made, so copies share it.
    std::shared_ptr<gcry_sexp> key_;
    RsaPublicKey public_;
};

// `plain` encrypted with AES-256-CBC after PKCS#7 padding (1 to 16 bytes are added).
// Throws Error unless `key` has kAesKeyBytes and `iv` kAesBlockBytes bytes.
std::string AesCbcEncrypt(std::string_view key, std::string_view iv, std::string_view plain);

// The plain text of AesCbcEncrypt. Throws Error for a wrong key or IV size, a `ciphertext`
// that is empty or not whole blocks, or padding that is not PKCS#7.
std::string AesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view ciphertext);

}  // namespace zv::ipmsg
