#!/usr/bin/env bash
# The UDP port's tests (PORT_TESTS, a GoogleTest program) on the network of the `net`
# tests' namespaces, with the scripted peer's side left empty.
# Usage: port.sh PORT_TESTS
source "$(dirname "$0")/netns.sh"
trap zv_cleanup EXIT
zv_netns_up
ip netns exec "$ZV_TEST_NS" "$1" {ZV_LOCK}>&-
echo "PASS"
