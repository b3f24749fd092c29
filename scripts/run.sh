#!/usr/bin/env bash
# Installs what is missing, builds what a run needs, starts the data-server stand-in on
# 127.0.0.1:8003, the update-server stand-in on a free loopback port and the AI analysis server's
# stand-in on 127.0.0.1:8001 (where the AI client sends its films), and runs the main program
# against them. The stand-ins stay for as long as a Quillon of the program folder runs (one that
# restarts itself included, and one whose file a build replaced) and are all stopped when the last
# one ends.
#
# QUILLON_SERVER_PORT, QUILLON_AI_PORT and QUILLON_E4SIM_PORT start the stand-ins on other ports;
# QUILLON_PROGRAM_DIR runs the programs of that folder as they are, without a build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export QUILLON_NET_SCOPE=loopback
"$root/scripts/deps.sh"
if [ -n "${QUILLON_PROGRAM_DIR:-}" ]; then
  bin=$(cd "$QUILLON_PROGRAM_DIR" && pwd)
else
  # Only the programs, in the build folder as it is configured (tests and benchmarks stay as
  # they are, so the test command does not configure again).
  "$root/scripts/build.sh" --target quillon_programs
  bin="${QUILLON_BUILD_DIR:-$root/build}/bin"
fi
program="$bin/Quillon"
data=${QUILLON_SERVER_DATA:-$HOME/.local/share/quillon/dataserver}
server_port=${QUILLON_SERVER_PORT:-8003}
ai_port=${QUILLON_AI_PORT:-8001}
e4sim_port=${QUILLON_E4SIM_PORT:-27888}
mkdir -p "$data"
# The program's own restart of a lost data server (bin/bat/start-server.sh) serves the road's
# folder on the road's port.
export QUILLON_SERVER_DATA="$data" QUILLON_SERVER_PORT="$server_port"

# The process ids of this user's processes running the program file $1: those whose name is the
# file's (the kernel keeps 15 characters of it) and whose program is that very file, also one whose
# file was replaced while it runs (by a build or an upgrade: the kernel then names it "(deleted)").
user_processes_of() {
  local pid target name exe
  target=$(readlink -f "$1")
  name=$(basename "$1")
  for pid in $(pgrep -u "$(id -u)" -x -- "${name:0:15}"); do
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || continue
    [ "${exe% (deleted)}" = "$target" ] && echo "$pid"
  done
  true
}

# The process ids of this user's programs started from $program.
folder_programs() { user_processes_of "$program"; }

# A second start while the program runs: it hands its arguments to the running one, which
# already has its stand-ins.
if [ -n "$(folder_programs)" ]; then
  exec "$program" "$@"
fi

# One start of the road at a time: a second one at the same moment would find the first one's
# ports taken. The lock is held by this script alone (its children do not inherit it).
exec 9>> "$data/.run-road.lock"
if ! flock -n 9; then
  echo "run.sh: another start of this road is under way (its stand-ins serve $data); wait for its program, then start again to hand it your command line" >&2
  exit 1
fi

# The data servers of this road however they were started (also by the program's own restart of a
# lost server): this user's stand-ins of the program folder that serve the road's data folder.
road_servers() {
  local pid
  for pid in $(user_processes_of "$bin/DataServerStandin"); do
    tr '\0' '\n' < "/proc/$pid/cmdline" 2>/dev/null | grep -A1 -x -- --data | grep -qxF -- "$data" && echo "$pid"
  done
  true
}

pids=()
names=()
outputs=()  # each stand-in's output, beside its pid
logs=()
# Every stand-in is stopped and waited for, whatever became of the others. Each ends with 0 when
# stopped; another status (a sanitizer report ends a program with 99, a crash with its signal) is
# printed with the stand-in's output (the report) and becomes the script's, unless the program's own
# already failed. One killed with SIGKILL (137) was ended by somebody else and counts as stopped,
# as does one already reaped (127).
# A stand-in stopped (SIGSTOP) is let go on to take its SIGTERM; one still running 20 s after it
# (the stand-ins together) is killed, and that is told with its output and fails the script.
stop_all() {
  local status=$? pid i end ends=0 waited=0
  for pid in ${pids[@]+"${pids[@]}"}; do
    kill "$pid" 2>/dev/null || true
    kill -CONT "$pid" 2>/dev/null || true
  done
  for i in ${pids[@]+"${!pids[@]}"}; do
    end=0
    while kill -0 "${pids[$i]}" 2>/dev/null && [ "$waited" -lt 200 ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
    if kill -0 "${pids[$i]}" 2>/dev/null; then
      kill -KILL "${pids[$i]}" 2>/dev/null || true
      wait "${pids[$i]}" 2>/dev/null || true
      echo "run.sh: ${names[$i]} did not end within 20 s of being stopped and was killed; its output:" >&2
      sed 's/^/  /' "${outputs[$i]}" >&2 2>/dev/null || true
      ends=1
      continue
    fi
    wait "${pids[$i]}" 2>/dev/null || end=$?
    if [ "$end" -ne 0 ] && [ "$end" -ne 137 ] && [ "$end" -ne 127 ]; then
      echo "run.sh: ${names[$i]} ended with status $end; its output:" >&2
      sed 's/^/  /' "${outputs[$i]}" >&2 2>/dev/null || true
      ends=$end
    fi
  done
  # A server the program started itself is no child of this script: it is waited for by its pid.
  local others tries=0
  others=$(road_servers)
  [ -z "$others" ] || { kill $others; kill -CONT $others; } 2>/dev/null || true
  while [ -n "$(road_servers)" ] && [ "$tries" -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  for pid in $(road_servers); do
    kill -KILL "$pid" 2>/dev/null || true
    echo "run.sh: the data server the program started (pid $pid) did not end within 10 s of being stopped and was killed" >&2
    ends=1
  done
  for log in ${logs[@]+"${logs[@]}"}; do
    rm -f "$log"
  done
  if [ "$status" -eq 0 ] && [ "$ends" -ne 0 ]; then
    exit "$ends"
  fi
  exit "$status"
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# start_standin NAME PORT SETTING PATTERN PROGRAM ARGS...: starts a stand-in with its output in a
# log and waits for its line PATTERN, which it prints once it listens. A stand-in that ends
# before it means its port is taken (or another fault, shown from its log): the script stops.
# The log's name is left in $standin_log.
start_standin() {
  local name=$1 port=$2 setting=$3 pattern=$4
  shift 4
  if [ -n "$port" ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "run.sh: port $port of $name is taken by another program; end it, or set $setting to a free port" >&2
    exit 1
  fi
  standin_log=$(mktemp)
  logs+=("$standin_log")
  "$@" > "$standin_log" 2>&1 9>&- &
  local pid=$!
  pids+=("$pid")
  names+=("$name")
  outputs+=("$standin_log")
  while ! grep -q "$pattern" "$standin_log"; do
    if ! kill -0 "$pid" 2>/dev/null; then
      if [ -n "$port" ] && grep -qi 'in use\|bind' "$standin_log"; then
        echo "run.sh: port $port of $name is taken by another program; end it, or set $setting to a free port" >&2
      else
        echo "run.sh: $name did not start: $(cat "$standin_log")" >&2
      fi
      exit 1
    fi
    sleep 0.05
  done
}

if [ -x "$bin/DataServerStandin" ]; then
  start_standin "the data-server stand-in" "$server_port" QUILLON_SERVER_PORT 'listening on' \
    "$bin/DataServerStandin" --bind 127.0.0.1 --port "$server_port" --data "$data"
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
  start_standin "the update-server stand-in" "" "" '^listening on ' \
    "$bin/UpdateServerStandin" --root "$update_root"
  address=$(sed -n 's/^listening on //p' "$standin_log")
  sed -i "s|^Address=.*|Address=$address|" "$updater_ini"
fi
# The AI analysis server: the AI client of the diagnosis page sends its film to port 8001 of the
# address in bin/AIrelease/Brevant.ini (127.0.0.1).
if [ -x "$bin/AiServerStandin" ]; then
  start_standin "the AI analysis server's stand-in" "$ai_port" QUILLON_AI_PORT '^listening on ' \
    "$bin/AiServerStandin" --bind 127.0.0.1 --port "$ai_port"
fi

# The Tarn sensor on the real detector SDK: QUILLON_TARN_E4SIM=PERIOD_MS starts the simulated E4
# panel e4sim as a PF sensor (product 146, serial PF0000146) on 127.0.0.1 at the driver's default
# port 27888; it exposes by itself every PERIOD_MS while the program is connected. The device
# search of the panel driver reaches its UDP port through QUILLON_NET_BROADCAST.
if [ -n "${QUILLON_TARN_E4SIM:-}" ]; then
  # In field mode (a flat field of dose 10000 when exposed), in the trigger mode the program sets
  # for the sensor by default (6: it detects the exposure itself, a DC generator).
  start_standin "the Tarn sensor's e4sim" "$e4sim_port" QUILLON_E4SIM_PORT '^e4sim listening ' \
    "$bin/e4sim" --product 146 --serial PF0000146 --bind 127.0.0.1 --port "$e4sim_port" \
    --expose-every "$QUILLON_TARN_E4SIM" --field 10000 --trigger 6
  udp=$(sed -n 's/^e4sim listening .* udp=\([0-9]*\) .*/\1/p' "$standin_log")
  export QUILLON_NET_BROADCAST=127.0.0.1:$udp
  echo "Tarn sensor: e4sim PF0000146 on 127.0.0.1:$e4sim_port, an exposure every $QUILLON_TARN_E4SIM ms"
fi

# Printing: a private CUPS scheduler of this user (scripts/private-cups.sh; no system service is
# touched) with the default queue "quillon", whose jobs are written as PDF files to
# $QUILLON_PRINT_DIR/jobs (by default ~/.local/share/quillon/printing/jobs).
# QUILLON_PRINTING=system leaves the program with the machine's own printers.
if [ "${QUILLON_PRINTING:-private}" != system ] && command -v cupsd > /dev/null 2>&1; then
  print_dir=${QUILLON_PRINT_DIR:-$HOME/.local/share/quillon/printing}
  print_log="$print_dir.log"
  mkdir -p "$print_dir"
  # The log exists before the scheduler starts, so the first look below never misses it.
  : > "$print_log"
  "$root/scripts/private-cups.sh" "$print_dir" > "$print_log" 2>&1 9>&- &
  pids+=("$!")
  names+=("the private print scheduler")
  outputs+=("$print_log")
  socket=
  while [ -z "$socket" ] && kill -0 "${pids[-1]}" 2> /dev/null; do
    socket=$(sed -n 's/^ready //p' "$print_log")
    [ -n "$socket" ] || sleep 0.05
  done
  if [ -n "$socket" ]; then
    export CUPS_SERVER="$socket"
    echo "Printing: queue \"quillon\", jobs written to $print_dir/jobs"
  else
    echo "Printing: the private scheduler did not start ($print_log)" >&2
  fi
fi

status=0
"$program" "$@" 9>&- || status=$?
# A restart (after the DICOM or network settings are saved) has started the next Quillon of the
# folder before this one ended: the stand-ins stay until no Quillon of the folder runs.
while [ -n "$(folder_programs)" ]; do
  sleep 0.5
done
exit "$status"
