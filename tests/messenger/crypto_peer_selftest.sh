#!/usr/bin/env bash
# The scripted peer with encryption and signatures against itself, before it judges our
# service: in two namespaces of its own, one copy receives what the other sends, encrypted
# and signed, encrypted only or plain, after a run of malformed datagrams. Then openssl's
# command line, which a fault shared by both copies cannot fool, opens what the peer sends
# and seals messages, signed right and wrong, for it to judge. A send nobody answers and a
# receive nobody sends to fail.
# Usage: crypto_peer_selftest.sh
set -euo pipefail
PEER=$(dirname "$0")/crypto_peer.py
ZV_LOCK_FILE=/tmp/zavorora-crypto-peer-netns.lock
ZV_PEER_NS=zvpy_recv
ZV_TEST_NS=zvpy_send
source "$(dirname "$0")/../net/netns.sh"

# The peers run under a subshell each, which zv_cleanup stops but not its child: whatever
# still runs in our namespaces goes before them.
stop_peers() {
    local ns
    for ns in "$ZV_PEER_NS" "$ZV_TEST_NS"; do
        ip netns pids "$ns" 2>/dev/null | xargs -r kill 2>/dev/null || true
    done
}
trap 'stop_peers; zv_cleanup' EXIT
zv_netns_up

# Run the peer with the arguments in the receiver's or the sender's namespace, with that
# side's address, names and key.
recv_peer() {
    ip netns exec "$ZV_PEER_NS" "$PEER" "$@" --bind "$ZV_PEER_IP" --user bob --host recvhost \
        --key "$ZV_WORK/bob.pem" {ZV_LOCK}>&-
}
send_peer() {
    ip netns exec "$ZV_TEST_NS" "$PEER" "$@" --bind "$ZV_TEST_IP" --user alice --host sendhost \
        --key "$ZV_WORK/alice.pem" {ZV_LOCK}>&-
}

# Sends each argument as one datagram, with \x escapes, from the sender's namespace to the
# receiver's port.
send_raw() {
    ip netns exec "$ZV_TEST_NS" /usr/bin/python3 -c '
import socket, sys
out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for text in sys.argv[2:]:
    out.sendto(text.encode("latin-1").decode("unicode_escape").encode("latin-1"), (sys.argv[1], 2425))
' "$ZV_PEER_IP" "$@" {ZV_LOCK}>&-
}

# Fails unless the JSON line $1 holds the fields of the JSON object $2, a user name "alice"
# with a digest, and the datagram's length.
expect_fields() {
    /usr/bin/python3 - "$1" "$2" <<'PY' || zv_fail "received $1"
import json, re, sys
got, want = json.loads(sys.argv[1]), json.loads(sys.argv[2])
wrong = {name: got.get(name) for name in want if got.get(name) != want[name]}
if not re.fullmatch(r"alice-<[0-9a-f]{16}>", str(got.get("user"))):
    wrong["user"] = got.get("user")
if type(got.get("length")) is not int:
    wrong["length"] = got.get("length")
sys.exit(f"wrong: {wrong}; expected {want}" if wrong else 0)
PY
}

# A bare peer in namespace $1 at address $2 under the names $3 (user:host), which answers
# key requests with the ANSPUBKEY extension $4. It sends the datagram $6 (with \x escapes)
# to address $7 first, if given, and ends at its acknowledgement. Else it keeps the command
# number of an announcement in $5.entry and the first message in $5.msg, asks its sender for
# the key, keeps the answer's extension in $5.key and acknowledges the message.
bare_peer() {
    ip netns exec "$1" /usr/bin/python3 - "${@:2}" {ZV_LOCK}>&- <<'PY'
import socket, sys
address, names, key_answer, out, *first = sys.argv[1:]
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind((address, 2425))
sock.settimeout(10)
header = lambda number, command: f"1:{number}:{names}:{command}:".encode()
if first:
    datagram, to = first
    sock.sendto(datagram.encode("latin-1").decode("unicode_escape").encode("latin-1"), (to, 2425))
message = None
while True:
    try:
        data, source = sock.recvfrom(65535)
    except socket.timeout:
        sys.exit("the bare peer waited 10 s in vain")
    fields = data.rstrip(b"\0").split(b":", 5)
    command = int(fields[4]) & 0xFF
    if command == 0x72:
        sock.sendto(header(1, 115) + key_answer.encode() + b"\0", source)
    elif command == 0x01:
        open(out + ".entry", "w").write(fields[4].decode())
    elif command == 0x21:
        break
    elif command == 0x20 and message is None:
        message = data.rstrip(b"\0")
        sock.sendto(header(2, 114) + b"61900004\0", source)
    elif command == 0x73 and message is not None:
        open(out + ".msg", "wb").write(message + b"\n")
        open(out + ".key", "wb").write(fields[5])
        sock.sendto(header(3, 33) + message.split(b":")[1] + b"\0", source)
        break
PY
}

# The modulus of the private key in file $1, as lowercase hex.
modulus() { openssl rsa -in "$1" -noout -modulus | cut -d= -f2 | tr A-F a-f; }

# The bytes of the hex digits on standard input.
unhex() { printf '%b' "$(sed 's/../\\x&/g')"; }

# The hex digits of the bytes on standard input.
hex() { od -An -tx1 -v | tr -d ' \n'; }

# The digest that a user name carries for the modulus $1 (big-endian hex): the SHA-1 of the
# modulus' bytes in reverse order, itself reversed and padded to three 8-byte thirds, which
# are XORed.
name_digest() {
    local hash digest="" i
    hash=$(fold -w2 <<<"$1" | tac | tr -d '\n' | unhex | sha1sum | cut -c1-40)
    hash=$(fold -w2 <<<"$hash" | tac | tr -d '\n')00000000
    for i in $(seq 0 7); do
        digest+=$(printf %02x $((0x${hash:2*i:2} ^ 0x${hash:2*i+16:2} ^ 0x${hash:2*i+32:2})))
    done
    echo "$digest"
}

echo "the known answers"
"$PEER" selftest || zv_fail "the known answers do not hold"

# Each case: how it is sent (the option of `send`, if any), then encrypted, signed, verified
# and digest_ok as the receiver must print them.
cases=(
    "signed:true:true:true:true"
    "unsigned:true:false:null:true"
    "plain:false:false:null:null"
)
# The option of `send` for how $1 is sent.
send_option() { [ "$1" = signed ] || echo "--$1"; }
# A SENDMSG|SENDCHECKOPT|ENCRYPTOPT header; 256 zero bytes are no session key of anyone's.
sealed="1:9:mallory:evil:$((0x20 | 0x100 | 0x400000))"
zeros_key="$(printf 'A%.0s' $(seq 340))AA=="
malformed=(
    'garbage'
    '2:1:u:h:32:a later version\0'
    '1:x:u:h:32:a packet number of letters\0'
    '1:2:u:h:4294967328:a command beyond 32 bits\0'
    "$sealed:1900004:AAAA\\0"
    "$sealed:1900004:!!!!:!!!!\\0"
    "$sealed:820002:AAAA:AAAA\\0"
    "$sealed:1900004:$zeros_key:AAAAAAAAAAAAAAAAAAAAAA==\\0"
    "$sealed:41900004:AAAA:AAAA\\0"
    '1:3:u:h:114:no hex\0'
    '1:4:u:h:114:2\0'
    '1:5:mallory-<0123456789abcdef>:h:114:4\0'
)

echo "malformed datagrams, then each kind of message"
recv_peer receive --peer "$ZV_TEST_IP" --count ${#cases[@]} --timeout 60 \
    >"$ZV_WORK/received" 2>"$ZV_WORK/receiver.err" &
receiver=$!
ZV_PIDS+=("$receiver")
zv_within 10 zv_port_bound "$ZV_PEER_NS" ||
    zv_fail "the receiver did not start: $(cat "$ZV_WORK/receiver.err")"
send_raw "${malformed[@]}"
texts=()
for case in "${cases[@]}"; do
    IFS=: read -r how _ <<<"$case"
    text="$how: Привет, мир!"$'\n'"вторая строка: ёЁ №1"
    texts+=("$text")
    # shellcheck disable=SC2046 # no option, or one
    out=$(send_peer send "$ZV_PEER_IP" "$text" $(send_option "$how") 2>"$ZV_WORK/sender.err") ||
        zv_fail "send $how failed: $(cat "$ZV_WORK/sender.err")"
    [ "$out" = acknowledged ] || zv_fail "send $how printed: $out"
done
wait "$receiver" || zv_fail "the receiver failed: $(cat "$ZV_WORK/receiver.err")"
! grep -q Traceback "$ZV_WORK/receiver.err" || zv_fail "the receiver crashed: $(cat "$ZV_WORK/receiver.err")"
notes=$(grep -c '^crypto_peer: ignored ' "$ZV_WORK/receiver.err" || true)
[ "$notes" -eq ${#malformed[@]} ] ||
    zv_fail "$notes notes for ${#malformed[@]} malformed datagrams: $(cat "$ZV_WORK/receiver.err")"
mapfile -t lines <"$ZV_WORK/received"
[ ${#lines[@]} -eq ${#cases[@]} ] || zv_fail "received ${#lines[@]} lines: ${lines[*]}"
for i in "${!cases[@]}"; do
    IFS=: read -r _ encrypted signed verified digest_ok <<<"${cases[i]}"
    text=$(/usr/bin/python3 -c 'import json, sys; print(json.dumps(sys.argv[1]))' "${texts[i]}")
    expect_fields "${lines[i]}" "{\"from\": \"$ZV_TEST_IP\", \"host\": \"sendhost\",
        \"encrypted\": $encrypted, \"signed\": $signed, \"verified\": $verified,
        \"digest_ok\": $digest_ok, \"text\": $text}"
done

echo "what the sender puts on the wire, as openssl reads it"
alice=$(modulus "$ZV_WORK/alice.pem")
openssl pkey -in "$ZV_WORK/alice.pem" -pubout -out "$ZV_WORK/alice.pub"

# The bytes of the field $2, encoded as $1 (base64 or hex).
field_bytes() { if [ "$1" = base64 ]; then base64 -d <<<"$2"; else unhex <<<"$2"; fi; }

# Sends a message to a bare peer (the listener) that answers with capability $1, and checks with
# openssl that it uses capability $2, fields encoded as $3, an IV of $4 (number or zeros)
# and a signature over hash $5.
check_wire() {
    local wire=$ZV_WORK/wire-$1 text="по проводу $1: Привет!"$'\n'"line 2"
    local listener number user command capa sealed_key body signature session iv
    bare_peer "$ZV_PEER_NS" "$ZV_PEER_IP" bob:recvhost "$1:10001-$(modulus "$ZV_WORK/bob.pem")" \
        "$wire" 2>"$ZV_WORK/listener.err" &
    listener=$!
    ZV_PIDS+=("$listener")
    zv_within 10 zv_port_bound "$ZV_PEER_NS" || zv_fail "the listener did not start"
    send_peer send "$ZV_PEER_IP" "$text" >/dev/null 2>"$ZV_WORK/sender.err" ||
        zv_fail "send to a peer of capability $1 failed: $(cat "$ZV_WORK/sender.err")"
    wait "$listener" || zv_fail "$(cat "$ZV_WORK/listener.err")"
    IFS=: read -r _ number user _ command capa sealed_key body signature <"$wire.msg"
    [ "$command" -eq $((0x20 | 0x100 | 0x400000 | 0x800000)) ] || zv_fail "command $command"
    # BR_ENTRY with ENCRYPTOPT and CAPUTF8OPT: a digest name announced without ENCRYPTOPT
    # is ignored.
    [ "$(cat "$wire.entry")" -eq $((0x1 | 0x400000 | 0x1000000)) ] ||
        zv_fail "announced with command $(cat "$wire.entry")"
    [ "$capa" = "$2" ] || zv_fail "capability $capa for a peer of $1, not $2"
    [ "$3" = base64 ] || [[ "$sealed_key$body$signature" != *[A-F]* ]] ||
        zv_fail "hex fields in upper case"
    [ "$user" = "alice-<$(name_digest "$alice")>" ] || zv_fail "user $user for modulus $alice"
    [ "$(cat "$wire.key")" = "61900004:10001-$alice" ] || zv_fail "key answer $(cat "$wire.key")"
    session=$(field_bytes "$3" "$sealed_key" |
        openssl pkeyutl -decrypt -inkey "$ZV_WORK/bob.pem" -pkeyopt rsa_padding_mode:pkcs1 |
        hex) || zv_fail "the session key does not decrypt"
    [ ${#session} -eq 64 ] || zv_fail "a session key of ${#session} hex digits"
    iv=$([ "$4" = zeros ] || printf %s "$number" | hex)00000000000000000000000000000000
    field_bytes "$3" "$body" | openssl enc -d -aes-256-cbc -K "$session" -iv "${iv:0:32}" \
        >"$ZV_WORK/plain" || zv_fail "the body does not decrypt"
    cmp -s "$ZV_WORK/plain" <(printf '%s\0' "$text") ||
        zv_fail "plaintext: $(hex <"$ZV_WORK/plain")"
    field_bytes "$3" "$signature" >"$ZV_WORK/signature"
    openssl dgst "-$5" -verify "$ZV_WORK/alice.pub" -signature "$ZV_WORK/signature" \
        "$ZV_WORK/plain" >/dev/null || zv_fail "the $5 signature does not verify"
}

# Each case: the capability the listener answers with, the one the message must use, how its
# fields are encoded, what its IV is made of and the signature's hash.
wire_cases=(
    "61900004:41900004:base64:number:sha256"  # all we have
    "20100004:20100004:hex:zeros:sha1"        # RSA-2048, AES-256 and SHA-1 only
)
for case in "${wire_cases[@]}"; do
    IFS=: read -r -a fields <<<"$case"
    check_wire "${fields[@]}"
done

echo "messages sealed by openssl, signed right and wrong, as the receiver judges them"
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$ZV_WORK/mallory.pem" 2>/dev/null
openssl pkey -in "$ZV_WORK/bob.pem" -pubout -out "$ZV_WORK/bob.pub"

# The bytes on standard input encoded as $1 (base64 or hex).
encoded() { if [ "$1" = base64 ]; then base64 -w0; else hex; fi; }

# A SENDMSG datagram (with \0 for NUL) from user $1, numbered $2, sealed for bob with
# capability $3, fields encoded as $4, an IV of $5 (number or zeros) and a signature over
# hash $6 by the key in file $7; its text is $8.
sealed_message() {
    local session iv plain=$ZV_WORK/sealed-plain
    printf '%s\0' "$8" >"$plain"
    session=$(openssl rand -hex 32)
    iv=$([ "$5" = zeros ] || printf %s "$2" | hex)00000000000000000000000000000000
    printf '1:%s:%s:sendhost:%s:%s:%s:%s:%s\\0' "$2" "$1" $((0x20 | 0x100 | 0x400000 | 0x800000)) "$3" \
        "$(unhex <<<"$session" | openssl pkeyutl -encrypt -pubin -inkey "$ZV_WORK/bob.pub" \
            -pkeyopt rsa_padding_mode:pkcs1 | encoded "$4")" \
        "$(openssl enc -aes-256-cbc -K "$session" -iv "${iv:0:32}" <"$plain" | encoded "$4")" \
        "$(openssl dgst "-$6" -sign "$7" "$plain" | encoded "$4")"
}

# Each case: whose key the name's digest is made from, whose key answers the receiver's
# request, who signed, the capability, encoding, IV and hash; then verified and digest_ok
# as the receiver must print them.
forged_cases=(
    "alice:alice:alice:20100004:hex:zeros:sha1:true:true"
    "alice:alice:mallory:41900004:base64:number:sha256:false:true"
    "alice:mallory:mallory:41900004:base64:number:sha256:true:false"
)
number=1797100000
for case in "${forged_cases[@]}"; do
    IFS=: read -r named answering signer capa codec iv hash verified digest_ok <<<"$case"
    number=$((number + 1))
    user="alice-<$(name_digest "$(modulus "$ZV_WORK/$named.pem")")>"
    text="$signer signed, $answering answers: Привет!"
    recv_peer receive --timeout 20 >"$ZV_WORK/received" 2>"$ZV_WORK/receiver.err" &
    receiver=$!
    ZV_PIDS+=("$receiver")
    zv_within 10 zv_port_bound "$ZV_PEER_NS" || zv_fail "the receiver did not start"
    datagram=$(sealed_message "$user" "$number" "$capa" "$codec" "$iv" "$hash" \
        "$ZV_WORK/$signer.pem" "$text")
    bare_peer "$ZV_TEST_NS" "$ZV_TEST_IP" "$user:sendhost" \
        "61900004:10001-$(modulus "$ZV_WORK/$answering.pem")" "$ZV_WORK/unused" \
        "$datagram" "$ZV_PEER_IP" 2>"$ZV_WORK/sender.err" ||
        zv_fail "$case: $(cat "$ZV_WORK/sender.err")"
    wait "$receiver" || zv_fail "$case: the receiver failed: $(cat "$ZV_WORK/receiver.err")"
    expect_fields "$(cat "$ZV_WORK/received")" "{\"from\": \"$ZV_TEST_IP\", \"host\": \"sendhost\",
        \"encrypted\": true, \"signed\": true, \"verified\": $verified, \"digest_ok\": $digest_ok,
        \"text\": \"$text\"}"
done

echo "nobody answers"
# The receiver and the listener have gone: nothing holds their port.
for how in "signed:no usable ANSPUBKEY" "plain:no RECVMSG"; do
    # shellcheck disable=SC2046 # no option, or one
    if out=$(send_peer send "$ZV_PEER_IP" "to nobody" $(send_option "${how%%:*}") --timeout 2 2>&1); then
        zv_fail "send ${how%%:*} to nobody succeeded: $out"
    fi
    grep -qF "${how#*:}" <<<"$out" || zv_fail "send ${how%%:*} to nobody: $out"
done
if out=$(recv_peer receive --timeout 1 2>&1); then zv_fail "receive from nobody succeeded: $out"; fi
grep -qF "0 of 1 messages" <<<"$out" || zv_fail "receive from nobody: $out"
echo "PASS"
