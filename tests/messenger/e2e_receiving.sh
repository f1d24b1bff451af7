#!/usr/bin/env bash
# Receiving end to end: our service on "hosta" and "hostb", each under an X server of its
# own, and the scripted peer ("scripted") sending what our `net` never sends. Boxes are
# found by their caption; what they say is checked by the widget tests, what arrived by
# the receiving host's log. Last, the whole chain once: Zavorora on hosta, the box on hostb.
# Usage: e2e_receiving.sh NET TEST_PEER TEST_SENDER ZAVORORA
source "$(dirname "$0")/hosts.sh"
NET=$1
ZV_TEST_PEER=$2
SENDER=$3
ZAVORORA=$4
CAPTION='Служба сообщений'

# Runs the X client $2 with the arguments on the display of host $1.
on_display() {
    local host=$1
    shift
    ip netns exec "zvm_$host" env DISPLAY="${HOST_DISPLAY[$host]}" "$@" {ZV_LOCK}>&-
}
x() {
    local host=$1
    shift
    on_display "$host" xdotool "$@"
}

# The boxes shown on host $1, one window id a line.
boxes() { x "$1" search --onlyvisible --name "^$CAPTION\$" 2>/dev/null || true; }
box_count() { boxes "$1" | grep -c . || true; }

# Waits until host $1 shows $2 boxes.
shows_boxes() { [ "$(box_count "$1")" -eq "$2" ]; }
wait_boxes() {
    zv_within 5 shows_boxes "$1" "$2" || zv_fail "host$1 shows $(box_count "$1") boxes, not $2"
}

# Closes every box on host $1 as a user does, with Enter, and waits until they are gone.
close_boxes() {
    local box
    for box in $(boxes "$1"); do
        x "$1" windowfocus --sync "$box" key Return || zv_fail "cannot close box $box"
    done
    wait_boxes "$1" 0
}

# Sends the datagrams (written with \0 and \xHH escapes) from the scripted peer's host to
# the address $1; the answers reach the peer's log.
peer_sends() { ip netns exec zvm_scripted "$SENDER" "$@" {ZV_LOCK}>&-; }

# How many answers of command $1 (number $2) about the message numbered $3 came from $4.
answers() { grep -c "^$1 1:[0-9]*:root-<[0-9a-f]\{16\}>:host[ab]:$2:$3\\\\0 from $4\$" "$ZV_PEER_LOG" || true; }
acks() { answers RECVMSG 33 "$1" "${2:-$B_IP}"; }

# Waits until the message numbered $1 has been acknowledged $2 times by hostb.
acked_at_least() { [ "$(acks "$1")" -ge "$2" ]; }
wait_acks() {
    zv_within 5 acked_at_least "$1" "$2" ||
        zv_fail "$(acks "$1") acknowledgements of $1, not $2: $(grep -v ENTRY "$ZV_PEER_LOG")"
}

network_up
ZV_PEER_NS=zvm_scripted zv_start_peer --caputf8 --log-sender
for host in a b; do
    zv_start_xvfb "zvm_$host"
    HOST_DISPLAY[$host]=$ZV_DISPLAY
done
# Each Cyrillic letter typed into Zavorora on hosta below gets a key of its own before
# anything starts there: xdotool would otherwise bind a spare key only while it types the
# letter, and a program busy elsewhere may read that key once the binding is gone.
letters=(U041F U0440 U0438 U0432 U0435 U0442 U043C) # П р и в е т м
spare=($(on_display a xmodmap -pke | sed -n 's/^keycode *\([0-9]*\) =$/\1/p'))
[ ${#spare[@]} -ge ${#letters[@]} ] || zv_fail "too few spare keys: ${spare[*]}"
bind=()
for i in "${!letters[@]}"; do bind+=(-e "keycode ${spare[i]} = ${letters[i]} ${letters[i]}"); done
on_display a xmodmap "${bind[@]}"
on a start messenger
expect 0 "The messenger service was started successfully."
on b start messenger
expect 0 "The messenger service was started successfully."
wait_listing a "hostb scripted "

echo "our net sends from hosta to hostb: shown there and in its log"
text=$'Добрый день!\nОтчёт готов,\n\tс отступом и «кавычками».'
on a send hostb "$text"
expect 0 "The message was successfully sent to hostb."
wait_received b "$A_IP" "$text"
wait_boxes b 1
close_boxes b

echo "UTF-8 with UTF8OPT, UTF-8 without it, and code page 1251 without it"
peer_sends "$B_IP" "1:1001:peer:scripted:$((0x800120)):Привет, с меткой ёЁ №1\0" \
    "1:1002:peer:scripted:288:Привет, без метки ёЁ №2\0" \
    '1:1003:peer:scripted:288:\xcf\xf0\xe8\xe2\xe5\xf2, 1251 \xb8\xa8 \xb93\0'
wait_received b "$SCRIPTED_IP" "Привет, с меткой ёЁ №1"
wait_received b "$SCRIPTED_IP" "Привет, без метки ёЁ №2"
wait_received b "$SCRIPTED_IP" "Привет, 1251 ёЁ №3"
for n in 1001 1002 1003; do wait_acks "$n" 1; done
wait_boxes b 3
close_boxes b

echo "a packet sent again: acknowledged twice, logged and shown once"
# From the same port both times, as a sender that resends does.
peer_sends --port 40000 "$B_IP" '1:1004:peer:scripted:288:дважды\0'
wait_acks 1004 1
peer_sends --port 40000 "$B_IP" '1:1004:peer:scripted:288:дважды\0'
wait_acks 1004 2
peer_sends "$B_IP" '1:1005:peer:scripted:288:после повтора\0'
wait_acks 1005 1
wait_boxes b 2
[ "$(received_count "$(received_log b)" "$SCRIPTED_IP" "дважды")" -eq 1 ] ||
    zv_fail "the repeat was logged again: $(cat "$(received_log b)")"
close_boxes b

echo "a broadcast is shown everywhere and acknowledged nowhere, though it asks"
peer_sends 10.232.0.255 "1:1006:peer:scripted:$((0x20 | 0x100 | 0x400)):всем\0"
wait_received b "$SCRIPTED_IP" "всем"
wait_received a "$SCRIPTED_IP" "всем"
wait_boxes a 1
wait_boxes b 1
# Answers leave in order: once the next message's has come, the broadcast's would have.
peer_sends "$B_IP" '1:1007:peer:scripted:288:после всех\0'
wait_acks 1007 1
[ "$(acks 1006 "$B_IP")" -eq 0 ] && [ "$(acks 1006 "$A_IP")" -eq 0 ] ||
    zv_fail "the broadcast was acknowledged: $(grep RECVMSG "$ZV_PEER_LOG")"
close_boxes a
close_boxes b

echo "a sealed message is reported read when its box is closed"
peer_sends "$B_IP" "1:1008:peer:scripted:$((0x20 | 0x100 | 0x200)):запечатано\0"
wait_acks 1008 1
wait_boxes b 1
[ "$(answers READMSG 48 1008 "$B_IP")" -eq 0 ] || zv_fail "reported read before it was"
close_boxes b
readmsg_once() { [ "$(answers READMSG 48 1008 "$B_IP")" -eq 1 ]; }
zv_within 5 readmsg_once ||
    zv_fail "no READMSG after the box closed: $(grep -v ENTRY "$ZV_PEER_LOG")"

echo "markup is text like any other"
markup='<b>жирный</b> <a href="http://example.org/">ссылка</a> <img src="/usr/share/pixmaps/x.png">'
peer_sends "$B_IP" "1:1009:peer:scripted:288:$markup\0"
wait_received b "$SCRIPTED_IP" "$markup"
wait_boxes b 1
close_boxes b

echo "a failed send from a net without a terminal shows a box; a confirmed one does not"
[ "$(box_count a)" -eq 0 ] || zv_fail "hosta shows boxes before"
on a send hostb "подтверждено"
expect 0 "The message was successfully sent to hostb."
on a send nobody-here "x"
expect 2 "The name nobody-here could not be found"
wait_boxes a 1
# Nothing listens on peerhost's address here.
on a send 10.232.0.1 "никто не ответит"
expect 2 "The message to 10.232.0.1 (10.232.0.1) was not confirmed: no answer after 4 sends."
wait_boxes a 2

echo "a net on a terminal reports the failure itself"
rc=0
out=$(as_host a script -qec "$NET send nobody-here x" /dev/null) || rc=$?
[ "$rc" -eq 2 ] && grep -qF "could not be found" <<<"$out" || zv_fail "on a terminal: $rc $out"
# Boxes open in order: once the next failure's box shows, the terminal's would have.
on a send nobody-else "x"
expect 2 "The name nobody-else could not be found"
wait_boxes a 3
close_boxes a
close_boxes b

echo "the whole chain: Zavorora's Send button on hosta, the box on hostb"
app=$ZV_WORK/app
mkdir "$app" "$ZV_WORK/home"
cp "$ZAVORORA" "$app/zavorora"
cp "$NET" "$app/net"
printf '[Option]\r\nToAll=0\r\nSaveHistory=0\r\n' >"$app/Zavorora.ini"
# Ended with the services, in hosta's namespace.
as_host a env HOME="$ZV_WORK/home" LANG=C.UTF-8 "$app/zavorora" >"$ZV_WORK/zavorora.log" 2>&1 &
window=$(x a search --sync --onlyvisible --name '^Zavorora' | head -n1)
[ -n "$window" ] || zv_fail "no Zavorora window: $(cat "$ZV_WORK/zavorora.log")"
# Into the message area, back to the recipient list, where typing picks a listed host.
x a mousemove --window "$window" 200 150 click 1
x a key --delay 100 shift+Tab
x a type --delay 60 hostb
x a key --delay 100 Tab
x a type --delay 60 'Привет'
x a key --delay 100 Return
x a type --delay 60 'мир'
x a mousemove --window "$window" 52 230 click 1
wait_received b "$A_IP" $'Привет\nмир'
wait_boxes b 1
[ "$(box_count a)" -eq 0 ] || zv_fail "a box on hosta after a confirmed send"
echo "PASS"
