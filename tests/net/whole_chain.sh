#!/usr/bin/env bash
# The whole chain once: Zavorora, with our `net` beside it, in one namespace lists iptux
# of the other, and a message sent with its Send button pops up there.
# Usage: whole_chain.sh ZAVORORA NET
source "$(dirname "$0")/netns.sh"
trap zv_cleanup EXIT
zv_netns_up
zv_start_iptux

app="$ZV_WORK/app"
mkdir "$app" "$ZV_WORK/home"
cp "$1" "$app/zavorora"
cp "$2" "$app/net"
# recipient list enabled, history kept
printf '[Option]\r\nToAll=0\r\nSaveHistory=1\r\n' >"$app/Zavorora.ini"

zv_start_xvfb "$ZV_TEST_NS"
in_test=(ip netns exec "$ZV_TEST_NS" env -i PATH=/usr/bin:/bin HOME="$ZV_WORK/home"
    DISPLAY="$ZV_DISPLAY" LANG=C.UTF-8 XDG_RUNTIME_DIR="$ZV_WORK/run")

# Each Cyrillic letter typed below gets a key of its own before Zavorora starts. For a
# character not on the keyboard map, xdotool binds a spare key only while it types it,
# and a program busy elsewhere may read that key once the binding is gone: a lost letter.
letters=(U041F U0440 U0438 U0432 U0435 U0442 U043C) # П р и в е т м
spare=($("${in_test[@]}" xmodmap -pke | sed -n 's/^keycode *\([0-9]*\) =$/\1/p'))
[ ${#spare[@]} -ge ${#letters[@]} ] || zv_fail "too few spare keys: ${spare[*]}"
bind=()
for i in "${!letters[@]}"; do bind+=(-e "keycode ${spare[i]} = ${letters[i]} ${letters[i]}"); done
"${in_test[@]}" xmodmap "${bind[@]}"
(exec "${in_test[@]}" "$app/zavorora" >"$ZV_WORK/zavorora.log" 2>&1 {ZV_LOCK}>&-) &
ZV_PIDS+=($!)

# The window shows once `net view` has filled the recipient list.
window=$("${in_test[@]}" timeout 20 xdotool search --sync --onlyvisible --name '^Zavorora') ||
    zv_fail "no Zavorora window; $(cat "$ZV_WORK/zavorora.log")"
window=$(head -n1 <<<"$window")
x() { "${in_test[@]}" xdotool "$@"; }

# Into the message area, back to the recipient list, and pick the peer by typing its
# name: the list only moves to an entry it holds, and without a recipient the program
# refuses to send.
x mousemove --window "$window" 200 150 click 1
x key --delay 100 shift+Tab
x type --delay 60 peerhost
x key --delay 100 Tab
x type --delay 60 'Привет'
x key --delay 100 Return
x type --delay 60 'мир'
x mousemove --window "$window" 52 230 click 1

zv_wait_shown $'Привет\nмир'
# the history names the peer picked from the list
grep -aq '^.* peerhost "' "$app/History.txt" || zv_fail "history: $(cat "$app/History.txt")"
echo "PASS"
