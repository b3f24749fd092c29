#!/bin/bash
# Capture check for the loopback scope: runs one test command inside a network namespace of
# its own, where a veth pair with the address 10.77.0.1 carries the default route, so that any
# datagram, broadcast or ping for an address outside 127.0.0.0/8 would leave through it.
# Fails when a single packet leaves that side. The namespace and the pair end with this process.
# Exit 77 (skipped) when namespaces or veth pairs are unavailable.
# Usage: capture_check.sh TEST_PROGRAM [ARGUMENT...]
set -u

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
ip route add default via 10.77.0.2 dev qv0

tx() { awk '$1 == "qv0:" { print $11 }' /proc/net/dev; }

before=$(tx)
QUILLON_NET_SCOPE=loopback QT_QPA_PLATFORM=offscreen "$@" || exit 1
after=$(tx)
if [ "$before" != "$after" ]; then
    echo "FAIL: $((after - before)) packet(s) left 10.77.0.1"
    exit 1
fi

# The counter must move when a packet takes the default route, or the check above proves nothing.
timeout 2 bash -c 'echo >/dev/tcp/192.168.8.7/6666' 2>/dev/null
if [ "$(tx)" = "$after" ]; then
    echo "FAIL: the packet counter of qv0 does not move"
    exit 1
fi
echo "capture check: no packet left 10.77.0.1"
