#!/usr/bin/env python3
"""Writes crypto_vectors.txt: known answers from Python's `cryptography` for CryptoTest.

Run once; the output is checked in. Each line is a name followed by hex fields. Private
keys are written in libgcrypt's canonical S-expression, the form RsaKeyPair::Load reads.
"""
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


def sign(key, message, algorithm):
    return key.sign(message, padding.PKCS1v15(), algorithm)


def aes_cbc(key, iv, plain):
    padder = sympadding.PKCS7(128).padder()
    padded = padder.update(plain) + padder.finalize()
    encryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    return encryptor.update(padded) + encryptor.finalize()


def main():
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
    for name, *fields in lines:
        # An empty field is written as "-".
        sys.stdout.write(" ".join([name] + [f.hex() or "-" for f in fields]) + "\n")


if __name__ == "__main__":
    main()
