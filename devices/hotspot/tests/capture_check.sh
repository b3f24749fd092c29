#!/bin/bash
# Capture check for the loopback scope: runs the foreign-adapter test of hotspot_tests inside a
# network namespace of its own, where 10.77.0.1 is the address of a real veth pair, and fails
# when a single packet leaves that side. The namespace and the pair end with this process.
# Exit 77 (skipped) when namespaces or veth pairs are unavailable.
# Usage: capture_check.sh PATH/TO/hotspot_tests
set -u
tests="$1"

if [ "${QUILLON_CAPTURE_NS:-}" != 1 ]; then
    flags=(--net)
    [ "$(id -u)" = 0 ] || flags=(--user --map-root-user --net)
    if ! command -v unshare >/dev/null || ! command -v ip >/dev/null; then
        echo "capture check skipped: unshare or ip is missing"
        exit 77
    fi
    if ! unshare "${flags[@]}" true 2>/dev/null; then
        echo "capture check skipped: no network namespace can be made here"
        exit 77
    fi
    QUILLON_CAPTURE_NS=1 exec unshare "${flags[@]}" bash "$0" "$@"
fi

if ! ip link add qv0 type veth peer name qv1 2>/dev/null; then
    echo "capture check skipped: no veth pair can be made here"
    exit 77
fi
for i in qv0 qv1; do echo 1 >"/proc/sys/net/ipv6/conf/$i/disable_ipv6"; done  # no router solicitations
ip addr add 10.77.0.1/24 dev qv0
ip link set lo up
ip link set qv0 up
ip link set qv1 up

# Packets sent from qv0 (/proc/net/dev belongs to this namespace).
tx() { awk '$1 == "qv0:" { print $11 }' /proc/net/dev; }

before=$(tx)
QUILLON_NET_SCOPE=loopback QT_QPA_PLATFORM=offscreen "$tests" --gtest_filter='HotspotModeScope.*' || exit 1
after=$(tx)
if [ "$before" != "$after" ]; then
    echo "FAIL: $((after - before)) packet(s) left 10.77.0.1"
    exit 1
fi

# The counter must see a packet when one is sent, or the check above proves nothing.
timeout 2 bash -c 'echo >/dev/tcp/10.77.0.2/12357' 2>/dev/null
if [ "$(tx)" = "$after" ]; then
    echo "FAIL: the packet counter of qv0 does not move"
    exit 1
fi
echo "capture check: no packet left 10.77.0.1"
