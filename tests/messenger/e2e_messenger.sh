#!/usr/bin/env bash
# The messenger service end to end: our service on hosts "hosta" and "hostb", iptux on a
# third ("peerhost") and the scripted peer on a fourth ("scripted"), all on one bridged
# network of namespaces of this test's own. The services have no display.
# Usage: e2e_messenger.sh NET TEST_PEER TEST_CLIENT
source "$(dirname "$0")/hosts.sh"
NET=$1
ZV_TEST_PEER=$2
TEST_CLIENT=$3

network_up
zv_start_iptux
ZV_PEER_NS=zvm_scripted zv_start_peer --caputf8 --log-sender

echo "a service lists the hosts that answer its start at once, and each new host"
on a start messenger
expect 0 "The messenger service was started successfully."
start_a=$(date +%s)
wait_listing a "peerhost scripted "
grep -qE "^BR_ENTRY 1:[0-9]+:root-<[0-9a-f]{16}>:hosta:$((0x1400001)):root\\\\0\\\\0 from $A_IP\$" "$ZV_PEER_LOG" ||
    zv_fail "no BR_ENTRY with CAPUTF8OPT and the nickname: $(cat "$ZV_PEER_LOG")"
on b start messenger
expect 0 "The messenger service was started successfully."
wait_listing a "hostb peerhost scripted "
wait_listing b "hosta peerhost scripted "

echo "a view through the service sends nothing"
for _ in 1 2 3; do on a view; on b view; done
[ "$(logged BR_ENTRY "$A_IP")" -eq 1 ] && [ "$(logged BR_ENTRY "$B_IP")" -eq 1 ] ||
    zv_fail "views went to the network: $(cat "$ZV_PEER_LOG")"

echo "a second start"
on a start messenger
expect 2 "The messenger service is already running."

echo "sends through the service: to iptux, to the scripted peer, to everyone"
on a send peerhost $'Привет\r\nмир'
expect 0 "The message was successfully sent to peerhost."
zv_wait_shown $'Привет\nмир'
on b send SCRIPTED "по имени"
expect 0 "The message was successfully sent to SCRIPTED."
grep -qE "^SENDMSG 1:[0-9]+:root-<[0-9a-f]{16}>:hostb:$((0x800120)):по имени\\\\0 from $B_IP\$" "$ZV_PEER_LOG" ||
    zv_fail "not a checked UTF-8 message: $(grep SENDMSG "$ZV_PEER_LOG")"
on a send "$SCRIPTED_IP" "по адресу"
expect 0 "The message was successfully sent to $SCRIPTED_IP."
on a send '*' "Всем сразу"
expect 0 "The message was sent to all hosts of the local network."
zv_wait_shown "Всем сразу"
on a send nobody-here "x"
expect 2 "The name nobody-here could not be found"

echo "a service without a display stores and acknowledges what it receives"
on a send hostb $'без экрана\nвторая строка'
expect 0 "The message was successfully sent to hostb."
[ "$(received_count "$(received_log b)" "$A_IP" $'без экрана\nвторая строка')" -eq 1 ] ||
    zv_fail "not in hostb's log: $(cat "$(received_log b)")"

echo "a send that is never confirmed holds up no other"
# Where hostb's log should be, a folder: it stores nothing, so it confirms nothing.
mv "$(received_log b)" "$ZV_WORK/received-b.log"
mkdir "$(received_log b)"
(on a send hostb "не подтвердят"; expect 2 "The message to hostb ($B_IP) was not confirmed: no answer after 4 sends.") &
unconfirmed=$!
sleep 0.3
on a send peerhost "пока другое ждёт"
expect 0 "The message was successfully sent to peerhost."
kill -0 "$unconfirmed" 2>/dev/null || zv_fail "the unconfirmed send ended before the other one"
wait "$unconfirmed" || zv_fail "the unconfirmed send"
zv_wait_shown "пока другое ждёт"
rmdir "$(received_log b)"
mv "$ZV_WORK/received-b.log" "$(received_log b)"

echo "requests that are not ours, and other users"
socket=$ZV_WORK/run-a/zavorora-net/messenger.socket
out=$(ip netns exec zvm_a "$TEST_CLIENT" "$socket" --garbage)
[ "$out" = $'error\nThe messenger service could not read the request.' ] || zv_fail "garbage: $out"
out=$(ip netns exec zvm_a timeout 30 "$TEST_CLIENT" "$socket" --unfinished)
[ "$out" = $'error\nThe messenger service got no whole request in time.' ] || zv_fail "unfinished: $out"
out=$(ip netns exec zvm_a "$TEST_CLIENT" "$socket")
[ "$(head -n1 <<<"$out")" = ok ] && grep -q '^\\\\peerhost ' <<<"$out" || zv_fail "view: $out"
out=$(ip netns exec zvm_a "$TEST_CLIENT" "$socket" --in-pieces)
[ "$(head -n1 <<<"$out")" = ok ] && grep -q '^\\\\peerhost ' <<<"$out" || zv_fail "in pieces: $out"
nobody_uid=$(id -u nobody)
out=$(ip netns exec zvm_a "$TEST_CLIENT" "$socket" --as-uid "$nobody_uid")
[ "$out" = closed ] || zv_fail "another user's request was answered: $out"
# `net` itself as nobody: the folder is not theirs, so nothing reaches the service.
shared=$(mktemp -d /tmp/zvm-nobody.XXXXXX)
chmod 755 "$shared"
cp "$NET" "$shared/net"
rc=0
out=$(ip netns exec zvm_a runuser -u nobody -- env XDG_RUNTIME_DIR="$ZV_WORK/run-a" "$shared/net" view 2>&1) || rc=$?
rm -rf "$shared"
[ "$rc" -eq 2 ] && ! grep -q '^\\\\' <<<"$out" || zv_fail "nobody's net view: $rc $out"
wait_listing a "hostb peerhost scripted "

echo "a stopped service leaves the other's list at once"
on b stop messenger
expect 0 "The messenger service was stopped successfully."
[ -z "$(ip netns pids zvm_b)" ] || zv_fail "the service on hostb still runs after the stop"
[ "$(logged BR_EXIT "$B_IP")" -eq 1 ] || zv_fail "no BR_EXIT from hostb: $(cat "$ZV_PEER_LOG")"
wait_listing a "peerhost scripted "
on b stop messenger
expect 2 "The messenger service is not running."

echo "SIGTERM says goodbye too"
on b start messenger
expect 0 "The messenger service was started successfully."
wait_listing a "hostb peerhost scripted "
kill -TERM "$(service_pid b)"
wait_listing a "peerhost scripted "
[ "$(logged BR_EXIT "$B_IP")" -eq 2 ] || zv_fail "no BR_EXIT on SIGTERM: $(cat "$ZV_PEER_LOG")"

echo "a service killed without a word leaves the list after a refresh"
on b start messenger
expect 0 "The messenger service was started successfully."
wait_listing a "hostb peerhost scripted "
kill -KILL "$(service_pid b)"
on a view
[ "$(listed)" = "hostb peerhost scripted " ] || zv_fail "hostb left before a refresh: $ZV_OUT"
# The list of hosta is refreshed by the first view once it is a minute old.
sleep $((start_a + 61 - $(date +%s)))
entries=$(logged BR_ENTRY "$A_IP")
on a view
[ "$(listed)" = "hostb peerhost scripted " ] || zv_fail "the refreshing view did not answer from the list: $ZV_OUT"
on a view
sleep 5
on a view
[ "$(listed)" = "peerhost scripted " ] || zv_fail "hostb still listed after the refresh: $ZV_OUT"
[ "$(logged BR_ENTRY "$A_IP")" -eq $((entries + 1)) ] ||
    zv_fail "not exactly one BR_ENTRY for the refresh: $(grep BR_ENTRY "$ZV_PEER_LOG")"

echo "a killed service's socket file does not stop the next start"
[ -S "$ZV_WORK/run-b/zavorora-net/messenger.socket" ] || zv_fail "the killed service left no socket file"
on b start messenger
expect 0 "The messenger service was started successfully."
wait_listing a "hostb peerhost scripted "

echo "without the service, net works alone as before"
on a stop messenger
expect 0 "The messenger service was stopped successfully."
on a view
expect 0 "The command completed successfully."
[ "$(listed)" = "hostb peerhost scripted " ] || zv_fail "net alone: $ZV_OUT"
on a send peerhost "снова сам"
expect 0 "The message was successfully sent to peerhost."
zv_wait_shown "снова сам"

echo "a display that does not open"
HOST_DISPLAY[a]=:65000
on a start messenger
expect 2 "Cannot open the display :65000 to show messages on."
HOST_DISPLAY[a]=

echo "the port held by another program"
rc=0
out=$(ip netns exec zvm_iptux env -u DISPLAY XDG_RUNTIME_DIR="$ZV_WORK/run-a" "$NET" start messenger 2>&1 {ZV_LOCK}>&-) || rc=$?
[ "$rc" -eq 2 ] && grep -qF "net: UDP port 2425 is in use by another program" <<<"$out" ||
    zv_fail "start beside iptux: $rc $out"
echo "PASS"
