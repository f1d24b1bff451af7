/*
 * Tests the RSA, AES, SHA and random-byte functions against fixed expected values, against outputs
 * recorded from Python (through the vectors helpers), and with damaged or wrongly sized inputs.
 * Deterministic operations (signing, AES, hashing) must match those values byte for byte.
 * Randomized ones (RSA encryption, key generation) are checked by round trips. Every rejection
 * test expects the library's Error exception, not a false result or a crash, except Verify, which
 * must return false.
 */
#include "tools/ipmsg/Crypto.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/net/Vectors.h"
#include "tools/ipmsg/Error.h"

namespace zv::ipmsg {
namespace {

using namespace std::string_literals;
using vectors::Bytes;
using vectors::Field;
using vectors::Fields;
using vectors::OtherKey;
using vectors::PythonKey;

// Flips only the lowest bit of the byte at `at`, so the result differs from the input by one bit.
// at() throws std::out_of_range past the end instead of writing out of bounds.
std::string Flipped(std::string bytes, std::size_t at) {
    bytes.at(at) = static_cast<char>(bytes.at(at) ^ 0x01);
    return bytes;
}

// An atom of libgcrypt's canonical S-expression.
std::string Canonical(std::string_view atom) {
    // A length prefix, a colon, then the raw bytes, so Canonical("rsa") gives "3:rsa".
    return std::to_string(atom.size()) + ":" + std::string(atom);
}

TEST(CryptoHash, KnownAnswers) {
    // Checks both digests of the empty string and of "abc" against fixed hex values; the empty
    // input shows a zero-length message is hashed, not rejected.
    EXPECT_EQ(Sha1(""), Bytes("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
    EXPECT_EQ(Sha1("abc"), Bytes("a9993e364706816aba3e25717850c26c9cd0d89d"));
    EXPECT_EQ(Sha256(""),
              Bytes("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(Sha256("abc"),
              Bytes("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(CryptoRandom, GivesTheSizeAskedForAndNeverTheSameTwice) {
    // Zero bytes must give an empty string rather than an error.
    EXPECT_EQ(RandomBytes(0), "");
    const std::string a = RandomBytes(32);
    EXPECT_EQ(a.size(), 32u);
    // Two 32-byte draws coincide with negligible chance, so equality means the source does not
    // vary.
    EXPECT_NE(a, RandomBytes(32));
}

// Python's outputs read by our code, and our deterministic outputs equal to Python's.
TEST(CryptoKnownAnswers, PublicKeyIsPythons) {
    const RsaPublicKey& ours = PythonKey().Public();
    EXPECT_EQ(ours.Modulus(), Field("n"));
    // The exponent is 65537 as three big-endian bytes, with no leading zero.
    EXPECT_EQ(ours.Exponent(), "\x01\x00\x01"s);
    EXPECT_EQ(ours, RsaPublicKey::FromBigEndian(Field("n"), Field("e")));
}

TEST(CryptoKnownAnswers, SignaturesArePythonsByteForByte) {
    const RsaPublicKey pythons = RsaPublicKey::FromBigEndian(Field("n"), Field("e"));
    for (const auto& [name, hash] :
         {std::pair{"sign_sha256", Hash::kSha256}, std::pair{"sign_sha1", Hash::kSha1}}) {
        for (const auto& fields : Fields(name)) {
            const std::string& message = fields.at(0);
            const std::string& signature = fields.at(1);
            SCOPED_TRACE(name + " of "s + message);
            // Signing must be deterministic for this equality to hold, so a randomized padding
            // would fail here.
            EXPECT_EQ(PythonKey().Sign(message, hash), signature);
            EXPECT_TRUE(pythons.Verify(message, signature, hash));
        }
    }
}

TEST(CryptoKnownAnswers, DecryptsPythonsSessionKeys) {
    for (const auto& fields : Fields("session_key")) {
        // The trace names the ciphertext by its first byte, which is enough to tell the cases
        // apart.
        SCOPED_TRACE("ciphertext starting " + std::to_string(fields.at(1).at(0) & 0xff));
        EXPECT_EQ(PythonKey().Decrypt(fields.at(1)), fields.at(0));
    }
}

TEST(CryptoKnownAnswers, AesIsPythons) {
    for (const auto& fields : Fields("aes")) {
        const std::string &key = fields.at(0), &iv = fields.at(1), &plain = fields.at(2);
        SCOPED_TRACE(plain.size());
        EXPECT_EQ(AesCbcEncrypt(key, iv, plain), fields.at(3));
        EXPECT_EQ(AesCbcDecrypt(key, iv, fields.at(3)), plain);
    }
}

TEST(CryptoRsa, GeneratesA2048BitKeyThatStoringKeeps) {
    const RsaKeyPair made = RsaKeyPair::Generate();
    const std::string& n = made.Public().Modulus();
    ASSERT_EQ(n.size(), kRsaBytes);
    // The top bit of the first byte must be set, so the modulus has a full 2048 bits and not just
    // 256 bytes.
    EXPECT_NE(n[0] & 0x80, 0);
    EXPECT_EQ(made.Public().Exponent(), "\x01\x00\x01"s);

    const RsaKeyPair loaded = RsaKeyPair::Load(made.Store());
    EXPECT_EQ(loaded.Public(), made.Public());
    // The message ends in a NUL through the s literal, so a trailing zero byte must be signed, not
    // treated as the end.
    EXPECT_EQ(loaded.Sign("text\0"s, Hash::kSha256), made.Sign("text\0"s, Hash::kSha256));
    EXPECT_EQ(loaded.Decrypt(made.Public().Encrypt("session")), "session");
    // A freshly generated key equal to the fixed one would mean generation reuses stored material.
    EXPECT_NE(made.Public(), PythonKey().Public());
}

TEST(CryptoRsa, EncryptionRoundTrips) {
    for (const std::string& data :
         {"\0\0leading zeros"s, RandomBytes(kAesKeyBytes), std::string(245, '\xff')}) {
        SCOPED_TRACE(data.size());
        const std::string encrypted = PythonKey().Public().Encrypt(data);
        EXPECT_EQ(encrypted.size(), kRsaBytes);
        EXPECT_EQ(PythonKey().Decrypt(encrypted), data);
    }
    EXPECT_THROW(PythonKey().Public().Encrypt(""), Error);
    EXPECT_THROW(PythonKey().Public().Encrypt(std::string(246, 'x')), Error);
}

// About one ciphertext in 240 is a number below 2^2040 under this modulus; it must still
// take 256 bytes, or peers read it as a shorter key's.
TEST(CryptoRsa, CiphertextsKeepTheirLeadingZeros) {
    const std::string key = RandomBytes(kAesKeyBytes);
    // At about 1 in 240 per try, 5000 tries all miss with a chance near e^-20.8, about 1e-9, so
    // the FAIL below signals a real fault.
    for (int i = 0; i < 5000; ++i) {
        const std::string encrypted = PythonKey().Public().Encrypt(key);
        ASSERT_EQ(encrypted.size(), kRsaBytes);
        if (encrypted[0] == '\0') {
            EXPECT_EQ(PythonKey().Decrypt(encrypted), key);
            return;
        }
    }
    FAIL() << "No ciphertext below 2^2040 in 5000";
}

TEST(CryptoRsa, DecryptRejectsWhatOurKeyDidNotEncrypt) {
    // The first session-key vector's ciphertext, field 1, is damaged in each way below.
    const std::string pythons = Fields("session_key").at(0).at(1);
    const struct {
        const char* name;
        const RsaKeyPair& key;
        std::string ciphertext;
    } cases[] = {
        {"a byte changed", PythonKey(), Flipped(pythons, 100)},
        {"the last byte changed", PythonKey(), Flipped(pythons, kRsaBytes - 1)},
        {"another key's", OtherKey(), pythons},
        {"a byte short", PythonKey(), pythons.substr(1)},
        {"a byte more", PythonKey(), '\0' + pythons},
        {"empty", PythonKey(), ""},
        {"zero", PythonKey(), std::string(kRsaBytes, '\0')},
        {"above the modulus", PythonKey(), std::string(kRsaBytes, '\xff')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.key.Decrypt(c.ciphertext), Error);
    }
}

TEST(CryptoRsa, VerifyRejectsWhatIsNotTheSignature) {
    const auto pythons = Fields("sign_sha256").at(0);
    const std::string &message = pythons.at(0), &signature = pythons.at(1);
    const RsaPublicKey& key = PythonKey().Public();
    ASSERT_TRUE(key.Verify(message, signature, Hash::kSha256));
    const struct {
        const char* name;
        const RsaPublicKey& key;
        std::string message;
        std::string signature;
        Hash hash;
    } cases[] = {
        {"a byte changed", key, message, Flipped(signature, 128), Hash::kSha256},
        {"another message", key, message + "!", signature, Hash::kSha256},
        {"another hash", key, message, signature, Hash::kSha1},
        {"another key", OtherKey().Public(), message, signature, Hash::kSha256},
        {"another key's signature", key, message, OtherKey().Sign(message, Hash::kSha256),
         Hash::kSha256},
        {"a byte short", key, message, signature.substr(1), Hash::kSha256},
        {"a byte more", key, message, '\0' + signature, Hash::kSha256},
        {"empty", key, message, "", Hash::kSha256},
        {"zero", key, message, std::string(kRsaBytes, '\0'), Hash::kSha256},
        {"above the modulus", key, message, std::string(kRsaBytes, '\xff'), Hash::kSha256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.key.Verify(c.message, c.signature, c.hash));
    }
}

TEST(CryptoRsa, PublicKeyTakesA2048BitModulusAndAPeersExponent) {
    const std::string n = Field("n");
    // Leading zero bytes of both numbers are dropped, so a peer's padded encoding yields the same
    // key as the minimal one.
    const RsaPublicKey padded = RsaPublicKey::FromBigEndian('\0' + n, "\0\0\x01\x00\x01"s);
    EXPECT_EQ(padded.Modulus(), n);
    EXPECT_EQ(padded.Exponent(), "\x01\x00\x01"s);

    const struct {
        const char* name;
        std::string n;
        std::string e;
    } rejected[] = {
        {"2040 bits", n.substr(1), "\x01\x00\x01"s},
        {"2047 bits", '\x7f' + n.substr(1), "\x01\x00\x01"s},
        {"2056 bits", '\x01' + n, "\x01\x00\x01"s},
        {"empty", "", "\x01\x00\x01"s},
        {"exponent 1", n, "\x01"},
        {"even exponent", n, "\x01\x00\x00"s},
        {"no exponent", n, ""},
        {"exponent above 32 bits", n, "\x01\x00\x00\x00\x01"s},
    };
    for (const auto& c : rejected) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(RsaPublicKey::FromBigEndian(c.n, c.e), Error);
    }
}

TEST(CryptoRsa, LoadRejectsDamagedKeys) {
    const std::string stored = PythonKey().Store();
    // Moves 20 bytes past the atom's name, beyond its name and length prefix, so the flipped bit
    // falls inside that number's value.
    const auto inside = [&](const char* atom) { return stored.find(atom) + 20; };
    // A well-formed key with only n and e, so Load must refuse a key lacking the private parts.
    const std::string publicKey = "(" + Canonical("public-key") + "(" + Canonical("rsa") + "(" +
                                  Canonical("n") + Canonical(Field("n")) + ")(" + Canonical("e") +
                                  Canonical(Field("e")) + ")))";
    const struct {
        const char* name;
        std::string stored;
    } cases[] = {
        {"empty", ""},
        {"not an S-expression", "private key"},
        {"cut short", stored.substr(0, stored.size() - 1)},
        {"d changed", Flipped(stored, inside("(1:d"))},
        {"p changed", Flipped(stored, inside("(1:p"))},
        {"u changed", Flipped(stored, inside("(1:u"))},
        {"a public key", publicKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(RsaKeyPair::Load(c.stored), Error);
    }
}

TEST(CryptoAes, RoundTripsAroundBlockBoundaries) {
    const std::string key = RandomBytes(kAesKeyBytes), iv = RandomBytes(kAesBlockBytes);
    // Sizes 0 to 33 cross two block boundaries. Ciphertext is always padded up to the next whole
    // block: 15 bytes give 16, and exactly 16 give 32 through a full padding block.
    for (std::size_t size = 0; size <= 2 * kAesBlockBytes + 1; ++size) {
        SCOPED_TRACE(size);
        const std::string plain(size, 'p');
        const std::string encrypted = AesCbcEncrypt(key, iv, plain);
        EXPECT_EQ(encrypted.size(), (size / kAesBlockBytes + 1) * kAesBlockBytes);
        EXPECT_EQ(AesCbcDecrypt(key, iv, encrypted), plain);
    }
}

// The first block of a ciphertext is the encryption of the plain text's first 16 bytes, so
// alone it decrypts to them unpadded: a way to choose the padding the receiver sees.
std::string BlockDecryptingTo(std::string_view key, std::string_view iv, std::string plain) {
    // A 16-byte plain text gets a whole extra padding block. Keeping only the first block drops
    // it, so the receiver reads the chosen last bytes as the padding.
    return AesCbcEncrypt(key, iv, plain).substr(0, kAesBlockBytes);
}

TEST(CryptoAes, DecryptChecksSizesAndPadding) {
    const std::string key(kAesKeyBytes, 'k'), iv(kAesBlockBytes, 'i');
    // Two trailing bytes of value 2 are a valid padding, stripped to leave 14 bytes. Sixteen bytes
    // of 0x10 are one whole padding block, leaving nothing.
    EXPECT_EQ(AesCbcDecrypt(key, iv, BlockDecryptingTo(key, iv, "fourteen bytes\x02\x02")),
              "fourteen bytes");
    EXPECT_EQ(AesCbcDecrypt(key, iv, BlockDecryptingTo(key, iv, std::string(16, '\x10'))), "");

    const std::string valid = AesCbcEncrypt(key, iv, "text");
    const struct {
        const char* name;
        std::string key;
        std::string iv;
        std::string ciphertext;
    } cases[] = {
        {"padding of 0", key, iv, BlockDecryptingTo(key, iv, "fifteen bytes..\0"s)},
        {"padding of 17", key, iv, BlockDecryptingTo(key, iv, "fifteen bytes..\x11")},
        {"padding bytes differ", key, iv, BlockDecryptingTo(key, iv, "fourteen bytes\x01\x02")},
        {"empty", key, iv, ""},
        {"not whole blocks", key, iv, valid.substr(1)},
        {"another key", Flipped(key, 0), iv, valid},
        {"a short key", key.substr(1), iv, valid},
        {"a short IV", key, iv.substr(1), valid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(AesCbcDecrypt(c.key, c.iv, c.ciphertext), Error);
    }
    // Encryption also refuses a key of the wrong size rather than deriving one.
    EXPECT_THROW(AesCbcEncrypt(key.substr(1), iv, "text"), Error);
}

}  // namespace
}  // namespace zv::ipmsg
