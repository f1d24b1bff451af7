# Network namespaces for the end-to-end tests of `net`, sourced by the test scripts.
# zv_peer (10.231.0.1, where a peer runs) and zv_test (10.231.0.2, where `net` runs) are
# joined by a veth pair. Root only. Everything started here is stopped by zv_cleanup,
# which the scripts run on exit.
set -euo pipefail

# Other build folders of the tree run these tests too, and the namespace names are fixed:
# take turns across the whole machine. A script with namespaces of its own sets their
# names, its lock file and ZV_MORE_NS (more namespaces to remove) before sourcing this.
exec {ZV_LOCK}>"${ZV_LOCK_FILE:-/tmp/zavorora-netns.lock}"
flock -w 600 "$ZV_LOCK" || { echo "FAIL: the namespaces stayed busy" >&2; exit 1; }

ZV_PEER_NS=${ZV_PEER_NS:-zv_peer}
ZV_TEST_NS=${ZV_TEST_NS:-zv_test}
ZV_PEER_IP=${ZV_PEER_IP:-10.231.0.1}
ZV_TEST_IP=${ZV_TEST_IP:-10.231.0.2}
ZV_MORE_NS=("${ZV_MORE_NS[@]}")
ZV_WORK=$(mktemp -d /tmp/zv-net-e2e.XXXXXX)
ZV_PIDS=()

zv_cleanup() {
    local pid
    for pid in "${ZV_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${ZV_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
    local ns
    for ns in "$ZV_PEER_NS" "$ZV_TEST_NS" "${ZV_MORE_NS[@]}"; do
        ip netns del "$ns" 2>/dev/null || true
    done
    if [ -n "${ZV_KEEP:-}" ]; then echo "kept $ZV_WORK" >&2; else rm -rf "$ZV_WORK"; fi
}

zv_fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Creates both namespaces, replacing leftovers of an earlier run that crashed.
zv_netns_up() {
    ip netns del "$ZV_PEER_NS" 2>/dev/null || true
    ip netns del "$ZV_TEST_NS" 2>/dev/null || true
    ip netns add "$ZV_PEER_NS"
    ip netns add "$ZV_TEST_NS"
    ip link add zv-peer0 netns "$ZV_PEER_NS" type veth peer name zv-test0 netns "$ZV_TEST_NS"
    ip -n "$ZV_PEER_NS" addr add "$ZV_PEER_IP/24" brd + dev zv-peer0
    ip -n "$ZV_TEST_NS" addr add "$ZV_TEST_IP/24" brd + dev zv-test0
    local ns
    for ns in "$ZV_PEER_NS" "$ZV_TEST_NS"; do
        ip -n "$ns" link set lo up
    done
    ip -n "$ZV_PEER_NS" link set zv-peer0 up
    ip -n "$ZV_TEST_NS" link set zv-test0 up
    mkdir -m 700 "$ZV_WORK/run"
}

# Runs the command $2... every tenth of a second until it succeeds, for at most $1
# seconds; fails when it never did.
zv_within() {
    local tries=$(($1 * 10)) _
    shift
    for _ in $(seq "$tries"); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# Whether something in namespace $1 has bound UDP port 2425.
zv_port_bound() { ip netns exec "$1" ss -Hlun 'sport = :2425' | grep -q 2425; }

# Starts an X server in namespace $1 (X sockets are per namespace); sets ZV_DISPLAY. It
# keeps what a test sets up, such as the keyboard map, when the last client leaves.
zv_start_xvfb() {
    local out="$ZV_WORK/display-$1"
    (exec ip netns exec "$1" Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1024x768x24 \
        3>"$out" >"$ZV_WORK/xvfb-$1.log" 2>&1 {ZV_LOCK}>&-) &
    ZV_PIDS+=($!)
    zv_within 10 test -s "$out" || zv_fail "Xvfb did not start in $1"
    ZV_DISPLAY=":$(head -n1 "$out")"
}

# Starts iptux as host "peerhost", nickname "PeerNick", in the peer namespace. Every
# message it shows is appended to $ZV_IPTUX_LOG as a line "[STRING]text".
zv_start_iptux() {
    local home="$ZV_WORK/iptux-home"
    mkdir -p "$home/.iptux" "$home/.config/iptux/log" "$home/.cache/iptux"
    cat >"$home/.iptux/config.json" <<'JSON'
{ "version": 1, "nick_name": "PeerNick", "belong_group": "PeerGroup",
  "record_log": true, "open_chat": false }
JSON
    ZV_IPTUX_LOG="$home/.config/iptux/log/communicate.log"
    zv_start_xvfb "$ZV_PEER_NS"
    (exec ip netns exec "$ZV_PEER_NS" unshare --uts sh -c 'hostname peerhost; exec env -i \
        PATH=/usr/bin:/bin HOME="$0" DISPLAY="$1" LANG=C.UTF-8 NO_AT_BRIDGE=1 \
        iptux --log DEBUG' "$home" "$ZV_DISPLAY" >"$ZV_WORK/iptux.log" 2>&1 {ZV_LOCK}>&-) &
    ZV_PIDS+=($!)
    zv_within 10 zv_port_bound "$ZV_PEER_NS" ||
        zv_fail "iptux did not bind UDP 2425; see $ZV_WORK/iptux.log"
}

# Whether iptux has shown the message $1 (which may span lines).
zv_shown() { [[ "$(cat "$ZV_IPTUX_LOG")" == *"[STRING]$1"$'\n'* ]]; }

# Waits until iptux has shown the message $1.
zv_wait_shown() {
    zv_within 10 zv_shown "$1" ||
        zv_fail "iptux did not show: $1; it logged: $(cat "$ZV_IPTUX_LOG")"
}

# Runs `net` (path in $ZV_NET) with the given arguments in the test namespace.
zv_net() {
    ip netns exec "$ZV_TEST_NS" env XDG_RUNTIME_DIR="$ZV_WORK/run" XDG_DATA_HOME="$ZV_WORK/data" \
        "$ZV_NET" "$@"
}

# Runs `net` with the given arguments; sets ZV_RC (exit status), ZV_OUT (standard output
# and error) and ZV_MS (milliseconds it took).
zv_run() {
    local start
    start=$(date +%s%N)
    ZV_RC=0
    ZV_OUT=$(zv_net "$@" 2>&1) || ZV_RC=$?
    ZV_MS=$((($(date +%s%N) - start) / 1000000))
}

# Fails unless the last zv_run exited with status $1 and printed the fixed string $2.
zv_expect() {
    [ "$ZV_RC" -eq "$1" ] || zv_fail "exit status $ZV_RC, not $1; output: $ZV_OUT"
    grep -qF -- "$2" <<<"$ZV_OUT" || zv_fail "output lacks '$2': $ZV_OUT"
}

# Starts ipmsg_test_peer (path in $ZV_TEST_PEER) with the given options in the peer
# namespace, logging to a fresh $ZV_PEER_LOG.
zv_start_peer() {
    ZV_PEER_LOG=$(mktemp "$ZV_WORK/peer.XXXXXX")
    (exec ip netns exec "$ZV_PEER_NS" "$ZV_TEST_PEER" --log "$ZV_PEER_LOG" "$@" \
        2>>"$ZV_WORK/peer.err" {ZV_LOCK}>&-) &
    ZV_PEER_PID=$!
    ZV_PIDS+=($!)
    zv_within 10 zv_port_bound "$ZV_PEER_NS" ||
        zv_fail "the scripted peer did not start: $(cat "$ZV_WORK/peer.err")"
}

zv_stop_peer() {
    kill "$ZV_PEER_PID"
    wait "$ZV_PEER_PID" 2>/dev/null || true
}
