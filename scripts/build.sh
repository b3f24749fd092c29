#!/usr/bin/env bash
# Configures and builds into build/ (or $QUILLON_BUILD_DIR): everything, or the targets named
# with --target NAME. The configure step runs only for a new build folder or when an option given
# here (-DNAME=VALUE) differs from the one the folder was configured with; changed build files are
# noticed by the build itself, which configures again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLON_BUILD_DIR:-$root/build}

options=()
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --target) targets+=(--target "$2"); shift 2 ;;
    *) options+=("$1"); shift ;;
  esac
done

# True when the build folder is configured with Ninja and every -DNAME=VALUE given holds.
configured() {
  local cache="$build/CMakeCache.txt"
  [ -f "$build/build.ninja" ] && [ -f "$cache" ] || return 1
  grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$cache" || return 1
  local arg name value
  for arg in "-DCMAKE_BUILD_TYPE=Release" "$@"; do
    case "$arg" in
      -D*=*)
        name=${arg#-D}
        value=${name#*=}
        name=${name%%=*}
        name=${name%%:*}
        [ "$(sed -n "s/^$name:[A-Z]*=//p" "$cache" | head -n 1)" = "$value" ] || return 1
        ;;
      *) return 1 ;;
    esac
  done
}

if ! configured ${options[@]+"${options[@]}"}; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release ${options[@]+"${options[@]}"} >/dev/null
fi
cmake --build "$build" -j "$(nproc)" ${targets[@]+"${targets[@]}"}
