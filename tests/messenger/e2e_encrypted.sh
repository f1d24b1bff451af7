#!/usr/bin/env bash
# Encrypted and signed messages end to end: our services on "hosta" and "hostb", the
# scripted IP Messenger peer with encryption (crypto_peer.py, written from the protocol, not
# from our code) as "scripted", and iptux, which has no encryption, as "peerhost"; every
# datagram on the bridge is captured, to show what crosses it in clear.
# Usage: e2e_encrypted.sh NET
source "$(dirname "$0")/hosts.sh"
NET=$1
PEER=$(realpath "$(dirname "$0")/crypto_peer.py")
ALIAS_IP=10.232.0.5   # another address of "scripted", for a sender under its names
SILENT_IP=10.232.0.6  # a host that announces encryption and never gives its key

capture_stop() {
    [ -n "${CAPTURE_PID:-}" ] && kill "$CAPTURE_PID" 2>/dev/null && wait "$CAPTURE_PID" 2>/dev/null
    CAPTURE_PID=
}
trap 'capture_stop; stop_services; zv_cleanup' EXIT

network_up
zv_start_iptux
ip -n zvm_scripted addr add "$ALIAS_IP/24" dev eth0
ip -n zvm_scripted addr add "$SILENT_IP/24" dev eth0
(exec ip netns exec zvm_switch tcpdump -Z root -i br0 -U -w "$ZV_WORK/wire.pcap" udp port 2425 \
    2>"$ZV_WORK/tcpdump.log" {ZV_LOCK}>&-) &
CAPTURE_PID=$!
zv_within 5 grep -q "listening on" "$ZV_WORK/tcpdump.log" || zv_fail "tcpdump did not start"

# The scripted peer, bound to $1, with the key file $2; the rest are its arguments.
peer_at() {
    local address=$1 key=$2
    shift 2
    local action=$1
    shift
    ip netns exec zvm_scripted "$PEER" "$action" "$@" --bind "$address" --user carol \
        --host scripted --key "$ZV_WORK/$key" --timeout 10 {ZV_LOCK}>&-
}

# Waits until host $1 stored the text $3 from $2 once, with the trust word $4.
expect_trust() { expect_trust_in "$(received_log "$1")" "$2" "$3" "$4"; }

# Whether the capture holds the bytes of $1 anywhere.
on_wire() {
    capture_stop
    grep -qaF -- "$1" "$ZV_WORK/wire.pcap"
}

on a start messenger
expect 0 "The messenger service was started successfully."
on b start messenger
expect 0 "The messenger service was started successfully."
wait_listing a "hostb peerhost "

echo "between our services: encrypted on the wire, new-key the first time, then verified"
on a send hostb "Тайна первая"
expect 0 "The message was successfully sent to hostb."
expect_trust b "$A_IP" "Тайна первая" new-key
on a send hostb "Тайна вторая"
expect 0 "The message was successfully sent to hostb."
expect_trust b "$A_IP" "Тайна вторая" verified
on b send hosta "Тайна в ответ"
expect 0 "The message was successfully sent to hosta."
expect_trust a "$B_IP" "Тайна в ответ" new-key
grep -q $'\thosta\t' "$(received_log b)" && ! grep -q -- '-<' "$(received_log b)" ||
    zv_fail "the log shows a name digest: $(cat "$(received_log b)")"

echo "iptux, without encryption, still gets plain text"
on a send peerhost "Для iptux"
expect 0 "The message was successfully sent to peerhost."
zv_wait_shown "Для iptux"

echo "the scripted peer receives our message, decrypts it and verifies our signature"
peer_at "$SCRIPTED_IP" carol.pem receive --peer "$A_IP" >"$ZV_WORK/peer-got.json" \
    2>"$ZV_WORK/peer.err" &
receiver=$!
wait_listing a "hostb peerhost scripted "
on a send scripted "Тайна для скрипта"
expect 0 "The message was successfully sent to scripted."
wait "$receiver" || zv_fail "the scripted peer received nothing: $(cat "$ZV_WORK/peer.err")"
/usr/bin/python3 - "$(cat "$ZV_WORK/peer-got.json")" <<'PY' || zv_fail "the peer got: $(cat "$ZV_WORK/peer-got.json")"
import json, re, sys
got = json.loads(sys.argv[1].splitlines()[0])
assert got["encrypted"] and got["signed"] and got["verified"] and got["digest_ok"], got
assert got["text"] == "Тайна для скрипта", got
assert re.fullmatch(r"root-<[0-9a-f]{16}>", got["user"]), got
PY

echo "the scripted peer's messages to us: new-key, verified, key-changed, plain"
peer_at "$SCRIPTED_IP" carol.pem send "$B_IP" "От скрипта раз" >/dev/null ||
    zv_fail "the first signed message was not acknowledged"
expect_trust b "$SCRIPTED_IP" "От скрипта раз" new-key
peer_at "$SCRIPTED_IP" carol.pem send "$B_IP" "От скрипта два" >/dev/null ||
    zv_fail "the second signed message was not acknowledged"
expect_trust b "$SCRIPTED_IP" "От скрипта два" verified
peer_at "$SCRIPTED_IP" mallory.pem send "$B_IP" "Другим ключом" >/dev/null ||
    zv_fail "the message under another key was not acknowledged"
expect_trust b "$SCRIPTED_IP" "Другим ключом" key-changed
peer_at "$ALIAS_IP" carol.pem send "$B_IP" "В открытую" --plain >/dev/null ||
    zv_fail "the plain message was not acknowledged"
expect_trust b "$ALIAS_IP" "В открытую" plain
peer_at "$SCRIPTED_IP" carol.pem send "$B_IP" "Снова верно" >/dev/null ||
    zv_fail "the key changed back was not acknowledged"
expect_trust b "$SCRIPTED_IP" "Снова верно" verified

echo "a host that announced encryption and gives no key is never sent the text"
ip netns exec zvm_scripted /usr/bin/python3 -c '
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((sys.argv[1], 2425))
s.sendto(b"1:77:dave-<0123456789abcdef>:silent:%d:Dave\0\0" % (0x1 | 0x400000), (sys.argv[2], 2425))
' "$SILENT_IP" "$A_IP" {ZV_LOCK}>&-
wait_listing a "hostb peerhost scripted silent "
on a send silent "Никогда в открытую"
expect 2 "did not give its key"

echo "net alone seals too"
on a stop messenger
peer_at "$SCRIPTED_IP" carol.pem receive >"$ZV_WORK/peer-alone.json" 2>"$ZV_WORK/peer.err" &
receiver=$!
zv_within 5 zv_port_bound zvm_scripted || zv_fail "the scripted peer did not bind"
on a send "$SCRIPTED_IP" "Без службы"
expect 0 "The message was successfully sent to $SCRIPTED_IP."
wait "$receiver" || zv_fail "the scripted peer received nothing: $(cat "$ZV_WORK/peer.err")"
grep -q '"verified": *true' "$ZV_WORK/peer-alone.json" ||
    zv_fail "not verified: $(cat "$ZV_WORK/peer-alone.json")"

echo "no text crossed the bridge in clear but those meant for plain peers"
on_wire "Для iptux" || zv_fail "the capture is empty: $(cat "$ZV_WORK/tcpdump.log")"
on_wire "В открытую" || zv_fail "the capture misses the plain message"
for text in "Тайна первая" "Тайна вторая" "Тайна в ответ" "Тайна для скрипта" "От скрипта раз" \
    "Никогда в открытую" "Без службы"; do
    ! on_wire "$text" || zv_fail "in clear on the wire: $text"
done
echo "all passed"
