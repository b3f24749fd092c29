#!/usr/bin/env bash
# Installs what is missing, builds, starts the data-server stand-in on 127.0.0.1:8003, the
# update-server stand-in on a free loopback port and the AI analysis server's stand-in on
# 127.0.0.1:8001 (where the AI client sends its films), and runs the main program against them.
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
update_pid=
update_log=
ai_pid=
ai_log=
stop_servers() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  [ -n "$update_pid" ] && kill "$update_pid" 2>/dev/null
  [ -n "$ai_pid" ] && kill "$ai_pid" 2>/dev/null
  [ -n "$update_log" ] && rm -f "$update_log"
  [ -n "$ai_log" ] && rm -f "$ai_log"
  true
}
trap stop_servers EXIT
if [ -x "$bin/DataServerStandin" ]; then
  "$bin/DataServerStandin" --bind 127.0.0.1 --port 8003 --data "$data" &
  server_pid=$!
  # Start the main program only once the server answers.
  for _ in $(seq 1 100); do
    if (exec 3<>/dev/tcp/127.0.0.1/8003) 2>/dev/null; then
      break
    fi
    sleep 0.1
  done
fi

# The update server: QUILLON_UPDATE_ROOT serves a folder of your own (aiplugin/ota-list.json and
# the archives it names); by default a list naming the installed AI client's own version, so
# the updater finds nothing to do.
updater_ini="$bin/QuillonPlugin/plugins/Updater/Updater.ini"
if [ -x "$bin/UpdateServerStandin" ] && [ -f "$updater_ini" ]; then
  update_root=${QUILLON_UPDATE_ROOT:-}
  if [ -z "$update_root" ]; then
    update_root="$(dirname "$data")/updateserver"
    mkdir -p "$update_root/aiplugin"
    version=
    if [ -f "$bin/AIrelease/plugin.json" ]; then
      version=$(sed -n 's/.*"version"[[:space:]]*:[[:space:]]*"\([^"]*\)".*/\1/p' "$bin/AIrelease/plugin.json" | head -n 1)
    fi
    printf '{"stable": "%s", "list": [{"ver": "%s", "date": "", "url": "${SERVER}/files/none.zip"}]}\n' \
      "$version" "$version" > "$update_root/aiplugin/ota-list.json"
  fi
  update_log=$(mktemp)
  "$bin/UpdateServerStandin" --root "$update_root" > "$update_log" &
  update_pid=$!
  address=
  for _ in $(seq 1 100); do
    address=$(sed -n 's/^listening on //p' "$update_log")
    [ -n "$address" ] && break
    sleep 0.1
  done
  if [ -n "$address" ]; then
    sed -i "s|^Address=.*|Address=$address|" "$updater_ini"
  fi
fi
# The AI analysis server: the AI client of the diagnosis page sends its film to port 8001 of the
# address in bin/AIrelease/Brevant.ini (127.0.0.1).
if [ -x "$bin/AiServerStandin" ]; then
  ai_log=$(mktemp)
  "$bin/AiServerStandin" --bind 127.0.0.1 --port 8001 > "$ai_log" &
  ai_pid=$!
  for _ in $(seq 1 100); do
    grep -q '^listening on ' "$ai_log" && break
    if ! kill -0 "$ai_pid" 2>/dev/null; then
      echo "run.sh: the AI analysis server's stand-in did not start (is port 8001 taken?)" >&2
      ai_pid=
      break
    fi
    sleep 0.1
  done
fi

# The Tarn sensor on the real detector SDK: QUILLON_TARN_E4SIM=PERIOD_MS starts the simulated E4
# panel e4sim as a PF sensor (product 146, serial PF0000146) on 127.0.0.1 at the driver's default
# port 27888; it exposes by itself every PERIOD_MS while the program is connected. The device
# search of the panel driver reaches its UDP port through QUILLON_NET_BROADCAST.
e4sim_pid=
e4sim_log=
if [ -n "${QUILLON_TARN_E4SIM:-}" ]; then
  e4sim_log=$(mktemp)
  # In field mode (a flat field of dose 10000 when exposed), in the trigger mode the program sets
  # for the sensor by default (6: it detects the exposure itself, a DC generator).
  "$bin/e4sim" --product 146 --serial PF0000146 --bind 127.0.0.1 --port 27888 \
    --expose-every "$QUILLON_TARN_E4SIM" --field 10000 --trigger 6 > "$e4sim_log" 2>&1 &
  e4sim_pid=$!
  udp=
  for _ in $(seq 1 100); do
    udp=$(sed -n 's/^e4sim listening .* udp=\([0-9]*\) .*/\1/p' "$e4sim_log")
    [ -n "$udp" ] && break
    kill -0 "$e4sim_pid" 2> /dev/null || break
    sleep 0.1
  done
  if [ -z "$udp" ]; then
    echo "Tarn sensor: e4sim did not start: $(cat "$e4sim_log")" >&2
    exit 1
  fi
  export QUILLON_NET_BROADCAST=127.0.0.1:$udp
  echo "Tarn sensor: e4sim PF0000146 on 127.0.0.1:27888, an exposure every $QUILLON_TARN_E4SIM ms"
fi
stop_e4sim() {
  [ -n "$e4sim_pid" ] && kill "$e4sim_pid" 2>/dev/null
  [ -n "$e4sim_log" ] && rm -f "$e4sim_log"
  true
}
trap 'stop_e4sim; stop_servers' EXIT

# Printing: a private CUPS scheduler of this user (scripts/private-cups.sh; no system service is
# touched) with the default queue "quillon", whose jobs are written as PDF files to
# $QUILLON_PRINT_DIR/jobs (by default ~/.local/share/quillon/printing/jobs).
# QUILLON_PRINTING=system leaves the program with the machine's own printers.
print_pid=
stop_printing() {
  [ -n "$print_pid" ] && kill "$print_pid" 2>/dev/null
  true
}
if [ "${QUILLON_PRINTING:-private}" != system ] && command -v cupsd > /dev/null 2>&1; then
  print_dir=${QUILLON_PRINT_DIR:-$HOME/.local/share/quillon/printing}
  print_log="$print_dir.log"
  mkdir -p "$print_dir"
  "$root/scripts/private-cups.sh" "$print_dir" > "$print_log" 2>&1 &
  print_pid=$!
  trap 'stop_printing; stop_e4sim; stop_servers' EXIT
  socket=
  for _ in $(seq 1 200); do
    socket=$(sed -n 's/^ready //p' "$print_log")
    [ -n "$socket" ] && break
    kill -0 "$print_pid" 2> /dev/null || break
    sleep 0.05
  done
  if [ -n "$socket" ]; then
    export CUPS_SERVER="$socket"
    echo "Printing: queue \"quillon\", jobs written to $print_dir/jobs"
  else
    echo "Printing: the private scheduler did not start ($print_log)" >&2
  fi
fi
"$bin/Quillon" "$@"
