#!/usr/bin/env bash
# net.exe of the Windows build under Wine on "hostb", against iptux on "peerhost" and our
# messenger service on the Linux host "hosta", on the messenger tests' network. The Wine
# prefix is made and its wineserver started inside hostb's namespace: Wine's sockets live
# in the wineserver, so that is where net.exe's datagrams leave from.
# Usage: e2e_wine.sh NET_EXE NET TEST_PEER
source "$(dirname "$0")/../messenger/hosts.sh"
NET_EXE=$1
NET=$2
ZV_TEST_PEER=$3
[ -f "$NET_EXE" ] || zv_fail "no $NET_EXE: build the Windows tree first"

PREFIX=$ZV_WORK/wine
WINE=(env WINEPREFIX="$PREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d")
WINE64=$(dirname "$0")/../../cmake/wine64
stop_wine() { "${WINE[@]}" /usr/lib/wine/wineserver64 -k 2>/dev/null || true; }
trap 'stop_wine; stop_services; zv_cleanup' EXIT

# Runs net.exe with the arguments on hostb; sets ZV_RC and ZV_OUT (standard output and
# error, which are pipes, so UTF-8).
on_windows() {
    ZV_RC=0
    ZV_OUT=$(as_host b "${WINE[@]}" "$WINE64" "$NET_EXE" "$@" 2>&1) || ZV_RC=$?
}

# The processes of the prefix (its wineserver, Wine's own services, any program).
wine_processes() {
    grep -lzxF "WINEPREFIX=$PREFIX" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 || true
}

network_up
zv_start_iptux
on a start messenger
expect 0 "The messenger service was started successfully."

echo "a Wine prefix and its wineserver inside hostb's namespace"
mkdir "$PREFIX"
(as_host b "${WINE[@]}" /usr/lib/wine/wineserver64 -f -p >"$ZV_WORK/wineserver.log" 2>&1) &
ZV_PIDS+=($!)
as_host b "${WINE[@]}" "$WINE64" wineboot -i >"$ZV_WORK/wineboot.log" 2>&1 ||
    zv_fail "wineboot: $(cat "$ZV_WORK/wineboot.log")"
server=false
for pid in $(wine_processes); do
    ns=$(ip netns identify "$pid")
    [ "$ns" = zvm_b ] || zv_fail "$(cat "/proc/$pid/comm") ($pid) of the prefix runs in '$ns'"
    [ "$(cat "/proc/$pid/comm")" = wineserver64 ] && server=true
done
$server || zv_fail "no wineserver of the prefix: $(cat "$ZV_WORK/wineserver.log")"

echo "net view lists iptux and the Linux host, not itself"
on_windows view
expect 0 "The command completed successfully."
[ "$(listed)" = "hosta peerhost " ] || zv_fail "listed '$(listed)': $ZV_OUT"
grep -qxE '\\\\peerhost +PeerNick' <<<"$ZV_OUT" || zv_fail "no peerhost line: $ZV_OUT"

echo "Cyrillic messages of two lines, by name, to the Linux service and to iptux"
on_windows send hosta $'Привет из Windows\r\nвторая строка'
expect 0 "The message was successfully sent to hosta."
wait_received a "$B_IP" $'Привет из Windows\nвторая строка'
on_windows send PeerHost $'Привет, iptux\r\nёЁ №1'
expect 0 "The message was successfully sent to PeerHost."
zv_wait_shown $'Привет, iptux\nёЁ №1'

echo "by address, and to everyone"
on_windows send "$A_IP" "по адресу"
expect 0 "The message was successfully sent to $A_IP."
wait_received a "$B_IP" "по адресу"
on_windows send '*' "Всем из Windows"
expect 0 "The message was sent to all hosts of the local network."
zv_wait_shown "Всем из Windows"
wait_received a "$B_IP" "Всем из Windows"

echo "to everyone without a default route, to this computer and to no host"
on_windows send 255.255.255.255 "Всем через 255.255.255.255"
expect 0 "The message was sent to all hosts reached by 255.255.255.255."
zv_wait_shown "Всем через 255.255.255.255"
wait_received a "$B_IP" "Всем через 255.255.255.255"
on_windows send 127.0.0.2 "x"
expect 2 "it is this computer, which shows messages only while its messenger service runs"
on_windows send 0.0.0.0 "x"
expect 2 "The message to 0.0.0.0 (0.0.0.0) was not sent: no one host has that address."

echo "a name nobody answers to"
on_windows send nobody-here "x"
expect 2 "net: The name nobody-here could not be found"

echo "the usage offers the messenger service"
on_windows help
expect 2 "net start messenger --at-login"

echo "UDP 2425 held by another program"
ZV_PEER_NS=zvm_b zv_start_peer
on_windows view
expect 2 "net: UDP port 2425 is in use by another program on this computer (an IP Messenger client?)."
zv_stop_peer
echo "PASS"
