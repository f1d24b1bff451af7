#!/usr/bin/env bash
# `net` against a scripted peer for what iptux does not do: late answers, answers from
# another port, no answers, malformed datagrams.
# Usage: e2e_scripted_peer.sh NET TEST_PEER
source "$(dirname "$0")/netns.sh"
ZV_NET=$1
ZV_TEST_PEER=$2
trap zv_cleanup EXIT
zv_netns_up

# Prints how many lines of the peer's log start with $1.
logged() { grep -c "^$1 " "$ZV_PEER_LOG" || true; }

# Waits until the peer has logged $2 lines starting with $1.
logged_at_least() { [ "$(logged "$1")" -ge "$2" ]; }
wait_logged() {
    zv_within 5 logged_at_least "$1" "$2" ||
        zv_fail "the peer did not get $2 $1: $(cat "$ZV_PEER_LOG")"
}

# The SENDMSG command numbers we expect.
checked=$((0x20 | 0x100 | 0x80000))      # SENDCHECKOPT | NOADDLISTOPT
checked_utf8=$((checked | 0x800000))     # and UTF8OPT, for a peer with CAPUTF8OPT
broadcast=$((0x20 | 0x400 | 0x80000))    # BROADCASTOPT | NOADDLISTOPT

echo "a late answer, malformed datagrams and names that are no host names"
zv_start_peer --host latehost --host "bad host" --host 'x;rm' --host LATEHOST \
    --answer-delay 1000 --garbage --caputf8 --ack-on 3
zv_run view --wait=300
zv_expect 0 "There are no entries in the list."
wait_logged BR_EXIT 1  # the late answer has gone out before the next view
zv_run view
zv_expect 0 "The command completed successfully."
[ "$(grep '^\\\\' <<<"$ZV_OUT")" = '\\latehost             ScriptedNick' ] ||
    zv_fail "listing: $ZV_OUT"
wait_logged BR_EXIT 2

echo "an acknowledgement that comes only for the third copy"
zv_run send latehost $'строка 1\r\nстрока 2'
zv_expect 0 "The message was successfully sent to latehost."
[ "$(logged SENDMSG)" -eq 3 ] || zv_fail "expected 3 copies: $(cat "$ZV_PEER_LOG")"
[ "$(grep '^SENDMSG ' "$ZV_PEER_LOG" | sort -u | wc -l)" -eq 1 ] ||
    zv_fail "the copies differ: $(cat "$ZV_PEER_LOG")"
grep -qE "^SENDMSG 1:[0-9]+:[^:]*:[^:]*:$checked_utf8:строка 1\\\\nстрока 2\\\\0\$" "$ZV_PEER_LOG" ||
    zv_fail "not UTF-8 with LF: $(grep SENDMSG "$ZV_PEER_LOG")"
zv_stop_peer

echo "an acknowledgement from another port, to the source port"
zv_start_peer --ack source
zv_run send "$ZV_PEER_IP" "$(head -c 8000 /dev/zero | tr '\0' x)"
zv_expect 0 "The message was successfully sent to $ZV_PEER_IP."
[ "$(logged SENDMSG)" -eq 1 ] || zv_fail "expected 1 copy: $(cat "$ZV_PEER_LOG")"
grep -qE "^SENDMSG 1:[0-9]+:[^:]*:[^:]*:$checked:x{8000}\\\\0\$" "$ZV_PEER_LOG" ||
    zv_fail "not the plain checked message of 8000 bytes"

echo "everyone"
zv_run send '*' "всем"
zv_expect 0 "The message was sent to all hosts of the local network."
sleep 0.3
grep -qE "^SENDMSG 1:[0-9]+:[^:]*:[^:]*:$broadcast:всем\\\\0\$" "$ZV_PEER_LOG" ||
    zv_fail "no broadcast message: $(cat "$ZV_PEER_LOG")"
zv_stop_peer

echo "a peer that never acknowledges, and two runs at once"
zv_start_peer --ack never
zv_run send "$ZV_PEER_IP" "$(head -c 9000 /dev/zero | tr '\0' x)"
zv_expect 2 "The message is too long"
(zv_run send "$ZV_PEER_IP" "first"; zv_expect 2 "was not confirmed: no answer after 4 sends.") &
first=$!
sleep 0.2
zv_run send "$ZV_PEER_IP" "second"
zv_expect 2 "was not confirmed: no answer after 4 sends."
wait "$first" || zv_fail "the first run"
sends=$(grep '^SENDMSG ' "$ZV_PEER_LOG")
[ "$(wc -l <<<"$sends")" -eq 8 ] || zv_fail "expected 4 copies of each: $sends"
# one run after the other: four identical datagrams, then four of the next packet number
[ "$(head -n4 <<<"$sends" | sort -u | wc -l)" -eq 1 ] &&
    [ "$(tail -n4 <<<"$sends" | sort -u | wc -l)" -eq 1 ] || zv_fail "runs overlapped: $sends"
numbers=$(cut -d: -f2 <<<"$sends" | uniq)
[ "$(wc -l <<<"$numbers")" -eq 2 ] && [ "$(tail -n1 <<<"$numbers")" -gt "$(head -n1 <<<"$numbers")" ] ||
    zv_fail "packet numbers do not rise: $numbers"
echo "PASS"
