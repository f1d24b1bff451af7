#!/usr/bin/env bash
# The messenger service beyond one subnet: three networks joined by a router that forwards
# directed broadcasts coming from the first two only, our service on "hosta" (10.241.1.2,
# with iptux beside it on 10.241.1.3), "hostb" (10.241.2.2) and "hostc" (10.241.3.2, whose
# address comes only after its service started). Without extra destinations each lists its
# own network; with them, all; and a network that comes up is announced on at once.
# Usage: e2e_subnets.sh NET
ZV_LOCK_FILE=/tmp/zavorora-messenger-netns.lock
ZV_PEER_NS=zvs_iptux
ZV_TEST_NS=zvs_a
ZV_MORE_NS=(zvs_b zvs_c zvs_router zvs_switch)
source "$(dirname "$0")/../net/netns.sh"
NET=$1
ZV_PEER_IP=10.241.1.3
A_IP=10.241.1.2
B_IP=10.241.2.2
C_IP=10.241.3.2

stop_services() {
    local ns
    for ns in zvs_a zvs_b zvs_c; do ip netns pids "$ns" 2>/dev/null | xargs -r kill -9 || true; done
}
trap 'stop_services; zv_cleanup' EXIT

# Joins namespace $1 (interface eth0) to the router's interface $2 on network $3.
link_to_router() {
    ip link add eth0 netns "$1" type veth peer name "$2" netns zvs_router
    ip -n zvs_router addr add "$3.1/24" brd + dev "$2"
    ip -n zvs_router link set "$2" up
    ip -n "$1" link set lo up
    ip -n "$1" link set eth0 up
}

network_up() {
    local ns
    for ns in "$ZV_TEST_NS" "$ZV_PEER_NS" "${ZV_MORE_NS[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
    for ns in "$ZV_TEST_NS" "$ZV_PEER_NS" "${ZV_MORE_NS[@]}"; do ip netns add "$ns"; done
    ip netns exec zvs_router sysctl -qw net.ipv4.ip_forward=1 net.ipv4.conf.all.bc_forwarding=1
    # The first network is a switch with the router, hosta and iptux on it.
    ip -n zvs_switch link add br0 type bridge
    ip -n zvs_switch link set br0 up
    ip link add r1 netns zvs_router type veth peer name port0 netns zvs_switch
    ip -n zvs_switch link set port0 master br0 up
    ip -n zvs_router addr add 10.241.1.1/24 brd + dev r1
    ip -n zvs_router link set r1 up
    local host
    for host in zvs_a:2 zvs_iptux:3; do
        ip link add eth0 netns "${host%:*}" type veth peer name "port${host#*:}" netns zvs_switch
        ip -n zvs_switch link set "port${host#*:}" master br0 up
        ip -n "${host%:*}" addr add "10.241.1.${host#*:}/24" brd + dev eth0
        ip -n "${host%:*}" link set lo up
        ip -n "${host%:*}" link set eth0 up
        ip -n "${host%:*}" route add default via 10.241.1.1
    done
    link_to_router zvs_b r2 10.241.2
    ip -n zvs_b addr add "$B_IP/24" brd + dev eth0
    ip -n zvs_b route add default via 10.241.2.1
    link_to_router zvs_c r3 10.241.3
    # Directed broadcasts from the first two networks are forwarded, not from the third.
    local interface
    for interface in r1 r2; do
        ip netns exec zvs_router sysctl -qw "net.ipv4.conf.$interface.bc_forwarding=1"
    done
    mkdir -m 700 "$ZV_WORK/run-a" "$ZV_WORK/run-b" "$ZV_WORK/run-c"
}

# Runs the command $2... on host $1 (a, b or c) as that host, with its own folders.
as_host() {
    local host=$1
    shift
    ip netns exec "zvs_$host" unshare --uts sh -c 'hostname "$0"; exec "$@"' "host$host" \
        env -u DISPLAY XDG_RUNTIME_DIR="$ZV_WORK/run-$host" XDG_DATA_HOME="$ZV_WORK/data-$host" \
        XDG_CONFIG_HOME="$ZV_WORK/config-$host" "$@" </dev/null {ZV_LOCK}>&-
}
# Runs `net` on host $1; sets ZV_RC, ZV_OUT (standard output) and ZV_ERR (standard error).
on() {
    local host=$1
    shift
    ZV_RC=0
    ZV_OUT=$(as_host "$host" "$NET" "$@" 2>"$ZV_WORK/err") || ZV_RC=$?
    ZV_ERR=$(cat "$ZV_WORK/err")
}
expect() {
    [ "$ZV_RC" -eq "$1" ] || zv_fail "exit status $ZV_RC, not $1; output: $ZV_OUT $ZV_ERR"
    grep -qF -- "$2" <<<"$ZV_OUT" || zv_fail "output lacks '$2': $ZV_OUT $ZV_ERR"
}
listed() { sed -n 's/^\\\\\([^ ]*\) .*/\1/p' <<<"$ZV_OUT" | tr '\n' ' '; }
lists_exactly() {
    on "$1" view
    [ "$ZV_RC" -eq 0 ] && [ "$(listed)" = "$2" ]
}
wait_listing() {
    zv_within 5 lists_exactly "$1" "$2" || zv_fail "host$1 lists '$(listed)', not '$2': $ZV_OUT"
}
has_received() { grep -qF -- $'\t'"$3" "$ZV_WORK/data-$1/zavorora/received.log" 2>/dev/null; }
wait_received() {
    zv_within 5 has_received "$@" || zv_fail "host$1 did not receive: $3"
}

network_up
zv_start_iptux
for host in a b c; do
    on "$host" start messenger
    expect 0 "The messenger service was started successfully."
done

echo "without extra destinations each lists its own network, and says why when it lists none"
wait_listing a "peerhost "
wait_listing b ""
grep -qF "No computer answered." <<<"$ZV_ERR" || zv_fail "no word on why: $ZV_ERR"
grep -qF "net config messenger --add" <<<"$ZV_ERR" || zv_fail "no word of other networks: $ZV_ERR"
wait_listing c ""
grep -qF "no IPv4 address" <<<"$ZV_ERR" || zv_fail "hostc has no address, and says: $ZV_ERR"

echo "extra destinations: networks by their broadcasts, and single hosts where broadcasts stop"
on a config messenger --add 10.241.2.0/24 "$C_IP"
expect 0 "  10.241.2.0/24"
on b config messenger --add 10.241.1.255 "$C_IP"
expect 0 "  $C_IP"
# A name nobody knows keeps none of the others waiting.
on c config messenger --add nowhere.invalid "$A_IP" "$ZV_PEER_IP" "$B_IP"
expect 0 "  nowhere.invalid"
wait_listing a "hostb peerhost "
wait_listing b "hosta peerhost "

echo "a network that comes up after the service started is announced on at once"
ip -n zvs_c route add default via 10.241.3.1 dev eth0 onlink
ip -n zvs_c addr add "$C_IP/24" brd + dev eth0
wait_listing a "hostb hostc peerhost "
wait_listing b "hosta hostc peerhost "
wait_listing c "hosta hostb peerhost "

echo "sends across the router, by name and to everyone"
on a send hostb "на другой этаж"
expect 0 "The message was successfully sent to hostb."
wait_received b "$A_IP" "на другой этаж"
on b send hostc "в третью сеть"
expect 0 "The message was successfully sent to hostc."
wait_received c "$B_IP" "в третью сеть"
on c send peerhost "в первую сеть"
expect 0 "The message was successfully sent to peerhost."
zv_wait_shown "в первую сеть"
on a send '*' "всем во всех сетях"
expect 0 "The message was sent to all hosts of the local network."
wait_received b "$A_IP" "всем во всех сетях"
wait_received c "$A_IP" "всем во всех сетях"
zv_wait_shown "всем во всех сетях"

echo "a malformed line is reported with its number and skipped; the rest works"
printf 'Destination=10.241.9.0/40\n' >>"$ZV_WORK/config-a/zavorora/messenger.ini"
on a config messenger
expect 0 "  10.241.2.0/24"
grep -qF "line 4: not an address, a network or a host name: 10.241.9.0/40" <<<"$ZV_ERR" ||
    zv_fail "not reported: $ZV_ERR"
on a config messenger --remove "$C_IP"
expect 0 "Asked besides the local networks"
grep -qF "$C_IP" <<<"$ZV_OUT" && zv_fail "not removed: $ZV_OUT"
on a stop messenger
expect 0 "The messenger service was stopped successfully."
on a start messenger
expect 0 "The messenger service was started successfully."
grep -qF "line 3: not an address" <<<"$ZV_ERR" || zv_fail "start did not report it: $ZV_ERR"
wait_listing a "hostb peerhost "

echo "net alone asks the extra destinations too"
on b stop messenger
expect 0 "The messenger service was stopped successfully."
on b view
expect 0 "The command completed successfully."
[ "$(listed)" = "hosta hostc peerhost " ] || zv_fail "net alone on hostb lists: $ZV_OUT"
on b send '*' "всем без службы"
expect 0 "The message was sent to all hosts of the local network."
wait_received a "$B_IP" "всем без службы"
wait_received c "$B_IP" "всем без службы"
echo "PASS"
