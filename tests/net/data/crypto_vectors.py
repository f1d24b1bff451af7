#!/usr/bin/env python3
"""Writes crypto_vectors.txt: known answers from Python's `cryptography` for CryptoTest and
EnvelopeTest.

Run once; the output is checked in. Each line is a name followed by hex fields. Private
keys are written in libgcrypt's canonical S-expression, the form RsaKeyPair::Load reads.

    crypto_vectors.py > crypto_vectors.txt           every record, with new keys
    crypto_vectors.py --append crypto_vectors.txt    only the sealed messages, to append,
                                                     made with the keys already there
"""
import base64
import os
import sys

from cryptography.hazmat.primitives import hashes, padding as sympadding
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def mpi(value):
    # Big-endian with a zero byte before a set top bit, as libgcrypt writes a number.
    data = value.to_bytes((value.bit_length() + 7) // 8, "big")
    return b"\0" + data if data[0] & 0x80 else data


def atom(data):
    return str(len(data)).encode() + b":" + data


def canonical_private_key(key):
    numbers = key.private_numbers()
    # libgcrypt wants p < q and u = p^-1 mod q.
    p, q = sorted((numbers.p, numbers.q))
    params = [("n", numbers.public_numbers.n), ("e", numbers.public_numbers.e),
              ("d", numbers.d), ("p", p), ("q", q), ("u", pow(p, -1, q))]
    body = b"".join(b"(" + atom(name.encode()) + atom(mpi(v)) + b")" for name, v in params)
    return b"(" + atom(b"private-key") + b"(" + atom(b"rsa") + body + b"))"


def read_canonical_private_key(data):
    """The key that canonical_private_key wrote."""
    values = {}
    at = data.index(b"(3:rsa") + len(b"(3:rsa")
    while data[at:at + 1] == b"(":
        fields = []
        at += 1
        for _ in range(2):
            colon = data.index(b":", at)
            length = int(data[at:colon])
            fields.append(data[colon + 1:colon + 1 + length])
            at = colon + 1 + length
        values[fields[0].decode()] = int.from_bytes(fields[1], "big")
        at += 1  # ")"
    n, e, d, p, q = (values[name] for name in "nedpq")
    return rsa.RSAPrivateNumbers(p, q, d, rsa.rsa_crt_dmp1(d, p), rsa.rsa_crt_dmq1(d, q),
                                 rsa.rsa_crt_iqmp(p, q),
                                 rsa.RSAPublicNumbers(e, n)).private_key()


def read_vectors(path):
    """The records of a crypto_vectors.txt: (name, [bytes, ...])."""
    with open(path) as lines:
        return [(name, [b"" if f == "-" else bytes.fromhex(f) for f in fields])
                for name, *fields in (line.split() for line in lines)]


def read_keys(path):
    """The key and the other key of a crypto_vectors.txt."""
    keys = {name: fields[0] for name, fields in read_vectors(path)
            if name in ("key", "other_key")}
    return read_canonical_private_key(keys["key"]), read_canonical_private_key(keys["other_key"])


# Capabilities of the encrypted SENDMSG extension.
RSA_2048 = 0x4
AES_256 = 0x100000
PACKETNO_IV = 0x800000
ENCODE_BASE64 = 0x1000000
SIGN_SHA1 = 0x20000000
SIGN_SHA256 = 0x40000000


def message_iv(packet_no, capa):
    """The packet number's digits, as the header writes them, in a zeroed 16-byte block."""
    if not capa & PACKETNO_IV:
        return bytes(16)
    return (packet_no + bytes(16))[:16]


def encode(data, capa):
    return base64.b64encode(data) if capa & ENCODE_BASE64 else data.hex().encode()


def seal(plaintext, packet_no, capa, recipient, signer):
    """The extension "CAPA:EKEY:EBODY[:SIG]" NUL: a new AES-256 key under the recipient's
    RSA key (PKCS#1 v1.5), the plaintext under AES-256-CBC, and its signature."""
    session_key = os.urandom(32)
    fields = [b"%X" % capa,
              encode(recipient.encrypt(session_key, padding.PKCS1v15()), capa),
              encode(aes_cbc(session_key, message_iv(packet_no, capa), plaintext), capa)]
    if capa & SIGN_SHA256:
        fields.append(encode(sign(signer, plaintext, hashes.SHA256()), capa))
    elif capa & SIGN_SHA1:
        fields.append(encode(sign(signer, plaintext, hashes.SHA1()), capa))
    return b":".join(fields) + b"\0"


def sealed_records(key, other):
    """Messages sealed to `key` and signed by `other`: packet number, text, extension."""
    records = []
    for packet_no, plaintext, capa in [
            (b"1700000000", "Привет,\nмир! Это зашифрованное сообщение.\0".encode(),
             RSA_2048 | AES_256 | SIGN_SHA256 | PACKETNO_IV | ENCODE_BASE64),
            # With the attachment list and recipients that follow the text when they travel
            # encrypted too: the signature covers them.
            (b"123", b"hello\n\0\0TO:bob:pc\a\0",
             RSA_2048 | AES_256 | SIGN_SHA1 | PACKETNO_IV)]:
        text = plaintext[:plaintext.index(b"\0")]
        records.append(("sealed", packet_no, text,
                        seal(plaintext, packet_no, capa, key.public_key(), other)))
    return records


def sign(key, message, algorithm):
    return key.sign(message, padding.PKCS1v15(), algorithm)


def aes_cbc(key, iv, plain):
    padder = sympadding.PKCS7(128).padder()
    padded = padder.update(plain) + padder.finalize()
    encryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    return encryptor.update(padded) + encryptor.finalize()


def write(lines):
    for name, *fields in lines:
        # An empty field is written as "-".
        sys.stdout.write(" ".join([name] + [f.hex() or "-" for f in fields]) + "\n")


def main():
    if sys.argv[1:2] == ["--append"]:
        write(sealed_records(*read_keys(sys.argv[2])))
        return
    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    other = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    public = key.public_key().public_numbers()
    lines = [
        ("key", canonical_private_key(key)),
        ("other_key", canonical_private_key(other)),
        ("n", public.n.to_bytes(256, "big")),
        ("e", mpi(public.e)),
    ]
    message = "Привет\nмир\0".encode()
    lines.append(("sign_sha256", message, sign(key, message, hashes.SHA256())))
    lines.append(("sign_sha1", message, sign(key, message, hashes.SHA1())))
    # Signatures and ciphertexts whose first byte is zero (they still take 256 bytes) and
    # whose top bit is set (they are still positive numbers).
    for name, wanted in [(b"zero", lambda b: b == 0), (b"high", lambda b: b >= 0x80)]:
        counter = 0
        while not wanted(sign(key, b"%s %d\0" % (name, counter), hashes.SHA256())[0]):
            counter += 1
        chosen = b"%s %d\0" % (name, counter)
        lines.append(("sign_sha256", chosen, sign(key, chosen, hashes.SHA256())))
        session_key = os.urandom(32)
        while True:
            ciphertext = key.public_key().encrypt(session_key, padding.PKCS1v15())
            if wanted(ciphertext[0]):
                break
        lines.append(("session_key", session_key, ciphertext))
    aes_key = os.urandom(32)
    iv = b"1700000000" + bytes(6)
    for plain in [b"", b"fifteen bytes..", b"sixteen bytes...", "Сообщение\0".encode() * 5]:
        lines.append(("aes", aes_key, iv, plain, aes_cbc(aes_key, iv, plain)))
    write(lines + sealed_records(key, other))


if __name__ == "__main__":
    main()
