#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export QUILLON_NET_SCOPE=loopback
export QT_QPA_PLATFORM=offscreen
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
build=${QUILLON_BUILD_DIR:-$root/build}
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure --timeout 300
