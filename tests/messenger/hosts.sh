# The network of the messenger service's end-to-end tests, sourced by their scripts: our
# service on hosts "hosta" (10.232.0.2) and "hostb" (10.232.0.3), iptux on "peerhost"
# (10.232.0.1) and the scripted peer on "scripted" (10.232.0.4), all on one bridge, in
# namespaces of these tests' own. Set NET (our `net`) before calling `on`.
ZV_LOCK_FILE=/tmp/zavorora-messenger-netns.lock
ZV_PEER_NS=zvm_iptux
ZV_TEST_NS=zvm_a
ZV_MORE_NS=(zvm_b zvm_scripted zvm_switch)
source "$(dirname "${BASH_SOURCE[0]}")/../net/netns.sh"
A_IP=10.232.0.2
B_IP=10.232.0.3
SCRIPTED_IP=10.232.0.4
# The X display a host's programs use, when it has one (see zv_start_xvfb).
declare -A HOST_DISPLAY=()

# Whatever our services left running in their namespaces goes before the namespaces do.
stop_services() {
    local ns
    for ns in zvm_a zvm_b; do ip netns pids "$ns" 2>/dev/null | xargs -r kill -9 || true; done
}
trap 'stop_services; zv_cleanup' EXIT

# One bridge in a namespace of its own, and a host namespace on it per address; a runtime
# and a data folder per host of ours.
network_up() {
    local ns host=0
    for ns in "$ZV_TEST_NS" "$ZV_PEER_NS" "${ZV_MORE_NS[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
    ip netns add zvm_switch
    ip -n zvm_switch link add br0 type bridge
    ip -n zvm_switch link set br0 up
    for ns in zvm_iptux:1 zvm_a:2 zvm_b:3 zvm_scripted:4; do
        host=${ns#*:}
        ns=${ns%:*}
        ip netns add "$ns"
        ip link add eth0 netns "$ns" type veth peer name "port$host" netns zvm_switch
        ip -n zvm_switch link set "port$host" master br0 up
        ip -n "$ns" addr add "10.232.0.$host/24" brd + dev eth0
        ip -n "$ns" link set lo up
        ip -n "$ns" link set eth0 up
    done
    mkdir -m 700 "$ZV_WORK/run-a" "$ZV_WORK/run-b" "$ZV_WORK/data-a" "$ZV_WORK/data-b"
}

# Runs the command $2... on host $1 (a or b), as that host, with its own runtime, data and
# settings folders and its display if it has one; no standard stream is a terminal.
as_host() {
    local host=$1
    shift
    ip netns exec "zvm_$host" unshare --uts sh -c 'hostname "$0"; exec "$@"' "host$host" \
        env -u DISPLAY ${HOST_DISPLAY[$host]:+DISPLAY=${HOST_DISPLAY[$host]}} \
        XDG_RUNTIME_DIR="$ZV_WORK/run-$host" XDG_DATA_HOME="$ZV_WORK/data-$host" \
        XDG_CONFIG_HOME="$ZV_WORK/config-$host" "$@" </dev/null {ZV_LOCK}>&-
}

# Runs `net` with the arguments on host $1; sets ZV_RC and ZV_OUT (standard output and
# error).
on() {
    local host=$1
    shift
    ZV_RC=0
    ZV_OUT=$(as_host "$host" "$NET" "$@" 2>&1) || ZV_RC=$?
}

# Fails unless the last `on` exited with status $1 and printed the fixed string $2.
expect() {
    [ "$ZV_RC" -eq "$1" ] || zv_fail "exit status $ZV_RC, not $1; output: $ZV_OUT"
    grep -qF -- "$2" <<<"$ZV_OUT" || zv_fail "output lacks '$2': $ZV_OUT"
}

# The host names the last `on` listed, one per line, in listing order.
listed() { sed -n 's/^\\\\\([^ ]*\) .*/\1/p' <<<"$ZV_OUT" | tr '\n' ' '; }

# Whether `net view` on host $1 lists exactly the hosts $2 (names in listing order, each
# followed by a space).
lists_exactly() {
    on "$1" view
    [ "$ZV_RC" -eq 0 ] && [ "$(listed)" = "$2" ]
}

# Waits until host $1 lists exactly $2. Datagrams take a moment; no discovery window is
# waited for.
wait_listing() {
    zv_within 2 lists_exactly "$1" "$2" ||
        zv_fail "host$1 lists '$(listed)', not '$2': $ZV_OUT"
}

# The pid of the service running on host $1.
service_pid() { ip netns pids "zvm_$1" | head -n1; }

# How many datagrams of command $1 from address $2 the scripted peer received.
logged() { grep -c "^$1 .*from $2\$" "$ZV_PEER_LOG" || true; }

# The received log of host $1.
received_log() { echo "$ZV_WORK/data-$1/zavorora/received.log"; }

# The texts of the entries from address $2 in the received log $1, each ended by NUL.
received_from() {
    [ -e "$1" ] || return 0
    awk -F'\t' -v from="$2" '
        function flush() { if (mine) printf "%s%c", text, 0 }
        !/^\t/ { flush(); mine = $5 == from; text = ""; first = 1; next }
        { line = substr($0, 2); text = first ? line : text "\n" line; first = 0 }
        END { flush() }' "$1"
}

# How many entries from address $2 hold exactly the text $3 in the received log $1.
received_count() {
    local text n=0
    while IFS= read -r -d '' text; do [ "$text" = "$3" ] && n=$((n + 1)); done < <(received_from "$1" "$2")
    echo "$n"
}

# The trust word of each entry from address $2 with exactly the text $3 in the received log
# $1, a line each: the last field of its header line.
trust_in() {
    [ -e "$1" ] || return 0
    awk -F'\t' -v from="$2" '
        function flush() { if (mine) printf "%s\t%s%c", trust, text, 0 }
        !/^\t/ { flush(); mine = $5 == from; trust = $NF; text = ""; first = 1; next }
        { line = substr($0, 2); text = first ? line : text "\n" line; first = 0 }
        END { flush() }' "$1" |
        while IFS= read -r -d '' entry; do
            [ "${entry#*$'\t'}" = "$3" ] && echo "${entry%%$'\t'*}"
        done
}
has_trust() { [ "$(trust_in "$1" "$2" "$3")" = "$4" ]; }
# Waits until the received log $1 holds the text $3 from $2 once, with the trust word $4.
expect_trust_in() {
    zv_within 5 has_trust "$@" || zv_fail "$1 does not hold '$3' from $2 as $4: $(cat "$1" 2>/dev/null)"
}

# Waits until the received log of host $1 holds an entry from address $2 with the text $3.
has_received() { [ "$(received_count "$(received_log "$1")" "$2" "$3")" -ge 1 ]; }
wait_received() {
    zv_within 5 has_received "$1" "$2" "$3" ||
        zv_fail "host$1 did not log from $2: $3; log: $(cat "$(received_log "$1")" 2>/dev/null)"
}
