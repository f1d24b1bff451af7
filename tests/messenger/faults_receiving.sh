#!/usr/bin/env bash
# The received log through the faults of a disk and of a process: on a full disk the
# service acknowledges nothing, so the sender reports the failure; killed while messages
# arrive, it has lost none that it acknowledged. Root only.
# Usage: faults_receiving.sh NET TEST_PEER TEST_SENDER
source "$(dirname "$0")/hosts.sh"
NET=$1
ZV_TEST_PEER=$2
SENDER=$3

# What the service on hostb sees: its data folder may be a mount of its own.
b_sees() { nsenter --target "$(service_pid b)" --mount "$@"; }

# The texts host b logged from address $1, each ended by NUL, as the service sees its log.
b_received() {
    local log
    log=$(mktemp "$ZV_WORK/log.XXXXXX")
    b_sees cat "$(received_log b)" >"$log" 2>/dev/null || true
    received_from "$log" "$1"
}

network_up
ZV_PEER_NS=zvm_scripted zv_start_peer --log-sender
on a start messenger
expect 0 "The messenger service was started successfully."

echo "a full disk: nothing acknowledged, the sender reports it; room again: stored"
# A 64 KiB tmpfs over hostb's data folder, in a mount namespace that only hostb's service
# lives in: it goes when the service does, however the test ends.
as_host b unshare --mount --propagation private sh -c \
    'mount -t tmpfs -o size=64k,mode=0700 tmpfs "$0" && exec "$1" start messenger' \
    "$ZV_WORK/data-b" "$NET" >"$ZV_WORK/start-b.log" 2>&1 ||
    zv_fail "hostb on a small disk: $(cat "$ZV_WORK/start-b.log")"
wait_listing a "hostb scripted "
on a send hostb "до того"
expect 0 "The message was successfully sent to hostb."
b_sees sh -c 'cat /dev/zero > "$0/filler"' "$ZV_WORK/data-b" 2>/dev/null || true
before=$(b_sees cat "$(received_log b)")
# Longer than the room left in the log's last page, the one place a full tmpfs still has.
on a send hostb "на полный диск $(printf 'ж%.0s' {1..3000})"
expect 2 "The message to hostb ($B_IP) was not confirmed: no answer after 4 sends."
[ "$(b_sees cat "$(received_log b)")" = "$before" ] || zv_fail "the log changed on a full disk"
b_sees rm "$ZV_WORK/data-b/filler"
on a send hostb "снова есть место"
expect 0 "The message was successfully sent to hostb."
mapfile -d '' texts < <(b_received "$A_IP")
[ "${texts[*]}" = "до того снова есть место" ] || zv_fail "logged: ${texts[*]}"
on b stop messenger
expect 0 "The messenger service was stopped successfully."

echo "killed while messages arrive: every acknowledged one is in the log"
on b start messenger
expect 0 "The messenger service was started successfully."
# From many addresses of the scripted host, as each stores only its share.
senders=$(for n in $(seq 10 29); do ip -n zvm_scripted addr add "10.232.0.$n/24" dev eth0; echo "10.232.0.$n"; done | paste -sd,)
ip netns exec zvm_scripted "$SENDER" --from "$senders" "$B_IP" --numbered 4000 5001 500 "сообщение" {ZV_LOCK}>&- &
sender=$!
acked() { sed -n "s/^RECVMSG 1:[0-9]*:root-<[0-9a-f]\{16\}>:hostb:33:\([0-9]*\)\\\\0 from $B_IP\$/\1/p" "$ZV_PEER_LOG"; }
for _ in $(seq 100); do [ "$(acked | wc -l)" -ge 500 ] && break; sleep 0.05; done
kill -KILL "$(service_pid b)"
wait "$sender"
acked | sort >"$ZV_WORK/acked"
for from in ${senders//,/ }; do received_from "$(received_log b)" "$from"; done | tr '\0' '\n' |
    sed -n 's/^сообщение \([0-9]*\)$/\1/p' | sort >"$ZV_WORK/logged"
acknowledged=$(wc -l <"$ZV_WORK/acked")
[ "$acknowledged" -ge 500 ] && [ "$acknowledged" -lt 4000 ] ||
    zv_fail "the kill did not come while messages arrived: $acknowledged acknowledged"
lost=$(comm -23 "$ZV_WORK/acked" "$ZV_WORK/logged" | head)
[ -z "$lost" ] || zv_fail "acknowledged but not in the log: $lost"
echo "$acknowledged acknowledged, $(wc -l <"$ZV_WORK/logged") logged, none lost"
echo "PASS"
