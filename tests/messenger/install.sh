#!/usr/bin/env bash
# A per-user install into a fresh prefix whose path needs quoting in a desktop entry: the
# three programs in a folder of their own, zavorora reachable from bin/, the desktop files;
# then the service started at login as a desktop starts it, and that undone.
# Usage: install.sh BUILD_DIR
ZV_LOCK_FILE=/tmp/zavorora-install-netns.lock
ZV_PEER_NS=zvi_peer
ZV_TEST_NS=zvi_test
ZV_PEER_IP=10.233.0.1
ZV_TEST_IP=10.233.0.2
source "$(dirname "$0")/../net/netns.sh"
build=$1
trap 'ip netns pids "$ZV_TEST_NS" 2>/dev/null | xargs -r kill -9; zv_cleanup' EXIT

home=$ZV_WORK/home
prefix=$home/'my "apps" $HOME `x`'/.local
programs=$prefix/lib/zavorora
cmake --install "$build" --prefix "$prefix" >"$ZV_WORK/install.log" ||
    zv_fail "cmake --install: $(cat "$ZV_WORK/install.log")"

echo "the installed tree"
for program in zavorora net messenger; do
    [ -x "$programs/$program" ] && [ ! -L "$programs/$program" ] || zv_fail "no $programs/$program"
done
[ "$(readlink "$prefix/bin/zavorora")" = ../lib/zavorora/zavorora ] ||
    zv_fail "bin/zavorora: $(ls -l "$prefix/bin")"
[ "$(ls "$prefix/bin")" = zavorora ] || zv_fail "more than zavorora on bin/: $(ls "$prefix/bin")"
app=io.github.zavorora.Zavorora
for file in "share/applications/$app.desktop" "share/metainfo/$app.metainfo.xml" \
    "share/icons/hicolor/16x16/apps/$app.png" "share/icons/hicolor/32x32/apps/$app.png"; do
    [ -s "$prefix/$file" ] || zv_fail "no $file"
done
desktop-file-validate "$prefix/share/applications/$app.desktop" || zv_fail "invalid desktop entry"

echo "start at login"
entry=$home/.config/autostart/io.github.zavorora.Messenger.desktop
in_test=(ip netns exec "$ZV_TEST_NS" env -i PATH=/usr/bin:/bin HOME="$home"
    XDG_RUNTIME_DIR="$ZV_WORK/run")
zv_netns_up
out=$("${in_test[@]}" "$programs/net" start messenger --at-login 2>&1) ||
    zv_fail "net start messenger --at-login: $out"
[ "$out" = "The messenger service will start at every login: $entry" ] || zv_fail "said: $out"
desktop-file-validate "$entry" || zv_fail "invalid autostart entry: $(cat "$entry")"
# As a desktop does at login: the entry's own command line, read by GLib.
"${in_test[@]}" gio launch "$entry" {ZV_LOCK}>&- || zv_fail "gio launch: $(cat "$entry")"
socket=$ZV_WORK/run/zavorora-net/messenger.socket
zv_within 5 test -S "$socket" || zv_fail "the service made no socket at $socket"
service=$(ip netns pids "$ZV_TEST_NS")
[ "$(readlink "/proc/$service/exe")" = "$programs/messenger" ] ||
    zv_fail "not this copy's service: $(readlink "/proc/$service/exe")"
out=$("${in_test[@]}" "$programs/net" stop messenger 2>&1) || zv_fail "net stop messenger: $out"

echo "no longer at login"
out=$("${in_test[@]}" "$programs/net" stop messenger --at-login 2>&1) ||
    zv_fail "net stop messenger --at-login: $out"
[ "$out" = "The messenger service will no longer start at login." ] || zv_fail "said: $out"
[ ! -e "$entry" ] || zv_fail "the entry is still there"
echo "PASS"
