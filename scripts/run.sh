#!/usr/bin/env bash
# Installs what is missing, builds, starts the data-server stand-in on 127.0.0.1:8003
# and runs the main program against it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export QUILLON_NET_SCOPE=loopback
"$root/scripts/deps.sh"
"$root/scripts/build.sh" -DQUILLON_BUILD_TESTS=OFF -DQUILLON_BUILD_BENCH=OFF
build=${QUILLON_BUILD_DIR:-$root/build}
bin="$build/bin"
data=${QUILLON_SERVER_DATA:-$HOME/.local/share/quillon/dataserver}
mkdir -p "$data"
server_pid=
if [ -x "$bin/DataServerStandin" ]; then
  "$bin/DataServerStandin" --bind 127.0.0.1 --port 8003 --data "$data" &
  server_pid=$!
  trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true' EXIT
  # Start the main program only once the server answers.
  for _ in $(seq 1 100); do
    if (exec 3<>/dev/tcp/127.0.0.1/8003) 2>/dev/null; then
      break
    fi
    sleep 0.1
  done
fi
"$bin/Quillon" "$@"
