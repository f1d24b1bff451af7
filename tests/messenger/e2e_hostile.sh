#!/usr/bin/env bash
# The messenger service under attack and under load, as a host of the network and a local
# user could try it: our service on "hosta" (no display) and "hostb" (an X server of its
# own), the scripted peer on "scripted", which also sends from more addresses of its host,
# or claims any address at all. Pictures go to OUTPUT.
# Usage: e2e_hostile.sh NET TEST_PEER TEST_SENDER TEST_CLIENT OUTPUT
source "$(dirname "$0")/hosts.sh"
NET=$1
ZV_TEST_PEER=$2
SENDER=$3
TEST_CLIENT=$4
OUTPUT=$5
CAPTION='Служба сообщений'
mkdir -p "$OUTPUT"

# Sends from the scripted peer's host; the answers reach the peer's log.
peer_sends() { ip netns exec zvm_scripted "$SENDER" "$@" {ZV_LOCK}>&-; }
# The boxes shown on hostb, one window id a line.
boxes() {
    ip netns exec zvm_b env DISPLAY="${HOST_DISPLAY[b]}" xdotool search --onlyvisible \
        --name "^$CAPTION\$" 2>/dev/null {ZV_LOCK}>&- | sort || true
}
box_count() { boxes | grep -c . || true; }
shows_boxes() { [ "$(box_count)" -eq "$1" ]; }
# Closes every box on hostb as a user does, with Enter.
close_boxes() {
    local box
    for box in $(boxes); do
        ip netns exec zvm_b env DISPLAY="${HOST_DISPLAY[b]}" xdotool windowfocus --sync "$box" \
            key Return {ZV_LOCK}>&- || zv_fail "cannot close box $box"
    done
    zv_within 5 shows_boxes 0 || zv_fail "boxes left open: $(box_count)"
}
screenshot() {
    ip netns exec zvm_b env DISPLAY="${HOST_DISPLAY[b]}" import -window root "$OUTPUT/$1" {ZV_LOCK}>&-
}
# Acknowledgements hostb sent for messages numbered from $1 on.
acks_from_b() { grep -c "^RECVMSG 1:[0-9]*:root-<[0-9a-f]\{16\}>:hostb:33:[0-9]*\\\\0 from $B_IP\$" "$ZV_PEER_LOG" || true; }
# A copy of `net` that any user may run.
shared=$(mktemp -d /tmp/zvm-shared.XXXXXX)
chmod 755 "$shared"
cp "$NET" "$(dirname "$NET")/messenger" "$shared/"
trap 'stop_services; zv_cleanup; rm -rf "$shared"' EXIT

network_up
# More addresses of the scripted host, to flood from.
flooders=()
for n in $(seq 10 17); do
    ip -n zvm_scripted addr add "10.232.0.$n/24" dev eth0
    flooders+=("10.232.0.$n")
done
flooding=$(IFS=,; echo "${flooders[*]}")
# Hosts of its own at more addresses of the scripted host: one that squats a name, one that
# announces thousands, a newcomer; and a network behind it that hosta reaches through it.
SQUAT_IP=10.232.0.20
FILL_IP=10.232.0.21
NEW_IP=10.232.0.22
for address in "$SQUAT_IP" "$FILL_IP" "$NEW_IP"; do ip -n zvm_scripted addr add "$address/24" dev eth0; done
ip -n zvm_scripted addr add 10.88.0.1/24 brd + dev eth0
ip -n zvm_a route add 10.88.0.0/24 via "$SCRIPTED_IP"
ZV_PEER_NS=zvm_scripted zv_start_peer --caputf8 --log-sender
zv_start_xvfb zvm_b
HOST_DISPLAY[b]=$ZV_DISPLAY
on b start messenger
expect 0 "The messenger service was started successfully."

echo "two users of one computer send in the same second, their counters at the same number"
# Each user's counter goes on from it by a random step of its own.
nobody_run=$shared/run-nobody
nobody_data=$shared/data-nobody
mkdir -p -m 700 "$nobody_run/zavorora-net" "$nobody_data" "$ZV_WORK/run-a/zavorora-net"
chmod 700 "$ZV_WORK/run-a/zavorora-net"
echo 2000000000 >"$nobody_run/zavorora-net/net.packet"
echo 2000000000 >"$ZV_WORK/run-a/zavorora-net/net.packet"
chown -R nobody "$nobody_run" "$nobody_data"
on a send hostb "от root"
expect 0 "The message was successfully sent to hostb."
ZV_RC=0
ZV_OUT=$(as_host a runuser -u nobody -- env XDG_RUNTIME_DIR="$nobody_run" \
    XDG_DATA_HOME="$nobody_data" "$shared/net" send hostb "от nobody" 2>&1) || ZV_RC=$?
expect 0 "The message was successfully sent to hostb."
wait_received b "$A_IP" "от root"
wait_received b "$A_IP" "от nobody"
[ "$(grep -c $'\t'"$A_IP"$'\t[a-z-]*$' "$(received_log b)")" -eq 2 ] ||
    zv_fail "not two entries from hosta: $(cat "$(received_log b)")"
zv_within 5 shows_boxes 2 || zv_fail "hostb shows $(box_count) boxes, not 2"

echo "a message to this computer by any of its addresses, to everyone, and to no host"
on a start messenger
expect 0 "The messenger service was started successfully."
wait_listing a "hostb scripted "
# The system sends a message to 127.0.0.2, and its acknowledgement, from 127.0.0.1.
for to in "$A_IP:$A_IP" 127.0.0.1:127.0.0.1 127.0.0.2:127.0.0.1; do
    name=${to%:*}
    on a send "$name" "себе через $name"
    expect 0 "The message was successfully sent to $name."
    wait_received a "${to#*:}" "себе через $name"
done
# Without a default route the system refuses 255.255.255.255 itself.
for name in 10.232.0.255 255.255.255.255; do
    on a send "$name" "всем через $name"
    expect 0 "The message was sent to all hosts reached by $name."
    wait_received b "$A_IP" "всем через $name"
    grep -qE "^SENDMSG 1:[0-9]+:root-<[0-9a-f]{16}>:hosta:$((0x20 | 0x400)):всем через $name\\\\0 from $A_IP\$" "$ZV_PEER_LOG" ||
        zv_fail "the broadcast did not reach the scripted peer: $(grep SENDMSG "$ZV_PEER_LOG")"
    # As with `net send *`: a message to everyone is not one to ourselves.
    [ "$(received_count "$(received_log a)" "$A_IP" "всем через $name")" -eq 0 ] ||
        zv_fail "hosta took its own message to everyone: $(cat "$(received_log a)")"
done
close_boxes
on a send 0.0.0.0 "никому"
expect 2 "The message to 0.0.0.0 (0.0.0.0) was not sent: no one host has that address."

echo "a datagram that claims a broadcast address as its source is neither listed nor answered"
answers_before=$(logged ANSENTRY "$A_IP")
peer_sends --spoof 10.232.0.255 "$A_IP" '1:77:evil:spoofhost:1:Spoof\0\0'
peer_sends --spoof 10.232.0.0 "$A_IP" '1:78:evil:spoofnet:1:Spoof\0\0'
# Datagrams arrive in order: once this one is listed, those would have been.
peer_sends --from 10.232.0.10 "$A_IP" '1:79:peer:marker:3:Marker\0\0'
wait_listing a "hostb marker scripted "
[ "$(logged ANSENTRY "$A_IP")" -eq "$answers_before" ] ||
    zv_fail "a spoofed source was answered: $(grep ANSENTRY "$ZV_PEER_LOG")"
peer_sends --from 10.232.0.10 "$A_IP" '1:80:peer:marker:2:Marker\0\0'
wait_listing a "hostb scripted "

echo "another address claiming hostb's name takes nothing over while hostb answers"
peer_sends --from 10.232.0.11 "$A_IP" '1:81:root:hostb:1:Attacker\0\0'
sleep 5  # past the time hostb had to answer
on a send hostb "кому следует"
expect 0 "The message was successfully sent to hostb."
wait_received b "$A_IP" "кому следует"
[ "$(grep -c "^SENDMSG .*кому следует" "$ZV_PEER_LOG")" -eq 0 ] ||
    zv_fail "the message went to the claimer: $(grep SENDMSG "$ZV_PEER_LOG")"
wait_listing a "hostb scripted "

echo "one address announcing 5,000 names keeps one listed; a newcomer is listed and reached"
fill=()
for i in $(seq 5000); do fill+=("1:$((10000 + i)):peer:fill$i:3:Fill\\0\\0"); done
peer_sends --from "$FILL_IP" --gap 100 "$A_IP" "${fill[@]}"
zv_stop_peer
ZV_PEER_NS=zvm_scripted zv_start_peer --caputf8 --log-sender --answer-as "newhost@$NEW_IP"
peer_sends --from "$NEW_IP" "$A_IP" '1:84:peer:newhost:1:New\0\0'
one_fill_and() { on a view; [[ "$(listed)" =~ ^fill[0-9]+\ $1$ ]]; }
zv_within 5 one_fill_and "hostb newhost scripted " ||
    zv_fail "hosta lists $(listed | wc -w) hosts: $(listed | head -c 200)"
on a send newhost "новичку"
expect 0 "The message was successfully sent to newhost."
grep -q "^SENDMSG .*:новичку\\\\0 from $A_IP\$" "$ZV_PEER_LOG" || zv_fail "newhost got nothing"
on a stop messenger
expect 0 "The messenger service was stopped successfully."
zv_stop_peer
names=()
for i in $(seq 5000); do names+=(--host "fill$i"); done
ZV_PEER_NS=zvm_scripted zv_start_peer --caputf8 --log-sender --answer-gap 50 "${names[@]}" \
    --answer-as "newhost@$NEW_IP"
on a view --wait=3000
one_fill_and "hostb newhost " || zv_fail "net alone lists $(listed | wc -w) hosts: $(listed | head -c 200)"
on a send newhost "новичку без службы"
expect 0 "The message was successfully sent to newhost."
zv_stop_peer
ZV_PEER_NS=zvm_scripted zv_start_peer --caputf8 --log-sender
on a start messenger
expect 0 "The messenger service was started successfully."
wait_listing a "hostb scripted "

echo "an extra destination's broadcast and network addresses are no host's; a message to the broadcast reaches all there"
on a config messenger --add 10.88.0.255
expect 0 "  10.88.0.255"
answers_before=$(logged ANSENTRY "$A_IP")
peer_sends --spoof 10.88.0.255 "$A_IP" '1:85:evil:farcast:1:Far\0\0'
peer_sends --spoof 10.88.0.0 "$A_IP" '1:86:evil:farnet:1:Far\0\0'
peer_sends --from "$FILL_IP" "$A_IP" '1:87:peer:marker:3:Marker\0\0'
wait_listing a "hostb marker scripted "
[ "$(logged ANSENTRY "$A_IP")" -eq "$answers_before" ] ||
    zv_fail "a spoofed source was answered: $(grep ANSENTRY "$ZV_PEER_LOG")"
peer_sends --from "$FILL_IP" "$A_IP" '1:88:peer:marker:2:Marker\0\0'
# Once, as a broadcast; alone with NOADDLISTOPT.
reached_once() {
    [ "$(grep -cE "^SENDMSG 1:[0-9]+:root(-<[0-9a-f]{16}>)?:hosta:$1:$2\\\\0 from $A_IP\$" "$ZV_PEER_LOG")" -eq 1 ]
}
on a send 10.88.0.255 "всей дальней сети"
expect 0 "The message was sent to all hosts reached by 10.88.0.255."
zv_within 2 reached_once $((0x20 | 0x400)) "всей дальней сети" ||
    zv_fail "not one broadcast: $(grep SENDMSG "$ZV_PEER_LOG")"
on a stop messenger
expect 0 "The messenger service was stopped successfully."
on a send 10.88.0.255 "всей дальней сети без службы"
expect 0 "The message was sent to all hosts reached by 10.88.0.255."
zv_within 2 reached_once $((0x20 | 0x400 | 0x80000)) "всей дальней сети без службы" ||
    zv_fail "not one broadcast: $(grep SENDMSG "$ZV_PEER_LOG")"
for _ in $(seq 40); do peer_sends --spoof 10.88.0.255 "$A_IP" '1:89:evil:farcast:3:Far\0\0'; sleep 0.05; done &
forger=$!
on a view
wait "$forger"
[ "$(listed)" = "hostb scripted " ] || zv_fail "net alone lists: $ZV_OUT"
on a config messenger --remove 10.88.0.255
expect 0 "Only the local networks are asked"
on a start messenger
expect 0 "The messenger service was started successfully."
wait_listing a "hostb scripted "

echo "hostb restarts while the scripted host squats its name: hostb has it back at once, disputed while both answer"
on b stop messenger
expect 0 "The messenger service was stopped successfully."
wait_listing a "scripted "
zv_stop_peer
ZV_PEER_NS=zvm_scripted zv_start_peer --caputf8 --log-sender --answer-as "hostb@$SQUAT_IP"
peer_sends --from "$SQUAT_IP" "$A_IP" '1:90:peer:hostb:1:Squatter\0\0'
wait_listing a "hostb scripted "
asked=$(logged BR_ENTRY "$A_IP")
on b start messenger
expect 0 "The messenger service was started successfully."
# hosta asks the squatter about the name once hostb claimed it.
asked_again() { [ "$(logged BR_ENTRY "$A_IP")" -gt "$asked" ]; }
zv_within 2 asked_again || zv_fail "hosta asked no one about hostb's name"
on a send hostb "сразу по возвращении"
expect 0 "The message was successfully sent to hostb."
wait_received b "$A_IP" "сразу по возвращении"
# hostb holds the name, the squatter disputes it; after a restart, either may hold it.
disputed() { on a view; grep -qE "^Two computers answer to the name hostb, $1:" <<<"$ZV_OUT"; }
zv_within 7 disputed "$B_IP and $SQUAT_IP" || zv_fail "no dispute: $ZV_OUT"
[ "$(listed)" = "hostb scripted " ] || zv_fail "listed: $ZV_OUT"
on a send hostb "кому из двух?"
expect 2 "The message to hostb was not sent: two computers answer to that name, $B_IP and $SQUAT_IP."
on a send "$B_IP" "по адресу"
expect 0 "The message was successfully sent to $B_IP."
wait_received b "$A_IP" "по адресу"
on a stop messenger
expect 0 "The messenger service was stopped successfully."
on a view
expect 0 "Two computers answer to the name hostb, "
[ "$(listed)" = "hostb scripted " ] || zv_fail "net alone lists: $ZV_OUT"
on a send hostb "кому из двух без службы?"
expect 2 "two computers answer to that name"
grep -q "кому из двух" "$ZV_PEER_LOG" && zv_fail "the squatter got: $(grep SENDMSG "$ZV_PEER_LOG")"
has_received b "$A_IP" "кому из двух?" && zv_fail "hostb got a message sent to no one"
on a start messenger
expect 0 "The messenger service was started successfully."
zv_within 7 disputed "($B_IP and $SQUAT_IP|$SQUAT_IP and $B_IP)" ||
    zv_fail "no dispute after a restart: $ZV_OUT"
# The squatter says goodbye: the name is hostb's alone.
peer_sends --from "$SQUAT_IP" "$A_IP" '1:91:peer:hostb:2:Squatter\0\0'
zv_stop_peer
ZV_PEER_NS=zvm_scripted zv_start_peer --caputf8 --log-sender
on a send hostb "снова по имени"
expect 0 "The message was successfully sent to hostb."
wait_received b "$A_IP" "снова по имени"
wait_listing a "hostb scripted "

echo "names that would drive the terminal, through the service and alone"
evil='Nick\x1b]0;pwned\x07\xc2\x9b2J\x9b31m\xe2\x80\xaeevil\xc3\x28'
peer_sends --from 10.232.0.12 "$A_IP" "1:82:peer:evilnick:3:$evil\\0\\0"
wait_listing a "evilnick hostb scripted "
# Nothing of C0 but LF, no DEL, no C1 in UTF-8, no bidirectional controls, all UTF-8.
clean_for_a_terminal() {
    ! LC_ALL=C grep -qaP '[\x00-\x09\x0b-\x1f\x7f]|\xc2[\x80-\x9f]|\xe2\x80[\xaa-\xae]|\xe2\x81[\xa6-\xa9]' <<<"$1" &&
        iconv -f UTF-8 -t UTF-8 <<<"$1" >/dev/null
}
on a view
clean_for_a_terminal "$ZV_OUT" || zv_fail "net view through the service: $(od -c <<<"$ZV_OUT" | head -20)"
grep -qF '\\evilnick ' <<<"$ZV_OUT" || zv_fail "evilnick not listed: $ZV_OUT"
on a stop messenger
expect 0 "The messenger service was stopped successfully."
zv_stop_peer
ZV_PEER_NS=zvm_scripted zv_start_peer --caputf8 --log-sender --nickname "$evil"
on a view
expect 0 "The command completed successfully."
clean_for_a_terminal "$ZV_OUT" || zv_fail "net view alone: $(od -c <<<"$ZV_OUT" | head -20)"
grep -qF '\\scripted ' <<<"$ZV_OUT" || zv_fail "scripted not listed: $ZV_OUT"
for name in "$A_IP" 127.0.0.2; do
    on a send "$name" "себе без службы"
    expect 2 "it is this computer, which shows messages only while its messenger service runs"
done
on a send 0.0.0.0 "никому без службы"
expect 2 "The message to 0.0.0.0 (0.0.0.0) was not sent: no one host has that address."
on a send 255.255.255.255 "всем без службы"
expect 0 "The message was sent to all hosts reached by 255.255.255.255."
wait_received b "$A_IP" "всем без службы"

echo "a forged header"
close_boxes
forged='hosta\xe2\x80\xa9Сообщение от hostb для root от 13.12.2026 09.00.00\xe2\x80\xa9\xe2\x80\xaeabc'
peer_sends "$B_IP" "1:83:peer:$forged:$((0x800120)):не то, чем кажется\\0"
wait_received b "$SCRIPTED_IP" "не то, чем кажется"
zv_within 5 shows_boxes 1 || zv_fail "no box for the forged header"
screenshot forged-header-on-hostb.png
close_boxes

echo "a flood from eight addresses, and a host that is not flooding in the middle of it"
on a start messenger
expect 0 "The messenger service was started successfully."
on a send hostb "до потока"
expect 0 "The message was successfully sent to hostb."
acked_before=$(acks_from_b)
peer_sends --from "$flooding" "$B_IP" --numbered 20000 1 0 "поток" &
flood=$!
zv_within 5 shows_boxes 10 || zv_fail "the flood opened $(box_count) boxes, not 10"
on a send hostb "посреди потока"
expect 0 "The message was successfully sent to hostb."
wait "$flood"
wait_received b "$A_IP" "посреди потока"
# Each flooding address stored its share, a minute's worth and what refilled meanwhile.
flood_acked=$(($(acks_from_b) - acked_before))
[ "$flood_acked" -ge 400 ] && [ "$flood_acked" -le 600 ] ||
    zv_fail "$flood_acked of the flood acknowledged, not about 8 x 60"
has_received b "$A_IP" "до потока" || zv_fail "the flood pushed out an earlier message"
# The flood holds every box; another host's message takes the place of one of its boxes.
zv_within 5 shows_boxes 10 || zv_fail "hostb shows $(box_count) boxes, not 10"
before=$(boxes)
peer_sends "$B_IP" '1:9001:peer:scripted:288:не поток\0'
wait_received b "$SCRIPTED_IP" "не поток"
replaced() { [ "$(box_count)" -eq 10 ] && [ "$(comm -13 <(echo "$before") <(boxes) | grep -c .)" -eq 1 ]; }
zv_within 5 replaced || zv_fail "no box for the other host: before $before, now $(boxes)"
screenshot flood-on-hostb.png

echo "control characters from many spoofed addresses: the log keeps what came before"
# A service afresh, whose budgets are full and which has refused nothing yet.
on b stop messenger
expect 0 "The messenger service was stopped successfully."
on b start messenger
expect 0 "The messenger service was started successfully."
on a send "$B_IP" "до потока со многих адресов"
expect 0 "The message was successfully sent to $B_IP."
# Each within its own share; every control character takes three bytes in the log.
spoofed=$(for n in $(seq 126); do echo "10.232.1.$n"; done | paste -sd,)
peer_sends --spoof "$spoofed" "$B_IP" --numbered 20000 1 100 "$(printf '\\x01%.0s' $(seq 1400))"
kept_anywhere() {
    local file
    for file in "$(received_log b)"*; do
        [ "$(received_count "$file" "$A_IP" "$1")" -ge 1 ] && return 0
    done
    return 1
}
kept_anywhere "до потока со многих адресов" || zv_fail "the flood pushed out an earlier message"
# What all senders together may store in a minute, a quarter of it kept for known hosts.
flood_stored=$(awk -F'\t' '$5 ~ /^10\.232\.1\./' "$(received_log b)"* | wc -l)
[ "$flood_stored" -ge 30 ] && [ "$flood_stored" -le 60 ] ||
    zv_fail "$flood_stored messages of the flood stored, not about 192 KiB of them"
refused_noted() {
    awk -F'\t' '!/^\t/ { note = $5 == "" } note && /слишком часто: [0-9]+ \(с / { found = 1 }
        END { exit !found }' "$(received_log b)"
}
zv_within 5 refused_noted || zv_fail "the log does not say what was refused: $(tail -n 4 "$(received_log b)")"
# The flood is over: the others are stored again at once.
on a send hostb "после потока"
expect 0 "The message was successfully sent to hostb."

echo "a box bomb: 1,200 spoofed senders leave a few boxes and one list to close"
on b stop messenger
expect 0 "The messenger service was stopped successfully."
on b start messenger
expect 0 "The messenger service was started successfully."
zv_within 5 shows_boxes 0 || zv_fail "boxes left from before: $(box_count)"
# A message each from 10.240.0.1 on, asking for no acknowledgement.
peer_sends --spoof 10.240.0.1+1199 --unchecked "$B_IP" --numbered 1200 1 500 "бомба"
bombs() { grep -c $'\t10\\.240\\.[0-9.]*\t[a-z-]*$' "$(received_log b)" || true; }
# All senders together may store so many a minute: the rest is refused, and not shown.
settled() { local n; n=$(bombs) && sleep 1 && [ "$(bombs)" -eq "$n" ] && [ "$n" -ge 21 ]; }
zv_within 10 settled || zv_fail "$(bombs) of 1,200 stored"
zv_within 5 shows_boxes 10 || zv_fail "the bomb opened $(box_count) boxes, not 10"
lists() {
    ip netns exec zvm_b env DISPLAY="${HOST_DISPLAY[b]}" xdotool search --onlyvisible \
        --name "^$CAPTION — непрочитанные сообщения\$" 2>/dev/null {ZV_LOCK}>&- || true
}
[ "$(lists | grep -c .)" -eq 1 ] || zv_fail "not one list: $(lists)"
screenshot box-bomb-on-hostb.png
# The second row, chosen with the keyboard, opens in a box of its own.
ip netns exec zvm_b env DISPLAY="${HOST_DISPLAY[b]}" xdotool windowfocus --sync "$(lists)" \
    key Down Return {ZV_LOCK}>&-
zv_within 5 shows_boxes 11 || zv_fail "no box opened from the list: $(box_count)"
# Every box closed as a user does, those that wait opening meanwhile, then the list.
closed=0
none_for_a_second() { shows_boxes 0 && sleep 1 && shows_boxes 0; }
until none_for_a_second; do
    for box in $(boxes); do
        ip netns exec zvm_b env DISPLAY="${HOST_DISPLAY[b]}" xdotool windowfocus --sync "$box" \
            key Return {ZV_LOCK}>&- || zv_fail "cannot close box $box"
        closed=$((closed + 1))
    done
done
[ "$closed" -eq 21 ] || zv_fail "$closed boxes to close, not 10 open, 10 waiting and the one opened"
ip netns exec zvm_b env DISPLAY="${HOST_DISPLAY[b]}" xdotool windowfocus --sync "$(lists)" \
    key Escape {ZV_LOCK}>&-
gone() { [ -z "$(lists)" ] && shows_boxes 0; }
zv_within 5 gone || zv_fail "left open: $(box_count) boxes, list $(lists)"

echo "a service at its open-file limit, with more idle connections than it keeps"
on a stop messenger
expect 0 "The messenger service was stopped successfully."
as_host a prlimit --nofile=64 "$NET" start messenger >"$ZV_WORK/start-a.log" 2>&1 ||
    zv_fail "start with 64 files: $(cat "$ZV_WORK/start-a.log")"
socket=$ZV_WORK/run-a/zavorora-net/messenger.socket
exec {idle}> >(ip netns exec zvm_a "$TEST_CLIENT" "$socket" --idle 100 >"$ZV_WORK/idle.log" 2>&1 {ZV_LOCK}>&-)
zv_within 10 grep -q held "$ZV_WORK/idle.log" || zv_fail "idle connections: $(cat "$ZV_WORK/idle.log")"
on a view
expect 0 "The command completed successfully."
on a send hostb "при лимите файлов"
expect 0 "The message was successfully sent to hostb."
exec {idle}>&-
on a stop messenger
expect 0 "The messenger service was stopped successfully."
on a start messenger
expect 0 "The messenger service was started successfully."

echo "a service whose socket is gone is ours, not another program, and still stops"
rm "$socket"
on a view
expect 2 "The messenger service runs but does not answer on $socket"
on a stop messenger
expect 0 "The messenger service was stopped successfully."
[ -z "$(ip netns pids zvm_a)" ] || zv_fail "the service on hosta still runs after the stop"
on a start messenger
expect 0 "The messenger service was started successfully."

echo "another user's service on the same computer"
ZV_RC=0
ZV_OUT=$(as_host b runuser -u nobody -- env -u DISPLAY XDG_RUNTIME_DIR="$nobody_run" \
    XDG_DATA_HOME="$nobody_run" "$shared/net" start messenger 2>&1) || ZV_RC=$?
expect 2 "held by the messenger service of the user root"

echo "a hostile settings file: a short report that cannot drive the terminal, and answers"
# hosta alone on the network, so that a view says what it tried.
on b stop messenger
expect 0 "The messenger service was stopped successfully."
on a stop messenger
expect 0 "The messenger service was stopped successfully."
zv_stop_peer
config=$ZV_WORK/config-a
mkdir -p "$config/zavorora"
# Escapes that would retitle and clear the terminal, then bad lines by the thousand.
settings() {
    printf '[Destinations]\nDestination=10.232.9.255\nDestination=\033]0;pwned\007\033[2J\342\200\256x\n'
    seq "$1" | sed 's/.*/Destination=bad &\x1b[31m/'
}
with_settings() {
    ZV_RC=0
    ZV_OUT=$(as_host a env XDG_CONFIG_HOME="$config" "$NET" "$@" 2>&1) || ZV_RC=$?
}
# Fails unless the last run exited with status $1 and printed $2, in at most 15 lines
# that cannot drive a terminal.
reports() {
    expect "$1" "$2"
    clean_for_a_terminal "$ZV_OUT" || zv_fail "not clean: $(od -c <<<"$ZV_OUT" | head -20)"
    [ "$(wc -l <<<"$ZV_OUT")" -le 15 ] || zv_fail "$(wc -l <<<"$ZV_OUT") lines: $(head -c 2000 <<<"$ZV_OUT")"
}
settings 30000 >"$config/zavorora/messenger.ini"
skipped="net: in the settings, 29996 more lines are skipped as well"
with_settings config messenger
reports 0 "$skipped"
grep -qxF "  10.232.9.255" <<<"$ZV_OUT" || zv_fail "the good line is lost: $ZV_OUT"
with_settings view
reports 0 "- In the settings, 29996 more lines are skipped as well"
with_settings start messenger
reports 0 "$skipped"
with_settings view
reports 0 "- In the settings, line 3: not an address, a network or a host name: "
with_settings stop messenger
expect 0 "The messenger service was stopped successfully."
settings 300000 >"$config/zavorora/messenger.ini"
larger="/zavorora/messenger.ini is larger than 1 MiB, the most a settings file may be: it is not read."
with_settings config messenger
reports 2 "$larger"
with_settings start messenger
reports 0 "$larger"
with_settings view
reports 0 "$larger"
with_settings stop messenger
expect 0 "The messenger service was stopped successfully."
echo "PASS"
