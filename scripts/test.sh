#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; ends with where the time went.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export QUILLON_NET_SCOPE=loopback
export QT_QPA_PLATFORM=offscreen
"$root/scripts/deps.sh"
build=${QUILLON_BUILD_DIR:-$root/build}

minutes() { printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); }

start=$(date +%s)
if ! "$root/scripts/build.sh"; then
    echo "Build failed after $(minutes $(($(date +%s) - start)))"
    exit 1
fi
built=$(date +%s)
status=0
# Many tests wait on servers, devices and their bounds more than they compute: two at a time per
# core and two more keep a small machine's cores busy.
ctest --test-dir "$build" -j "$((2 * $(nproc) + 2))" --output-on-failure --timeout 300 || status=$?
tested=$(date +%s)
echo "Build time: $(minutes $((built - start)))"
echo "Test time:  $(minutes $((tested - built)))"
exit "$status"
