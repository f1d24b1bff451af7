#!/usr/bin/env bash
# The scripted peer with encryption and signatures against itself, before it judges our
# service: in two namespaces of its own, one copy receives what the other sends, encrypted
# and signed, encrypted only or plain, after a run of malformed datagrams; a send nobody
# answers and a receive nobody sends to fail.
# Usage: crypto_peer_selftest.sh
set -euo pipefail
PEER=$(dirname "$0")/crypto_peer.py
ZV_LOCK_FILE=/tmp/zavorora-crypto-peer-netns.lock
ZV_PEER_NS=zvpy_recv
ZV_TEST_NS=zvpy_send
source "$(dirname "$0")/../net/netns.sh"
trap zv_cleanup EXIT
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

echo "nobody answers"
# The receiver has gone: nothing holds its port.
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
