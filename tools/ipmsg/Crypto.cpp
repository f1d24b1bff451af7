#include "tools/ipmsg/Crypto.h"

#include <gcrypt.h>

#include <cstdarg>
#include <cstdio>

#include "tools/ipmsg/Error.h"

namespace zv::ipmsg {

namespace {

struct SexpRelease {
    void operator()(gcry_sexp_t sexp) const { gcry_sexp_release(sexp); }
};
using Sexp = std::unique_ptr<gcry_sexp, SexpRelease>;

struct CipherClose {
    void operator()(gcry_cipher_hd_t cipher) const { gcry_cipher_close(cipher); }
};
using Cipher = std::unique_ptr<gcry_cipher_handle, CipherClose>;

// libgcrypt's notes (on Windows, one about disk statistics each time it gathers entropy)
// would reach the user's console; its warnings and errors still do.
void Log(void*, int level, const char* format, va_list arguments) {
    if (level >= GCRY_LOG_WARN && level <= GCRY_LOG_BUG) std::vfprintf(stderr, format, arguments);
}

// libgcrypt wants its version checked and its set-up finished before any other call; a
// function's static does that once, whichever thread comes first.
void Initialise() {
    [[maybe_unused]] static const bool initialised = [] {
        if (!gcry_check_version(GCRYPT_VERSION))
            throw Error("libgcrypt is older than the version this program was built with");
        // Without a locked pool: the stored key passes through ordinary strings anyway,
        // and a pool that runs out would abort the program.
        gcry_set_log_handler(Log, nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
}

void Check(gcry_error_t error, const std::string& what) {
    if (error != 0) throw Error(what + ": " + gcry_strerror(error));
}

// For libgcrypt's "%b", whose length is an int; every caller's data is short.
int Length(std::string_view bytes) {
    return static_cast<int>(bytes.size());
}

template <typename... Args>
Sexp Build(const char* format, Args... args) {
    gcry_sexp_t sexp = nullptr;
    Check(gcry_sexp_build(&sexp, nullptr, format, args...), "Cannot build an S-expression");
    return Sexp(sexp);
}

// The bytes after the first `token` in `sexp`, as libgcrypt wrote them.
std::string Value(gcry_sexp_t sexp, const char* token) {
    const Sexp list(gcry_sexp_find_token(sexp, token, 0));
    std::size_t size = 0;
    const char* data = list ? gcry_sexp_nth_data(list.get(), 1, &size) : nullptr;
    if (data == nullptr) throw Error(std::string("The RSA data holds no value ") + token);
    return {data, size};
}

std::string_view WithoutLeadingZeros(std::string_view bytes) {
    const std::size_t first = bytes.find_first_not_of('\0');
    return first == std::string_view::npos ? std::string_view() : bytes.substr(first);
}

// A number below the modulus as peers read it: exactly kRsaBytes bytes.
std::string FixedLength(std::string_view number) {
    number = WithoutLeadingZeros(number);
    if (number.size() > kRsaBytes) throw Error("libgcrypt gave a number above the modulus");
    return std::string(kRsaBytes - number.size(), '\0').append(number);
}

std::string Digest(int algorithm, std::string_view data) {
    Initialise();
    std::string digest(gcry_md_get_algo_dlen(algorithm), '\0');
    gcry_md_hash_buffer(algorithm, digest.data(), data.data(), data.size());
    return digest;
}

Sexp PublicKeySexp(const RsaPublicKey& key) {
    return Build("(public-key (rsa (n %b) (e %b)))", Length(key.Modulus()), key.Modulus().data(),
                 Length(key.Exponent()), key.Exponent().data());
}

Sexp HashSexp(std::string_view message, Hash hash) {
    const bool sha1 = hash == Hash::kSha1;
    const std::string digest = sha1 ? Sha1(message) : Sha256(message);
    return Build("(data (flags pkcs1) (hash %s %b))", sha1 ? "sha1" : "sha256", Length(digest),
                 digest.data());
}

}  // namespace

std::string RandomBytes(std::size_t n) {
    Initialise();
    std::string bytes(n, '\0');
    gcry_randomize(bytes.data(), n, GCRY_STRONG_RANDOM);
    return bytes;
}

std::string Sha1(std::string_view data) {
    return Digest(GCRY_MD_SHA1, data);
}

std::string Sha256(std::string_view data) {
    return Digest(GCRY_MD_SHA256, data);
}

RsaPublicKey RsaPublicKey::FromBigEndian(std::string_view n, std::string_view e) {
    n = WithoutLeadingZeros(n);
    e = WithoutLeadingZeros(e);
    if (n.size() != kRsaBytes || (static_cast<unsigned char>(n[0]) & 0x80) == 0)
        throw Error("The RSA key's modulus is not 2048 bits long");
    // Peers using CryptoAPI keep the exponent in 32 bits.
    if (e.empty() || e.size() > 4 || (e.back() & 1) == 0 || e == "\x01")
        throw Error("The RSA key's exponent is not an odd number from 3 to 2^32 - 1");
    return {std::string(n), std::string(e)};
}

std::string RsaPublicKey::Encrypt(std::string_view data) const {
    if (data.empty() || data.size() > kRsaBytes - 11)
        throw Error("Cannot encrypt " + std::to_string(data.size()) + " bytes with RSA: 1 to 245");
    Initialise();
    const Sexp key = PublicKeySexp(*this);
    const Sexp plain = Build("(data (flags pkcs1) (value %b))", Length(data), data.data());
    gcry_sexp_t encrypted = nullptr;
    Check(gcry_pk_encrypt(&encrypted, plain.get(), key.get()), "Cannot encrypt with RSA");
    return FixedLength(Value(Sexp(encrypted).get(), "a"));
}

bool RsaPublicKey::Verify(std::string_view message, std::string_view signature, Hash hash) const {
    if (signature.size() != kRsaBytes) return false;
    Initialise();
    const Sexp key = PublicKeySexp(*this);
    const Sexp data = HashSexp(message, hash);
    const Sexp value = Build("(sig-val (rsa (s %b)))", Length(signature), signature.data());
    return gcry_pk_verify(value.get(), data.get(), key.get()) == 0;
}

RsaKeyPair::RsaKeyPair(gcry_sexp* key)
    : key_(key, gcry_sexp_release),
      public_(RsaPublicKey::FromBigEndian(Value(key, "n"), Value(key, "e"))) {}

RsaKeyPair RsaKeyPair::Generate() {
    Initialise();
    const Sexp parameters = Build("(genkey (rsa (nbits 4:2048) (rsa-use-e 5:65537)))");
    gcry_sexp_t made = nullptr;
    Check(gcry_pk_genkey(&made, parameters.get()), "Cannot generate an RSA key");
    const Sexp pair(made);
    gcry_sexp_t key = gcry_sexp_find_token(pair.get(), "private-key", 0);
    if (key == nullptr) throw Error("libgcrypt generated no RSA private key");
    return RsaKeyPair(key);
}

RsaKeyPair RsaKeyPair::Load(std::string_view stored) {
    Initialise();
    gcry_sexp_t parsed = nullptr;
    // With a length of 0 libgcrypt would read as far as the data's own length says.
    if (stored.empty() || gcry_sexp_new(&parsed, stored.data(), stored.size(), 0) != 0)
        throw Error("The stored RSA key is damaged");
    Sexp key(parsed);
    std::size_t size = 0;
    const char* name = gcry_sexp_nth_data(key.get(), 0, &size);
    if (name == nullptr || std::string_view(name, size) != "private-key")
        throw Error("The stored RSA key is not a private key");
    const RsaKeyPair pair(key.release());
    // The key test only multiplies p by q; a signature checked with the public key shows
    // that d and the rest fit too.
    const std::string_view probe = "probe";
    if (gcry_pk_testkey(pair.key_.get()) != 0 ||
        !pair.public_.Verify(probe, pair.Sign(probe, Hash::kSha256), Hash::kSha256))
        throw Error("The stored RSA key is damaged: its numbers do not fit together");
    return pair;
}

std::string RsaKeyPair::Store() const {
    std::string stored(gcry_sexp_sprint(key_.get(), GCRYSEXP_FMT_CANON, nullptr, 0), '\0');
    stored.resize(gcry_sexp_sprint(key_.get(), GCRYSEXP_FMT_CANON, stored.data(), stored.size()));
    return stored;
}

std::string RsaKeyPair::Decrypt(std::string_view ciphertext) const {
    if (ciphertext.size() != kRsaBytes)
        throw Error("An RSA ciphertext of " + std::to_string(ciphertext.size()) +
                    " bytes: it takes 256");
    Initialise();
    const Sexp data =
        Build("(enc-val (flags pkcs1) (rsa (a %b)))", Length(ciphertext), ciphertext.data());
    gcry_sexp_t plain = nullptr;
    if (gcry_pk_decrypt(&plain, data.get(), key_.get()) != 0)
        throw Error("Cannot decrypt: the data was not encrypted with our RSA key");
    return Value(Sexp(plain).get(), "value");
}

std::string RsaKeyPair::Sign(std::string_view message, Hash hash) const {
    Initialise();
    const Sexp data = HashSexp(message, hash);
    gcry_sexp_t signature = nullptr;
    Check(gcry_pk_sign(&signature, data.get(), key_.get()), "Cannot sign with RSA");
    return FixedLength(Value(Sexp(signature).get(), "s"));
}

namespace {

Cipher OpenAes(std::string_view key, std::string_view iv) {
    if (key.size() != kAesKeyBytes) throw Error("An AES-256 key takes 32 bytes");
    if (iv.size() != kAesBlockBytes) throw Error("An AES IV takes 16 bytes");
    Initialise();
    gcry_cipher_hd_t opened = nullptr;
    Check(gcry_cipher_open(&opened, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_CBC, 0), "Cannot use AES");
    Cipher cipher(opened);
    Check(gcry_cipher_setkey(opened, key.data(), key.size()), "Cannot use the AES key");
    Check(gcry_cipher_setiv(opened, iv.data(), iv.size()), "Cannot use the AES IV");
    return cipher;
}

}  // namespace

std::string AesCbcEncrypt(std::string_view key, std::string_view iv, std::string_view plain) {
    const Cipher cipher = OpenAes(key, iv);
    const std::size_t padding = kAesBlockBytes - plain.size() % kAesBlockBytes;
    std::string data(plain);
    data.append(padding, static_cast<char>(padding));
    Check(gcry_cipher_encrypt(cipher.get(), data.data(), data.size(), nullptr, 0),
          "Cannot encrypt with AES");
    return data;
}

std::string AesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view ciphertext) {
    if (ciphertext.empty() || ciphertext.size() % kAesBlockBytes != 0)
        throw Error("An AES ciphertext of " + std::to_string(ciphertext.size()) +
                    " bytes: it takes whole blocks of 16");
    const Cipher cipher = OpenAes(key, iv);
    std::string data(ciphertext);
    Check(gcry_cipher_decrypt(cipher.get(), data.data(), data.size(), nullptr, 0),
          "Cannot decrypt with AES");
    const std::size_t padding = static_cast<unsigned char>(data.back());
    if (padding == 0 || padding > kAesBlockBytes ||
        data.find_first_not_of(data.back(), data.size() - padding) != std::string::npos)
        throw Error("Cannot decrypt with AES: the padding is damaged");
    data.resize(data.size() - padding);
    return data;
}

}  // namespace zv::ipmsg
