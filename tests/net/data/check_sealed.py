#!/usr/bin/env python3
"""Opens with Python's `cryptography` the messages our Seal wrote, as IP Messenger would.

Usage: check_sealed.py SEAL_SAMPLE. Runs SEAL_SAMPLE, which prints a line per message: the
text given to Seal and the whole SENDMSG datagram, both in hex. Each datagram is sealed to
"key" of crypto_vectors.txt and signed, if at all, by "other_key". Exits 1 on the first
message that does not decrypt to its text or whose signature does not verify, 77 (skipped)
without `cryptography`.
"""
import base64
import binascii
import os
import re
import subprocess
import sys

try:
    from cryptography.exceptions import InvalidSignature
    from cryptography.hazmat.primitives import hashes, padding as sympadding
    from cryptography.hazmat.primitives.asymmetric import padding
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

    import crypto_vectors
except ImportError as missing:
    print(f"check_sealed.py: skipped: {missing}")
    sys.exit(77)

ENCRYPTOPT = 0x400000
RSA_2048 = 0x4
AES_256 = 0x100000
PACKETNO_IV = 0x800000
ENCODE_BASE64 = 0x1000000
SIGN_SHA1 = 0x20000000
SIGN_SHA256 = 0x40000000


def decode(field, capa):
    if capa & ENCODE_BASE64:
        if not re.fullmatch(rb"[A-Za-z0-9+/]*={0,2}", field) or len(field) % 4:
            raise ValueError(f"not base64 without line breaks: {field[:40]!r}")
        return base64.b64decode(field, validate=True)
    if not re.fullmatch(rb"[0-9a-f]*", field):
        raise ValueError(f"not lowercase hex: {field[:40]!r}")
    return binascii.unhexlify(field)


def open_message(datagram, key, sender):
    """The plaintext of an encrypted SENDMSG, its signature verified."""
    version, packet_no, _user, _host, command, extra = datagram.split(b":", 5)
    if version != b"1" or not int(command) & ENCRYPTOPT:
        raise ValueError("not an encrypted SENDMSG of version 1")
    if not extra.endswith(b"\0") or extra.count(b"\0") != 1:
        raise ValueError("the extension does not end with its one NUL")
    capa_text, *fields = extra[:-1].split(b":")
    if capa_text != capa_text.upper():
        raise ValueError("capabilities not in uppercase hex")
    capa = int(capa_text, 16)
    signed = capa & (SIGN_SHA1 | SIGN_SHA256)
    if capa & (RSA_2048 | AES_256) != RSA_2048 | AES_256 or len(fields) != (3 if signed else 2):
        raise ValueError(f"capabilities {capa_text!r} do not fit {len(fields)} fields")
    ekey, ebody, *sig = (decode(f, capa) for f in fields)
    if len(ekey) != 256 or (sig and len(sig[0]) != 256):
        raise ValueError("a key or signature is not 256 bytes long")
    session_key = key.decrypt(ekey, padding.PKCS1v15())
    iv = (packet_no + bytes(16))[:16] if capa & PACKETNO_IV else bytes(16)
    decryptor = Cipher(algorithms.AES(session_key), modes.CBC(iv)).decryptor()
    unpadder = sympadding.PKCS7(128).unpadder()
    plaintext = unpadder.update(decryptor.update(ebody) + decryptor.finalize())
    plaintext += unpadder.finalize()
    if sig:
        algorithm = hashes.SHA256() if capa & SIGN_SHA256 else hashes.SHA1()
        sender.verify(sig[0], plaintext, padding.PKCS1v15(), algorithm)
    return capa, plaintext


def main():
    data = os.path.dirname(os.path.abspath(__file__))
    key, other = crypto_vectors.read_keys(os.path.join(data, "crypto_vectors.txt"))
    lines = subprocess.run([sys.argv[1]], check=True, capture_output=True).stdout.split()
    if not lines or len(lines) % 2:
        print("check_sealed.py: the program printed no messages, or half of one")
        return 1
    for text_hex, datagram_hex in zip(lines[::2], lines[1::2]):
        text = b"" if text_hex == b"-" else bytes.fromhex(text_hex.decode())
        expected = text.replace(b"\r\n", b"\n").replace(b"\r", b"\n") + b"\0"
        try:
            capa, plaintext = open_message(bytes.fromhex(datagram_hex.decode()), key,
                                           other.public_key())
        except (ValueError, InvalidSignature) as failure:
            print(f"check_sealed.py: {text[:40]!r}: {failure!r}")
            return 1
        if plaintext != expected:
            print(f"check_sealed.py: decrypted {plaintext[:40]!r}, not {expected[:40]!r}")
            return 1
        signed = "signature verified" if capa & (SIGN_SHA1 | SIGN_SHA256) else "unsigned"
        print(f"{capa:X}: {len(plaintext)} bytes decrypted as sent, {signed}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
