#!/usr/bin/env bash
# The messenger service and `net` against datagrams with forged sources, as a host of a
# network that lets addresses be forged can send them: a flood of announcements from
# addresses that nobody holds, and acknowledgements forged for a host that is off. Our
# service on "hosta" and "hostb"; the scripted peer's host sends the forged datagrams.
# Usage: e2e_spoofed.sh NET TEST_PEER TEST_SENDER
source "$(dirname "$0")/hosts.sh"
NET=$1
ZV_TEST_PEER=$2
SENDER=$3

peer_sends() { ip netns exec zvm_scripted "$SENDER" "$@" {ZV_LOCK}>&-; }
# As `on`, and sets ZV_MS to the milliseconds it took.
timed() {
    local start
    start=$(date +%s%N)
    on "$@"
    ZV_MS=$((($(date +%s%N) - start) / 1000000))
}

network_up
ZV_PEER_NS=zvm_scripted zv_start_peer --caputf8 --log-sender
on a start messenger
expect 0 "The messenger service was started successfully."
on b start messenger
expect 0 "The messenger service was started successfully."
wait_listing a "hostb scripted "

echo "announcements from four addresses that nobody holds, 200 a second"
# Each answer waits seconds for an address that never answers the system's question for
# it; a socket that waited for room would hold up everything else meanwhile.
timed a view
echo "   before it, net view on hosta took $ZV_MS ms"
ip netns exec zvm_scripted "$SENDER" --spoof 10.232.0.50,10.232.0.51,10.232.0.52,10.232.0.53 \
    "$A_IP" --repeat 6000 5000 '1:1:evil:flood:1:Flood\0\0' {ZV_LOCK}>&- &
flood=$!
sleep 3
views=() sends=()
for i in $(seq 10); do
    timed a view
    expect 0 "hostb"
    views+=("$ZV_MS")
    timed b send hosta "посреди потока $i"
    expect 0 "The message was successfully sent to hosta."
    sends+=("$ZV_MS")
    timed a send hostb "в ответ $i"
    expect 0 "The message was successfully sent to hostb."
    sends+=("$ZV_MS")
done
kill "$flood" 2>/dev/null || true
wait "$flood" 2>/dev/null || true
echo "   net view on hosta took ${views[*]} ms; net send each way ${sends[*]} ms"
# A socket that waits for room holds everything up for about three seconds at this rate;
# without the flood each takes well under a tenth of that. The bound leaves room for a
# loaded machine, and for one resend.
for ms in "${views[@]}" "${sends[@]}"; do
    [ "$ms" -lt 2000 ] || zv_fail "a view or a send took $ms ms during the flood"
done
echo "acknowledgements forged for a host that is off, guessed from an announcement's answer"
silent=10.232.0.60
answers=$(logged ANSENTRY "$A_IP")
peer_sends "$A_IP" '1:90:peer:scripted:1:ScriptedNick\0\0'
answered() { [ "$(logged ANSENTRY "$A_IP")" -gt "$answers" ]; }
zv_within 2 answered || zv_fail "no answer to the announcement: $(cat "$ZV_PEER_LOG")"
answer=$(grep "^ANSENTRY .* from $A_IP\$" "$ZV_PEER_LOG" | tail -n1 | cut -d: -f2)
(on a send "$silent" "никому"; expect 2 "was not confirmed: no answer after 4 sends.") &
sending=$!
sleep 0.5
guesses=()
for n in $(seq $((answer + 1)) $((answer + 200))); do guesses+=("1:$n:peer:silent:33:$n\\0"); done
peer_sends --spoof "$silent" "$A_IP" "${guesses[@]}"
wait "$sending" || zv_fail "a forged acknowledgement confirmed the message to $silent"

echo "acknowledgements forged by one who knows the number, through the service and alone"
# Whoever saw our last message knows where the next number is: among the next 65,536, which
# a host can send in a second. Here the forger even knows the number itself, and tries a few
# wrong ones before it.
counter=$ZV_WORK/run-a/zavorora-net/net.packet
for how in service alone; do
    [ "$how" = service ] || { on a stop messenger; expect 0 "stopped successfully"; }
    last=$(cat "$counter")
    (on a send "$silent" "никому"; expect 2 "was not confirmed: no answer after 4 sends.") &
    sending=$!
    counted() { [ "$(cat "$counter")" != "$last" ]; }
    zv_within 2 counted || zv_fail "no message to $silent was numbered"
    number=$(cat "$counter")
    guesses=()
    for n in $(seq $((number + 1)) $((number + 20))) "$number"; do guesses+=("1:$n:peer:silent:33:$n\\0"); done
    peer_sends --spoof "$silent" "$A_IP" "${guesses[@]}"
    wait "$sending" || zv_fail "$how: a forged acknowledgement confirmed the message to $silent"
done
echo "PASS"
