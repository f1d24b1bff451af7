#!/usr/bin/env bash
# `net` against Debian's iptux in another network namespace.
# Usage: e2e_iptux.sh NET
source "$(dirname "$0")/netns.sh"
ZV_NET=$1
trap zv_cleanup EXIT
zv_netns_up
zv_start_iptux

echo "net view lists iptux"
zv_run view
zv_expect 0 "The command completed successfully."
listing=$ZV_OUT
grep -qxE '\\\\peerhost +PeerNick' <<<"$listing" || zv_fail "no peerhost line: $listing"
[ "$(grep -c '^\\\\' <<<"$listing")" -eq 1 ] || zv_fail "hosts listed more than once: $listing"
[ "$(sed -n 3p <<<"$listing")" = "$(printf -- '-%.0s' {1..79})" ] || zv_fail "no dashes: $listing"

echo "a Cyrillic message of two lines, as the program passes it, by host name"
zv_run send peerhost $'Привет\r\nмир'
zv_expect 0 "The message was successfully sent to peerhost."
zv_wait_shown $'Привет\nмир'

echo "by a name in other letter case, and twice in a row by address"
zv_run send PeerHost "второе"
zv_expect 0 "The message was successfully sent to PeerHost."
zv_wait_shown "второе"
zv_run send "$ZV_PEER_IP" "третье"
zv_expect 0 "The message was successfully sent to $ZV_PEER_IP."
zv_run send "$ZV_PEER_IP" "четвёртое"
zv_expect 0 "The message was successfully sent to $ZV_PEER_IP."
zv_wait_shown "третье"
zv_wait_shown "четвёртое"  # iptux drops a packet number not above the last one

echo "to everyone"
zv_run send '*' "Всем: общий сбор"
zv_expect 0 "The message was sent to all hosts of the local network."
zv_wait_shown "Всем: общий сбор"

echo "a name nobody answers to"
zv_run send nobody-here "x"
zv_expect 2 "The name nobody-here could not be found"
[ "$ZV_MS" -lt 5000 ] || zv_fail "took $ZV_MS ms"

echo "an address nobody answers from"
zv_run send 10.231.0.99 "x"
zv_expect 2 "not confirmed: no answer after 4 sends"
[ "$ZV_MS" -ge 3500 ] && [ "$ZV_MS" -lt 8000 ] || zv_fail "took $ZV_MS ms"

echo "UDP 2425 held by another program"
rc=0
out=$(ip netns exec "$ZV_PEER_NS" env XDG_RUNTIME_DIR="$ZV_WORK/run" "$ZV_NET" view 2>&1) || rc=$?
[ "$rc" -eq 2 ] && grep -qF "UDP port 2425 is in use by another program" <<<"$out" ||
    zv_fail "exit status $rc: $out"

echo "wrong arguments"
for args in "" "help" "send" "send peerhost" "view extra" "view --wait=x" "frobnicate"; do
    # shellcheck disable=SC2086
    zv_run $args
    zv_expect 2 "Usage:"
done
echo "PASS"
