#!/usr/bin/python3
"""A scripted IP Messenger peer with encryption and signatures, for end-to-end tests.

Written apart from our own code, so that a fault shared by both cannot hide: when the two
agree on the wire, either both are right or both read the protocol the same wrong way.

Usage:
  crypto_peer.py send ADDR TEXT [--plain] [--unsigned] COMMON
  crypto_peer.py receive [--count N] [--peer ADDR] COMMON
  crypto_peer.py selftest
COMMON: --bind ADDR --user LOGIN --host HOSTNAME --key FILE [--nickname N] [--timeout S]

`send` prints "acknowledged" once the peer acknowledged the message, which it sends up to
4 times a second apart; `receive` prints a JSON line per message. Both exit 1 with the
reason on standard error otherwise. While either runs, it answers announcements and key
requests; only `receive` takes and acknowledges messages.

A message's JSON line holds from, user, host, encrypted, signed, verified (null when
unsigned or when the sender gave no key), digest_ok (null when the name carries no digest
or the sender gave no key), text and length (of the datagram). The last packet number used
is kept in FILE.packet, beside the key, so that numbers keep growing from run to run.
"""
import argparse
import base64
import collections
import dataclasses
import hashlib
import ipaddress
import json
import os
import re
import socket
import sys
import time

from cryptography.exceptions import InvalidSignature, UnsupportedAlgorithm
from cryptography.hazmat.primitives import hashes, padding, serialization
from cryptography.hazmat.primitives.asymmetric import padding as rsa_padding
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

PORT = 2425
MAX_DATAGRAM = 32767
RESENDS = 4
RESEND_SECONDS = 1.0

BR_ENTRY = 0x01
ANSENTRY = 0x03
SENDMSG = 0x20
RECVMSG = 0x21
GETPUBKEY = 0x72
ANSPUBKEY = 0x73

SENDCHECKOPT = 0x100
BROADCASTOPT = 0x400
AUTORETOPT = 0x2000
ENCRYPTOPT = 0x400000
UTF8OPT = 0x800000
CAPUTF8OPT = 0x1000000

# Capability bits share values with the option bits above; they only ever travel as hex.
RSA_2048 = 0x4
AES_256 = 0x100000
PACKETNO_IV = 0x800000
ENCODE_BASE64 = 0x1000000
SIGN_SHA1 = 0x20000000
SIGN_SHA256 = 0x40000000
SIGNS = SIGN_SHA1 | SIGN_SHA256
OWN_CAPA = RSA_2048 | AES_256 | SIGN_SHA1 | SIGN_SHA256 | PACKETNO_IV | ENCODE_BASE64

KEY_BYTES = 256
SESSION_BYTES = 32
BLOCK_BYTES = 16
DIGEST_IN_NAME = re.compile(r"-<([0-9A-Za-z]{16})>$")


class Failure(Exception):
    """Why the action failed; reported on standard error, exit status 1."""


class Malformed(Exception):
    """Why a datagram from the network cannot be taken."""


def note(message):
    print(f"crypto_peer: {message}", file=sys.stderr, flush=True)


# Keys, names and the known answers.

def load_or_create_key(path):
    try:
        with open(path, "rb") as file:
            pem = file.read()
    except FileNotFoundError:
        return create_key(path)
    try:
        key = serialization.load_pem_private_key(pem, password=None)
    except (ValueError, TypeError, UnsupportedAlgorithm) as error:
        raise Failure(f"{path}: not an unencrypted PEM private key: {error}") from None
    if not isinstance(key, rsa.RSAPrivateKey) or key.key_size != 8 * KEY_BYTES:
        raise Failure(f"{path}: not an RSA-2048 key")
    return key


def create_key(path):
    key = rsa.generate_private_key(public_exponent=65537, key_size=8 * KEY_BYTES)
    pem = key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                            serialization.NoEncryption())
    with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "wb") as file:
        file.write(pem)
    return key


def modulus_bytes(public_key):
    return public_key.public_numbers().n.to_bytes(KEY_BYTES, "big")


def modulus_digest(modulus):
    """The 16 hex digits that a digest name carries for this big-endian modulus."""
    # The protocol hashes the little-endian modulus and folds the reversed hash.
    folded = hashlib.sha1(modulus[::-1]).digest()[::-1] + bytes(4)
    return bytes(folded[i] ^ folded[i + 8] ^ folded[i + 16] for i in range(8)).hex()


def digest_matches(user, public_key):
    """None when the name carries no digest, else whether the key reproduces it."""
    found = DIGEST_IN_NAME.search(user)
    if found is None:
        return None
    return found.group(1).lower() == modulus_digest(modulus_bytes(public_key))


def packet_iv(number_token, capa):
    if not capa & PACKETNO_IV:
        return bytes(BLOCK_BYTES)
    return number_token.encode("ascii")[:BLOCK_BYTES].ljust(BLOCK_BYTES, b"\0")


def selftest():
    checks = [
        ("IV for packet 1700000000", packet_iv("1700000000", PACKETNO_IV).hex(),
         "31373030303030303030000000000000"),
        ("digest of the modulus ff fe ... 00", modulus_digest(bytes(range(255, -1, -1))),
         "de8528ee06d62685"),
    ]
    failed = [f"{name}: {got}, not {want}" for name, got, want in checks if got != want]
    for line in failed:
        note(line)
    if not failed:
        print("known answers hold")
    return 1 if failed else 0


# Fields of the extension.

def encode_bytes(data, capa):
    return base64.b64encode(data).decode("ascii") if capa & ENCODE_BASE64 else data.hex()


def decode_bytes(text, capa, what):
    try:
        if capa & ENCODE_BASE64:
            return base64.b64decode(text, validate=True)
        return bytes.fromhex(text)
    except ValueError:
        raise Malformed(f"{what} is not {'base64' if capa & ENCODE_BASE64 else 'hex'}") from None


def parse_hex(text, what):
    if not re.fullmatch(r"[0-9A-Fa-f]{1,600}", text):
        raise Malformed(f"{what} is not hex: {text[:40]!r}")
    return int(text, 16)


def text_field(extra):
    """The extension up to its NUL, which must be ASCII."""
    try:
        return extra.split(b"\0", 1)[0].decode("ascii")
    except UnicodeDecodeError:
        raise Malformed("the extension is not ASCII") from None


def sign_hash(capa):
    return hashes.SHA256() if capa & SIGN_SHA256 else hashes.SHA1()


# Packets.

@dataclasses.dataclass
class Packet:
    number: str  # as the header wrote it: the IV is made of these characters
    user: str
    host: str
    command: int
    extra: bytes
    source: tuple
    length: int

    @property
    def mode(self):
        return self.command & 0xFF

    def has(self, option):
        return bool(self.command & option)


def parse_packet(data, source):
    fields = data.split(b":", 5)
    if len(fields) < 6:
        raise Malformed("fewer than six fields")
    version, number, user, host, command, extra = fields
    leading = re.match(rb"\d+", version)
    if leading is None or int(leading.group()) != 1:
        raise Malformed(f"version {version[:20]!r}")
    if not re.fullmatch(rb"\d{1,15}", number):
        raise Malformed(f"packet number {number[:20]!r}")
    if not re.fullmatch(rb"\d{1,10}", command) or int(command) >= 1 << 32:
        raise Malformed(f"command {command[:20]!r}")
    names = "utf-8" if int(command) & UTF8OPT else "cp932"
    return Packet(number.decode(), user.decode(names, "replace"), host.decode(names, "replace"),
                  int(command), extra, source, len(data))


def decode_text(data, packet):
    return data.decode("utf-8" if packet.has(UTF8OPT) else "cp932", "replace")


def parse_key_answer(packet):
    """The capability and the 2048-bit public key of an ANSPUBKEY."""
    found = re.fullmatch(r"([0-9A-Fa-f]+):([0-9A-Fa-f]+)-([0-9A-Fa-f]+)", text_field(packet.extra))
    if found is None:
        raise Malformed("the key answer is not CAPA:E-N")
    capa, exponent, modulus = found.groups()
    if not int(capa, 16) & RSA_2048 or len(modulus) != 2 * KEY_BYTES:
        raise Malformed(f"the key answer holds no 2048-bit key ({len(modulus)} hex digits)")
    try:
        key = rsa.RSAPublicNumbers(int(exponent, 16), int(modulus, 16)).public_key()
    except ValueError as error:
        raise Malformed(f"the key answer holds no usable key: {error}") from None
    if key.key_size != 8 * KEY_BYTES:
        raise Malformed("the key answer's modulus has leading zeros")
    return int(capa, 16), key


# Sealing and opening a message.

def message_capa(peer_capa, signed):
    """The algorithms for a message to a peer of this capability, as senders choose them."""
    shared = peer_capa & OWN_CAPA
    if shared & (RSA_2048 | AES_256) != RSA_2048 | AES_256:
        raise Failure(f"the peer's capability {peer_capa:X} lacks RSA-2048 with AES-256")
    capa = RSA_2048 | AES_256 | (shared & (PACKETNO_IV | ENCODE_BASE64))
    if signed:
        capa |= SIGN_SHA256 if shared & SIGN_SHA256 else shared & SIGN_SHA1
    return capa


def seal(text, number, capa, peer_key, own_key):
    plain = text.encode("utf-8") + b"\0"
    session = os.urandom(SESSION_BYTES)
    encryptor = Cipher(algorithms.AES(session), modes.CBC(packet_iv(str(number), capa))).encryptor()
    padder = padding.PKCS7(8 * BLOCK_BYTES).padder()
    body = encryptor.update(padder.update(plain) + padder.finalize()) + encryptor.finalize()
    fields = [f"{capa:X}", encode_bytes(peer_key.encrypt(session, rsa_padding.PKCS1v15()), capa),
              encode_bytes(body, capa)]
    if capa & SIGNS:
        signature = own_key.sign(plain, rsa_padding.PKCS1v15(), sign_hash(capa))
        fields.append(encode_bytes(signature, capa))
    return ":".join(fields).encode("ascii") + b"\0"


def open_sealed(packet, own_key):
    """The plaintext, the capability and the signature (None if unsigned) of a message."""
    fields = text_field(packet.extra).split(":")
    capa = parse_hex(fields[0], "the capability")
    if capa & (RSA_2048 | AES_256) != RSA_2048 | AES_256:
        raise Malformed(f"capability {capa:X} is not RSA-2048 with AES-256")
    expected = 4 if capa & SIGNS else 3
    if len(fields) != expected:
        raise Malformed(f"{len(fields)} fields where capability {capa:X} has {expected}")
    session = decrypt_session_key(decode_bytes(fields[1], capa, "the session key"), own_key)
    body = decode_bytes(fields[2], capa, "the body")
    plain = decrypt_body(body, session, packet_iv(packet.number, capa))
    signature = decode_bytes(fields[3], capa, "the signature") if capa & SIGNS else None
    return plain, capa, signature


def decrypt_session_key(sealed_key, own_key):
    if len(sealed_key) != KEY_BYTES:
        raise Malformed(f"the session key has {len(sealed_key)} bytes, not {KEY_BYTES}")
    try:
        session = own_key.decrypt(sealed_key, rsa_padding.PKCS1v15())
    except ValueError:
        raise Malformed("the session key does not decrypt with our key") from None
    if len(session) != SESSION_BYTES:
        raise Malformed(f"the session key has {len(session)} bytes, not {SESSION_BYTES}")
    return session


def decrypt_body(body, session, iv):
    if not body or len(body) % BLOCK_BYTES:
        raise Malformed(f"the body has {len(body)} bytes, no whole number of blocks")
    decryptor = Cipher(algorithms.AES(session), modes.CBC(iv)).decryptor()
    padded = decryptor.update(body) + decryptor.finalize()
    unpadder = padding.PKCS7(8 * BLOCK_BYTES).unpadder()
    try:
        return unpadder.update(padded) + unpadder.finalize()
    except ValueError:
        raise Malformed("the body's padding is wrong") from None


def signature_holds(public_key, signature, plain, capa):
    try:
        public_key.verify(signature, plain, rsa_padding.PKCS1v15(), sign_hash(capa))
        return True
    except InvalidSignature:
        return False


# The peer on its socket.

class PacketNumbers:
    """Numbers that keep growing across runs: a peer takes a repeated number for a copy."""

    def __init__(self, path):
        self.path = path
        self.last = max(int(time.time()), self.stored())

    def stored(self):
        try:
            with open(self.path, encoding="ascii") as file:
                return int(file.read())
        except (OSError, ValueError):
            return 0

    def next(self):
        self.last += 1
        with open(self.path, "w", encoding="ascii") as file:
            file.write(str(self.last))
        return self.last


class Peer:
    def __init__(self, args):
        self.key = load_or_create_key(args.key)
        self.user = f"{args.user}-<{modulus_digest(modulus_bytes(self.key.public_key()))}>"
        self.host = args.host
        self.nickname = args.nickname or args.user
        self.numbers = PacketNumbers(args.key + ".packet")
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            self.sock.bind((args.bind, PORT))
        except OSError as error:
            raise Failure(f"cannot bind UDP {args.bind}:{PORT}: {error}") from None

    def datagram(self, number, command, extra):
        return f"1:{number}:{self.user}:{self.host}:{command}:".encode("ascii") + extra

    def send(self, command, extra, to):
        self.sock.sendto(self.datagram(self.numbers.next(), command, extra), to)

    def announce(self, address):
        self.send(BR_ENTRY | ENCRYPTOPT | CAPUTF8OPT, self.entry_extra(), (address, PORT))

    def entry_extra(self):
        # The names again as UTF-8 lines, after an empty group name.
        lines = f"UN:{self.user}\nHN:{self.host}\nNN:{self.nickname}\n"
        return self.nickname.encode("utf-8") + b"\0\0\n" + lines.encode("utf-8")

    def wait(self, until):
        """The next packet for the caller, or None at `until` (a monotonic time).

        Announcements and key requests are answered here, whatever the caller waits for.
        """
        while (left := until - time.monotonic()) > 0:
            self.sock.settimeout(left)
            try:
                data, source = self.sock.recvfrom(65535)
            except socket.timeout:
                return None
            try:
                packet = parse_packet(data, source)
                if not self.answered(packet):
                    return packet
            except Malformed as error:
                note(f"ignored a datagram from {source[0]}: {error}")
        return None

    def answered(self, packet):
        if packet.mode == BR_ENTRY:
            self.send(ANSENTRY | ENCRYPTOPT | CAPUTF8OPT, self.entry_extra(), packet.source)
        elif packet.mode == GETPUBKEY:
            self.answer_key_request(packet)
        else:
            return False
        return True

    def answer_key_request(self, packet):
        capa = parse_hex(text_field(packet.extra), "the requested capability")
        if DIGEST_IN_NAME.search(packet.user) and not (capa & RSA_2048 and capa & SIGNS):
            raise Malformed(f"a digest name asks for a key with capability {capa:X}")
        if not capa & RSA_2048:
            raise Malformed(f"the key request's capability {capa:X} lacks RSA-2048")
        numbers = self.key.public_key().public_numbers()
        extra = f"{OWN_CAPA:X}:{numbers.e:X}-{modulus_bytes(self.key.public_key()).hex()}\0"
        self.send(ANSPUBKEY, extra.encode("ascii"), packet.source)

    def fetch_key(self, to, sender, automatic, until, set_aside):
        """(answer, capability, key) from the host at `to`, or None by `until`.

        With a sender packet, only an answer under its user and host names counts. Other
        packets that arrive meanwhile go to set_aside.
        """
        command = GETPUBKEY | (AUTORETOPT if automatic else 0)
        request = self.datagram(self.numbers.next(), command, f"{OWN_CAPA:x}\0".encode("ascii"))
        while (now := time.monotonic()) < until:
            self.sock.sendto(request, to)
            while (packet := self.wait(min(until, now + RESEND_SECONDS))) is not None:
                if not is_key_answer(packet, to[0], sender):
                    set_aside(packet)
                    continue
                try:
                    return (packet, *parse_key_answer(packet))
                except Malformed as error:
                    note(f"ignored a key answer from {to[0]}: {error}")
        return None


def is_key_answer(packet, address, sender):
    if packet.mode != ANSPUBKEY or packet.source[0] != address:
        return False
    return sender is None or (packet.user, packet.host) == (sender.user, sender.host)


# Sending.

def send_message(peer, args):
    to = (args.address, PORT)
    peer.announce(args.address)
    sealing = None if args.plain else peer_key(peer, args)
    number = peer.numbers.next()
    if sealing is None:
        command, extra = SENDMSG | SENDCHECKOPT | UTF8OPT, args.text.encode("utf-8") + b"\0"
    else:
        command = SENDMSG | SENDCHECKOPT | ENCRYPTOPT | UTF8OPT
        extra = seal(args.text, number, *sealing, peer.key)
    data = peer.datagram(number, command, extra)
    if len(data) > MAX_DATAGRAM:
        raise Failure(f"the message takes {len(data)} bytes, more than {MAX_DATAGRAM}")
    wait_acknowledged(peer, data, to, number)
    print("acknowledged", flush=True)


def peer_key(peer, args):
    """The message's capability and the peer's key, checked against its name digest."""
    until = time.monotonic() + args.timeout
    fetched = peer.fetch_key((args.address, PORT), None, False, until, note_unexpected)
    if fetched is None:
        raise Failure(f"no usable ANSPUBKEY from {args.address} within {args.timeout:g} s")
    answer, peer_capa, key = fetched
    if digest_matches(answer.user, key) is False:
        raise Failure(f"the key from {args.address} does not match the digest of {answer.user}")
    return message_capa(peer_capa, signed=not args.unsigned), key


def wait_acknowledged(peer, data, to, number):
    for _ in range(RESENDS):
        peer.sock.sendto(data, to)
        until = time.monotonic() + RESEND_SECONDS
        while (packet := peer.wait(until)) is not None:
            if packet.mode == RECVMSG and packet.source[0] == to[0] and acks(packet, number):
                return
            note_unexpected(packet)
    raise Failure(f"no RECVMSG from {to[0]} for packet {number} after {RESENDS} sends")


def acks(packet, number):
    field = packet.extra.split(b"\0", 1)[0]
    return field.isdigit() and int(field) == number


def note_unexpected(packet):
    # A message needs a receiver to be shown; a sender neither shows nor acknowledges it.
    if packet.mode == SENDMSG:
        note(f"ignored a message from {packet.source[0]}: only `receive` takes messages")


# Receiving.

class Receiver:
    def __init__(self, peer, until):
        self.peer = peer
        self.until = until
        self.backlog = collections.deque()
        self.handled = set()

    def run(self, count):
        received = 0
        while received < count and (packet := self.next_message()) is not None:
            try:
                fields = self.take(packet)
            except Malformed as error:
                note(f"ignored a message from {packet.source[0]}: {error}")
                continue
            print(json.dumps(fields, ensure_ascii=False), flush=True)
            self.handled.add((packet.source[0], packet.number))
            self.acknowledge(packet)
            received += 1
        return received

    def next_message(self):
        while True:
            packet = self.backlog.popleft() if self.backlog else self.peer.wait(self.until)
            if packet is None:
                return None
            if packet.mode != SENDMSG:
                continue
            if (packet.source[0], packet.number) in self.handled:
                self.acknowledge(packet)  # a copy sent before our first acknowledgement arrived
                continue
            return packet

    def set_aside(self, packet):
        if packet.mode == SENDMSG:
            self.backlog.append(packet)

    def acknowledge(self, packet):
        if packet.has(SENDCHECKOPT) and not packet.has(BROADCASTOPT | AUTORETOPT):
            self.peer.send(RECVMSG, f"{packet.number}\0".encode("ascii"), packet.source)

    def take(self, packet):
        fields = {"from": packet.source[0], "user": packet.user, "host": packet.host,
                  "encrypted": packet.has(ENCRYPTOPT), "signed": False, "verified": None,
                  "digest_ok": None}
        plain = self.open(packet, fields) if packet.has(ENCRYPTOPT) else packet.extra
        fields["text"] = decode_text(plain.split(b"\0", 1)[0], packet)
        fields["length"] = packet.length
        return fields

    def open(self, packet, fields):
        plain, capa, signature = open_sealed(packet, self.peer.key)
        if b"\0" not in plain:
            note(f"the message from {packet.source[0]} lacks the NUL that ends its text")
        fields["signed"] = signature is not None
        until = min(self.until, time.monotonic() + RESENDS * RESEND_SECONDS)
        fetched = self.peer.fetch_key(packet.source, packet, True, until, self.set_aside)
        if fetched is None:
            note(f"no key from {packet.source[0]}: the message stays unverified")
            return plain
        _, _, key = fetched
        fields["digest_ok"] = digest_matches(packet.user, key)
        if signature is not None:
            fields["verified"] = signature_holds(key, signature, plain, capa)
        return plain


def receive_messages(peer, args):
    if args.peer:
        peer.announce(args.peer)
    receiver = Receiver(peer, time.monotonic() + args.timeout)
    received = receiver.run(args.count)
    if received < args.count:
        raise Failure(f"{received} of {args.count} messages within {args.timeout:g} s")


# The command line.

def address(text):
    try:
        return str(ipaddress.IPv4Address(text))
    except ValueError:
        raise argparse.ArgumentTypeError(f"not an IPv4 address: {text}") from None


def wire_name(text):
    # Names travel in the header unmarked as UTF-8, so they stay ASCII; ':' splits fields.
    if not text or not text.isascii() or ":" in text or len(text) > 60:
        raise argparse.ArgumentTypeError(f"not 1 to 60 ASCII characters without ':': {text!r}")
    return text


def positive(kind):
    def parse(text):
        value = kind(text)
        if value <= 0:
            raise argparse.ArgumentTypeError(f"not above zero: {text}")
        return value
    return parse


def parse_arguments(argv):
    common = argparse.ArgumentParser(add_help=False)
    common.add_argument("--bind", type=address, required=True,
                        help="the address to bind UDP 2425 on")
    common.add_argument("--user", type=wire_name, required=True,
                        help="the login; the digest is added")
    common.add_argument("--host", type=wire_name, required=True)
    common.add_argument("--key", required=True, help="PEM RSA-2048 private key, made if missing")
    common.add_argument("--nickname", help="the nickname in announcements (default: the login)")
    common.add_argument("--timeout", type=positive(float), default=5.0,
                        help="seconds to wait for the peer's key (send) or for all the "
                             "messages (receive); default 5")
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    actions = parser.add_subparsers(dest="action", required=True)
    send = actions.add_parser("send", parents=[common],
                              help="send one message and wait for its acknowledgement")
    send.add_argument("address", type=address)
    send.add_argument("text")
    send.add_argument("--plain", action="store_true", help="no key exchange, no encryption")
    send.add_argument("--unsigned", action="store_true", help="encrypted, without a signature")
    receive = actions.add_parser("receive", parents=[common], help="print each message received")
    receive.add_argument("--count", type=positive(int), default=1)
    receive.add_argument("--peer", type=address, help="announce ourselves to this address first")
    actions.add_parser("selftest", help="check the known answers")
    return parser.parse_args(argv)


def main(argv):
    args = parse_arguments(argv)
    if args.action == "selftest":
        return selftest()
    sys.stdout.reconfigure(encoding="utf-8")
    try:
        peer = Peer(args)
        if args.action == "send":
            send_message(peer, args)
        else:
            receive_messages(peer, args)
    except (Failure, OSError) as error:
        note(str(error))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
