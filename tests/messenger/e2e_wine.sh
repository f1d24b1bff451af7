#!/usr/bin/env bash
# The messenger service for Windows end to end: messenger.exe under Wine on "hostb", beside
# our Linux service on "hosta", iptux on "peerhost" and the scripted peer on "scripted". The
# Wine prefix, its wineserver and an X server are made inside hostb's namespace, where
# Wine's sockets then live. What a box says is read from the box itself by a Windows program
# of the same prefix.
# Usage: e2e_wine.sh WINDOWS_BIN PROBE_EXE NET TEST_PEER TEST_SENDER
source "$(dirname "$0")/hosts.sh"
WINDOWS_BIN=$1
PROBE=$2
NET=$3
ZV_TEST_PEER=$4
SENDER=$5
for f in net.exe messenger.exe; do
    [ -f "$WINDOWS_BIN/$f" ] || zv_fail "no $WINDOWS_BIN/$f: build the Windows tree first"
done

PREFIX=$ZV_WORK/wine
WINE=(env WINEPREFIX="$PREFIX" WINEDEBUG=-all
    WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d")
WINE64=$(dirname "$0")/../../cmake/wine64
stop_wine() { "${WINE[@]}" /usr/lib/wine/wineserver64 -k 2>/dev/null || true; }
trap 'stop_wine; stop_services; zv_cleanup' EXIT
# Where Wine keeps the user's local application data.
LOG=$PREFIX/drive_c/users/$(id -un)/AppData/Local/Zavorora/received.log
CAPTION='Служба сообщений'

# Runs the Windows program $1 with the arguments on hostb, on its display.
windows() { as_host b "${WINE[@]}" DISPLAY="$WINDOWS_DISPLAY" "$WINE64" "$@"; }
# Runs net.exe with the arguments; sets ZV_RC and ZV_OUT (UTF-8, as neither is a console).
# Its standard error goes to a file: Wine gives a program that net.exe starts, such as the
# service, the Unix standard error of net.exe, which would keep a pipe open.
on_windows() {
    ZV_RC=0
    ZV_OUT=$(windows "$WINDOWS_BIN/net.exe" "$@" 2>"$ZV_WORK/net.err") || ZV_RC=$?
    ZV_OUT+=$(cat "$ZV_WORK/net.err")
}
probe() { windows "$PROBE" "$@"; }
x() { ip netns exec zvm_b env DISPLAY="$WINDOWS_DISPLAY" xdotool "$@" {ZV_LOCK}>&-; }

# Whether net.exe view on hostb lists exactly the hosts $1.
windows_lists() {
    on_windows view
    [ "$ZV_RC" -eq 0 ] && [ "$(listed)" = "$1" ]
}
wait_windows_listing() {
    zv_within 2 windows_lists "$1" || zv_fail "hostb lists '$(listed)', not '$1': $ZV_OUT"
}
has_received_here() { [ "$(received_count "$LOG" "$1" "$2")" -ge 1 ]; }
wait_received_here() {
    zv_within 5 has_received_here "$1" "$2" ||
        zv_fail "hostb did not log from $1: $2; log: $(cat "$LOG" 2>/dev/null)"
}

# The boxes as the probe reads them: "box X Y ICON", then each line of the text after a tab.
box_count() { probe boxes | grep -c '^box ' || true; }
shows_boxes() { [ "$(box_count)" -eq "$1" ]; }
wait_boxes() { zv_within 5 shows_boxes "$1" || zv_fail "hostb shows $(box_count) boxes, not $1"; }
# The texts of the boxes, each ended by NUL.
box_texts() {
    probe boxes | awk '/^box / { if (n++) printf "%c", 0; next } { print substr($0, 2) }
        END { if (n) printf "%c", 0 }'
}
FSI=$'\xe2\x81\xa8'
PDI=$'\xe2\x81\xa9'
NBSP=$'\xc2\xa0'
# Whether a box shows the message $2 (which may span lines) from the host $1, under the
# header with its name and ours, each field isolated (U+2068 ... U+2069, as UTF-8) and
# apart from the words around it by no-break spaces, and the lines on the trust in it.
shows_message() {
    local box
    local head="Сообщение от$NBSP$FSI$1$PDI${NBSP}для$NBSP$FSI$(id -un)$PDI${NBSP}от$NBSP$FSI"
    while IFS= read -r -d '' box; do
        [[ "$box" == "$head"*"$PDI"$'\n'*$'\n\n'"$2"$'\n' ]] && return 0
    done < <(box_texts)
    return 1
}
wait_message() {
    zv_within 5 shows_message "$1" "$2" || zv_fail "no box with '$2' from $1: $(probe boxes)"
}
# As wait_message, for 5 s by the clock rather than for a number of tries, which a service
# that takes seconds over a box would pass too.
wait_message_promptly() {
    local deadline=$((${EPOCHREALTIME/./} + 5000000))
    until shows_message "$1" "$2"; do
        [ "${EPOCHREALTIME/./}" -lt "$deadline" ] || zv_fail "no box from $1 within 5 s: $(probe boxes | cut -c1-200)"
        sleep 0.1
    done
}
# The front box's header as its text area draws it: the characters it draws without width
# (where it draws the next one) are left out. Left-to-right text reads right this way.
drawn_header() {
    probe header | awk -F'\t' '{ x[NR] = $1; c[NR] = $2 }
        END { for (i = 1; i < NR; i++) if (x[i] != x[i + 1]) printf "%s", c[i]; print "" }'
}
# The pid of messenger.exe on hostb.
windows_service() {
    local pid
    for pid in $(ip netns pids zvm_b); do
        grep -qaF 'messenger.exe' "/proc/$pid/cmdline" 2>/dev/null && echo "$pid"
    done
}
# Closes the front box as a user does: a click into its text, then the key $1.
close_with() {
    local box
    box=$(x search --name "^$CAPTION\$" | tail -n1)
    x mousemove --window "$box" 80 20 click 1
    x key "$1"
}

peer_sends() { ip netns exec zvm_scripted "$SENDER" "$@" {ZV_LOCK}>&-; }
answers() { grep -c "^$1 1:[0-9]*:root-<[0-9a-f]\{16\}>:hostb:$2:$3\\\\0 from $B_IP\$" "$ZV_PEER_LOG" || true; }
acks() { answers RECVMSG 33 "$1"; }
acked() { [ "$(acks "$1")" -ge "$2" ]; }
wait_acks() {
    zv_within 5 acked "$1" "$2" || zv_fail "$(acks "$1") acknowledgements of $1, not $2"
}

network_up
zv_start_iptux
ZV_PEER_NS=zvm_scripted zv_start_peer --caputf8 --log-sender

echo "a Wine prefix, its wineserver and an X server inside hostb's namespace"
zv_start_xvfb zvm_b
WINDOWS_DISPLAY=$ZV_DISPLAY
mkdir "$PREFIX"
(as_host b "${WINE[@]}" /usr/lib/wine/wineserver64 -f -p >"$ZV_WORK/wineserver.log" 2>&1) &
ZV_PIDS+=($!)
windows wineboot -i >"$ZV_WORK/wineboot.log" 2>&1 || zv_fail "wineboot: $(cat "$ZV_WORK/wineboot.log")"
cp /usr/share/wine/fonts/*.ttf "$PREFIX/drive_c/windows/Fonts/"

echo "the Windows and the Linux service list each other at once"
on a start messenger
expect 0 "The messenger service was started successfully."
on_windows start messenger
expect 0 "The messenger service was started successfully."
[ -n "$(windows_service)" ] || zv_fail "messenger.exe does not run in hostb's namespace"
wait_listing a "hostb peerhost scripted "
wait_windows_listing "hosta peerhost scripted "
grep -qE "^BR_ENTRY 1:[0-9]+:root-<[0-9a-f]{16}>:hostb:$((0x1400001)):root\\\\0\\\\0 from $B_IP\$" "$ZV_PEER_LOG" ||
    zv_fail "no BR_ENTRY from hostb: $(cat "$ZV_PEER_LOG")"

echo "a view through the Windows service sends nothing"
for _ in 1 2 3; do on_windows view; done
[ "$(logged BR_ENTRY "$B_IP")" -eq 1 ] || zv_fail "views went to the network: $(cat "$ZV_PEER_LOG")"
on_windows start messenger
expect 2 "The messenger service is already running."

echo "Linux to Windows: sealed and signed, stored, acknowledged, shown"
text=$'Привет с Linux!\nвторая строка\n\tс отступом'
on a send hostb "$text"
expect 0 "The message was successfully sent to hostb."
wait_received_here "$A_IP" "$text"
expect_trust_in "$LOG" "$A_IP" "$text" new-key
wait_message hosta "$text"
[ "$(probe boxes | head -n1 | cut -d' ' -f4)" = information ] || zv_fail "not an information box"
drawn=$(drawn_header)
[[ "$drawn" == "Сообщение от${NBSP}hosta${NBSP}для$NBSP$(id -un)${NBSP}от$NBSP"[0-9]* ]] ||
    zv_fail "the header as drawn: $drawn"
close_with Return
wait_boxes 0

echo "Windows to Linux, sealed and signed both ways; to iptux in clear, through the service"
on_windows send hosta $'Привет из Windows\r\nвторая строка'
expect 0 "The message was successfully sent to hosta."
wait_received a "$B_IP" $'Привет из Windows\nвторая строка'
expect_trust_in "$(received_log a)" "$B_IP" $'Привет из Windows\nвторая строка' new-key
on_windows send hosta "Снова из Windows"
expect 0 "The message was successfully sent to hosta."
expect_trust_in "$(received_log a)" "$B_IP" "Снова из Windows" verified
on a send hostb "Снова с Linux"
expect 0 "The message was successfully sent to hostb."
expect_trust_in "$LOG" "$A_IP" "Снова с Linux" verified
wait_message hosta "Снова с Linux"
close_with Return
wait_boxes 0
on_windows send PeerHost "Привет, iptux, от службы"
expect 0 "The message was successfully sent to PeerHost."
zv_wait_shown "Привет, iptux, от службы"
on_windows send '*' "Всем из Windows"
expect 0 "The message was sent to all hosts of the local network."
zv_wait_shown "Всем из Windows"
wait_received a "$B_IP" "Всем из Windows"

echo "through the service to this computer by any of its addresses, to everyone, to no host"
# The system sends a message to 127.0.0.2, and its acknowledgement, from 127.0.0.1.
for to in "$B_IP:$B_IP" 127.0.0.2:127.0.0.1; do
    name=${to%:*}
    on_windows send "$name" "себе через $name"
    expect 0 "The message was successfully sent to $name."
    wait_received_here "${to#*:}" "себе через $name"
done
wait_boxes 2
probe close
wait_boxes 0
# Without a default route Windows refuses 255.255.255.255 itself.
for name in 10.232.0.255 255.255.255.255; do
    on_windows send "$name" "всем через $name"
    expect 0 "The message was sent to all hosts reached by $name."
    zv_wait_shown "всем через $name"
    wait_received a "$B_IP" "всем через $name"
    [ "$(received_count "$LOG" "$B_IP" "всем через $name")" -eq 0 ] ||
        zv_fail "hostb took its own message to everyone: $(cat "$LOG")"
done
on_windows send 0.0.0.0 "никому"
expect 2 "The message to 0.0.0.0 (0.0.0.0) was not sent: no one host has that address."
probe close
wait_boxes 0

echo "repeats, broadcasts, sealed messages and markup from the scripted peer"
peer_sends --port 40000 "$B_IP" '1:3001:peer:scripted:288:дважды\0'
wait_acks 3001 1
peer_sends --port 40000 "$B_IP" '1:3001:peer:scripted:288:дважды\0'
wait_acks 3001 2
[ "$(received_count "$LOG" "$SCRIPTED_IP" "дважды")" -eq 1 ] || zv_fail "the repeat was logged again"
peer_sends 10.232.0.255 "1:3002:peer:scripted:$((0x20 | 0x100 | 0x400)):всем\\0"
wait_received_here "$SCRIPTED_IP" "всем"
markup='<b>жирный</b> &amp; &OK <a href="http://example.org/">ссылка</a>'
peer_sends "$B_IP" "1:3003:peer:scripted:$((0x20 | 0x100 | 0x200)):$markup\\0"
wait_acks 3003 1
[ "$(acks 3002)" -eq 0 ] || zv_fail "the broadcast was acknowledged: $(grep RECVMSG "$ZV_PEER_LOG")"
wait_boxes 3
wait_message scripted "дважды"
wait_message scripted "всем"
wait_message scripted "$markup"
# Each box of the cascade a step down and right of the one before.
positions=$(probe boxes | awk '/^box / { print $2, $3 }' | sort -n | tr '\n' ' ')
read -r x1 y1 x2 y2 x3 y3 <<<"$positions"
[ $((x2 - x1)) -gt 0 ] && [ $((x2 - x1)) -eq $((y2 - y1)) ] && [ $((x3 - x2)) -eq $((x2 - x1)) ] ||
    zv_fail "not a cascade: $positions"
[ "$(answers READMSG 48 3003)" -eq 0 ] || zv_fail "reported read before it was"
close_with Escape
wait_boxes 2
readmsg_once() { [ "$(answers READMSG 48 3003)" -eq 1 ]; }
zv_within 5 readmsg_once || zv_fail "no READMSG after the box closed: $(grep -v ENTRY "$ZV_PEER_LOG")"
probe close
wait_boxes 0

echo "one word of 8,150 letters, as a message's text and as its sender's name: each box opens at once"
printf -v word '%8150s' ''
word=${word// /x}
peer_sends "$B_IP" "1:3010:peer:scripted:$((0x20 | 0x100)):$word\\0"
wait_message_promptly scripted "$word"
probe close
wait_boxes 0
peer_sends "$B_IP" "1:3011:peer:$word:$((0x20 | 0x100)):из имени\\0"
# The header shows the name's first 100 letters.
wait_message_promptly "${word:0:100}" "из имени"
probe close
wait_boxes 0

echo "a box does not take the keyboard from the window the user types into"
probe typing 6 >"$ZV_WORK/typing.txt" &
typing_pid=$!
zv_within 5 grep -q ready "$ZV_WORK/typing.txt" || zv_fail "the typing window did not open"
typing=$(x search --name '^Набор текста$' | head -n1)
x mousemove --window "$typing" 100 50
x type --delay 30 'abc'
on a send hostb "не мешая"
expect 0 "The message was successfully sent to hostb."
wait_message hosta "не мешая"
[ "$(probe foreground)" = "Набор текста" ] || zv_fail "the box took the keyboard: $(probe foreground)"
x type --delay 30 'def'
wait "$typing_pid"
[ "$(tail -n1 "$ZV_WORK/typing.txt")" = abcdef ] || zv_fail "typed: $(cat "$ZV_WORK/typing.txt")"
probe close
wait_boxes 0

echo "a failed send of a net.exe without a console shows a warning box"
on_windows send nobody-here "x"
expect 2 "net: The name nobody-here could not be found"
wait_boxes 1
probe boxes | grep -q "^box .* warning\$" || zv_fail "not a warning box: $(probe boxes)"
probe boxes | grep -qF $'\tThe name nobody-here could not be found' || zv_fail "$(probe boxes)"
probe close
wait_boxes 0

echo "the pipe: this user's alone; an unfinished request is answered in time"
[ "$(probe security)" = "O:USERD:P(A;;GA;;;USER)" ] || zv_fail "the pipe's security: $(probe security)"
[ "$(probe unfinished)" = $'error\nThe messenger service got no whole request in time.' ] ||
    zv_fail "unfinished: $(probe unfinished)"

echo "a box bomb: 1,200 spoofed senders leave a few boxes and one list to close"
# A message each from 10.240.0.1 on, asking for no acknowledgement, at the pace Wine reads.
peer_sends --spoof 10.240.0.1+1199 --unchecked "$B_IP" --numbered 1200 1 2000 "бомба"
bombs() { grep -c $'\t10\\.240\\.[0-9.]*\t[a-z-]*$' "$LOG" || true; }
# All senders together may store so many a minute, and Wine may read fewer: the rest is
# refused, and not shown.
settled() { local n; n=$(bombs) && sleep 1 && [ "$(bombs)" -eq "$n" ] && [ "$n" -ge 21 ]; }
zv_within 10 settled || zv_fail "$(bombs) of 1,200 stored"
stored=$(bombs)
wait_boxes 10
# The list: every stored message but the ten boxes open and the ten that wait, each a row
# from "scripted" with a message of the bomb, the first selected; past a thousand rows the
# rest is counted; the note names the log.
listed=$((stored - 20 > 1000 ? 1000 : stored - 20))
full_list() { probe list >"$ZV_WORK/list.txt"; grep -q "^list $listed$" "$ZV_WORK/list.txt"; }
zv_within 10 full_list || zv_fail "not a list of $listed: $(sed -n 1,5p "$ZV_WORK/list.txt")"
rows() { grep '^row ' "$ZV_WORK/list.txt"; }
[ "$(rows | grep -cE $'^row [0-9]+ [0-9]+ [-*]\tscripted\t[^\t]+\tбомба [0-9]+$')" -eq "$listed" ] ||
    zv_fail "rows: $(rows | sed -n 1,3p)"
first=$(grep -m1 '^row ' "$ZV_WORK/list.txt")
[[ $first =~ ^row\ [0-9]+\ [0-9]+\ \* ]] || zv_fail "the first row is not selected: $first"
if [ "$stored" -gt 1020 ]; then
    grep -qF $'\tСообщений, не уместившихся в список: '"$((stored - 1020))." "$ZV_WORK/list.txt" ||
        zv_fail "no count in the note: $(grep -A5 '^note' "$ZV_WORK/list.txt")"
fi
grep -qF 'AppData\Local\Zavorora\received.log' "$ZV_WORK/list.txt" ||
    zv_fail "no log in the note: $(grep -A5 '^note' "$ZV_WORK/list.txt")"
# Every box closed, those that wait opening meanwhile, each told apart by its message.
: >"$ZV_WORK/closed.txt"
none_for_a_second() { shows_boxes 0 && sleep 1 && shows_boxes 0; }
until none_for_a_second; do
    probe boxes --close | grep -o 'бомба [0-9]*' >>"$ZV_WORK/closed.txt" || true
done
closed=$(sort -u "$ZV_WORK/closed.txt" | grep -c .)
[ "$closed" -eq 20 ] || zv_fail "$closed boxes to close, not 10 open and 10 waiting"
# Row N's place on the screen and its message, as last listed; whether it is selected.
row_at() { rows | sed -n "$1p" | cut -d' ' -f2,3; }
row_text() { rows | sed -n "$1p" | cut -f4; }
button_at() { grep " $1\$" "$ZV_WORK/list.txt" | cut -d' ' -f2,3; }
selected() {
    probe list >"$ZV_WORK/list.txt"
    [[ "$(rows | sed -n "$1p")" =~ ^row\ [0-9]+\ [0-9]+\ \* ]]
}
select_row() { zv_within 5 selected "$1" || zv_fail "row $1 is not selected: $(rows | sed -n 1,3p)"; }
# A box shows the message $1, which left the list; it is closed.
opened() {
    wait_message scripted "$1"
    probe close
    wait_boxes 0
    probe list >"$ZV_WORK/list.txt"
    ! grep -qP "\t\Q$1\E\$" "$ZV_WORK/list.txt" || zv_fail "$1 is still listed"
}
# The second row, clicked and opened with Enter (once the click has selected it); the next,
# with a double click; the one after the first, reached with the arrow, with «Открыть».
x mousemove $(row_at 2) click 1
select_row 2
chosen=$(row_text 2)
x key Return
opened "$chosen"
chosen=$(row_text 2)
x mousemove $(row_at 2) click --repeat 2 1
opened "$chosen"
x mousemove $(row_at 1) click 1
select_row 1
x key Down
select_row 2
chosen=$(row_text 2)
x mousemove $(button_at Открыть) click 1
opened "$chosen"
left=$((listed - 3))
grep -q "^list $left\$" "$ZV_WORK/list.txt" || zv_fail "not $left rows left: $(head -n1 "$ZV_WORK/list.txt")"
x mousemove $(button_at Закрыть) click 1
no_list() { [ -z "$(probe list)" ]; }
zv_within 5 no_list || zv_fail "the list is still open"
[ "$(bombs)" -eq "$stored" ] || zv_fail "the log lost messages: $(bombs) of $stored"

echo "a stop removes hostb from the Linux list at once"
on_windows stop messenger
expect 0 "The messenger service was stopped successfully."
wait_listing a "peerhost scripted "
[ "$(logged BR_EXIT "$B_IP")" -eq 1 ] || zv_fail "no BR_EXIT from hostb: $(cat "$ZV_PEER_LOG")"
on_windows stop messenger
expect 2 "The messenger service is not running."

echo "start at login: the user's Run value, and its removal"
on_windows start messenger --at-login
run_key='HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run'
expect 0 "The messenger service will start at every login: $run_key\\Zavorora messenger"
command=$(windows reg query "$run_key" /v "Zavorora messenger" | tr -d '\r' |
    sed -n 's/^ *Zavorora messenger *REG_SZ *//p')
[ "$command" = "\"$(windows winepath -w "$WINDOWS_BIN/messenger.exe" | tr -d '\r')\"" ] ||
    zv_fail "the Run value: $command"
# As Windows does at login: the program the value names, with nothing to report to.
program=${command#\"}
windows "${program%\"}" &
wait_listing a "hostb peerhost scripted "
on_windows stop messenger
expect 0 "The messenger service was stopped successfully."
on_windows stop messenger --at-login
expect 0 "The messenger service will no longer start at login."
! windows reg query "$run_key" /v "Zavorora messenger" >/dev/null 2>&1 ||
    zv_fail "the Run value is still there"

echo "extra destinations: net.exe config messenger, taken by the running service at once"
on_windows start messenger
expect 0 "The messenger service was started successfully."
wait_listing a "hostb peerhost scripted "
ini=$PREFIX/drive_c/users/$(id -un)/AppData/Local/Zavorora/messenger.ini
entries=$(logged BR_ENTRY "$B_IP")
on_windows config messenger --add "$SCRIPTED_IP" 10.232.9.0/24
expect 0 "Asked besides the local networks ("
grep -qxF "Destination=$SCRIPTED_IP" <<<"$(tr -d '\r' <"$ini")" || zv_fail "not in messenger.ini: $(cat "$ini")"
# The service announces itself again: by broadcast, as at its start, and once more to the
# scripted host's address.
announced_twice() { [ "$(logged BR_ENTRY "$B_IP")" -eq $((entries + 2)) ]; }
zv_within 2 announced_twice || zv_fail "$(logged BR_ENTRY "$B_IP") announcements, not $((entries + 2))"
on_windows config messenger --remove "$SCRIPTED_IP" 10.232.9.0/24
expect 0 "Only the local networks are asked ("
printf '[Destinations]\r\nDestination=nowhere!\r\nDestination=%s\r\n' "$SCRIPTED_IP" >"$ini"
on_windows config messenger
expect 0 "net: in the settings, line 2: "
grep -qF "  $SCRIPTED_IP" <<<"$ZV_OUT" || zv_fail "the good line is lost: $ZV_OUT"
# Escapes and bad lines by the thousand: a few lines told, as nicknames are shown, the
# rest counted; a file past the bound is not read.
hostile() {
    printf '[Destinations]\r\nDestination=\033]0;pwned\007\033[2J\342\200\256x\r\n'
    seq "$1" | sed 's/.*/Destination=bad &\x1b[31m\r/'
}
short_and_clean() {
    ! grep -q $'[\033\a]\|\xe2\x80\xae' <<<"$ZV_OUT" && [ "$(wc -l <<<"$ZV_OUT")" -le 8 ] ||
        zv_fail "not short and clean: $(head -c 2000 <<<"$ZV_OUT" | od -c | head -20)"
}
hostile 30000 >"$ini"
on_windows config messenger
expect 0 "net: in the settings, 29996 more lines are skipped as well"
short_and_clean
hostile 300000 >"$ini"
on_windows config messenger
expect 2 "messenger.ini is larger than 1 MiB, the most a settings file may be: it is not read."
short_and_clean
on_windows stop messenger
expect 0 "The messenger service was stopped successfully."
on_windows start messenger
expect 0 "messenger.ini is larger than 1 MiB, the most a settings file may be: it is not read."
short_and_clean
on_windows stop messenger
expect 0 "The messenger service was stopped successfully."
rm "$ini"

echo "an extra destination's broadcast and network addresses are no host's; a message to the broadcast reaches all there"
# A network behind the scripted host, which hostb reaches through it; and an address there
# for a marker host.
ip -n zvm_scripted addr add 10.88.0.1/24 brd + dev eth0
ip -n zvm_scripted addr add 10.232.0.21/24 dev eth0
ip -n zvm_b route add 10.88.0.0/24 via "$SCRIPTED_IP"
on_windows config messenger --add 10.88.0.255
expect 0 "  10.88.0.255"
on_windows start messenger
expect 0 "The messenger service was started successfully."
wait_windows_listing "hosta peerhost scripted "
answers_before=$(logged ANSENTRY "$B_IP")
peer_sends --spoof 10.88.0.255 "$B_IP" '1:3101:evil:farcast:1:Far\0\0'
peer_sends --spoof 10.88.0.0 "$B_IP" '1:3102:evil:farnet:1:Far\0\0'
peer_sends --from 10.232.0.21 "$B_IP" '1:3103:peer:marker:3:Marker\0\0'
wait_windows_listing "hosta marker peerhost scripted "
[ "$(logged ANSENTRY "$B_IP")" -eq "$answers_before" ] ||
    zv_fail "a spoofed source was answered: $(grep ANSENTRY "$ZV_PEER_LOG")"
peer_sends --from 10.232.0.21 "$B_IP" '1:3104:peer:marker:2:Marker\0\0'
# Once, as a broadcast; alone with NOADDLISTOPT.
reached_once() {
    [ "$(grep -cE "^SENDMSG 1:[0-9]+:root(-<[0-9a-f]{16}>)?:hostb:$1:$2\\\\0 from $B_IP\$" "$ZV_PEER_LOG")" -eq 1 ]
}
on_windows send 10.88.0.255 "всей дальней сети из Windows"
expect 0 "The message was sent to all hosts reached by 10.88.0.255."
zv_within 2 reached_once $((0x20 | 0x400)) "всей дальней сети из Windows" ||
    zv_fail "not one broadcast: $(grep SENDMSG "$ZV_PEER_LOG")"
on_windows stop messenger
expect 0 "The messenger service was stopped successfully."
on_windows send 10.88.0.255 "всей дальней сети без службы"
expect 0 "The message was sent to all hosts reached by 10.88.0.255."
zv_within 2 reached_once $((0x20 | 0x400 | 0x80000)) "всей дальней сети без службы" ||
    zv_fail "not one broadcast: $(grep SENDMSG "$ZV_PEER_LOG")"
on_windows config messenger --remove 10.88.0.255
expect 0 "Only the local networks are asked ("

# Not here: an address that comes after the service started. Wine 8 registers the IP
# Helper's address notifications but never delivers one (its NotifyUnicastIpAddressChange
# is a semi-stub), so only Windows itself can show the announcement that follows.

echo "a stop when the pipe does not answer"
on_windows start messenger
expect 0 "The messenger service was started successfully."
service=$(windows_service)
kill -STOP "$service"
on_windows stop messenger
expect 0 "The messenger service was stopped successfully."
# Wine ends a stopped process as far as Windows sees it (its handles and lock are gone) and
# leaves the Unix process to go once it runs again.
kill -CONT "$service"
gone() { ! kill -0 "$service" 2>/dev/null; }
zv_within 5 gone || zv_fail "the service still runs: $(ps -o pid,stat,cmd -p "$service")"
on_windows start messenger
expect 0 "The messenger service was started successfully."
on_windows stop messenger
expect 0 "The messenger service was stopped successfully."

echo "UDP 2425 held by another program"
ZV_PEER_NS=zvm_b zv_start_peer
on_windows start messenger
expect 2 "net: UDP port 2425 is in use by another program on this computer (an IP Messenger client?)"
zv_stop_peer
echo "PASS"
