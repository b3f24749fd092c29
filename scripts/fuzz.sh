#!/usr/bin/env bash
# Builds every fuzz harness with clang, AddressSanitizer and UndefinedBehaviorSanitizer into
# build-fuzz/ (or $QUILLON_FUZZ_BUILD_DIR) and runs each for SECONDS (default 600), starting from
# its committed seeds (<harness folder>/seeds/<harness>/), then prints one line per harness:
# runs, coverage, crashes.
#
#   scripts/fuzz.sh [SECONDS] [HARNESS...]      (all harnesses when none is named)
#
# Everything a run makes lies outside the tree, in $QUILLON_FUZZ_WORK (default
# ~/.cache/quillon-fuzz): corpus/<harness>/ keeps the new corpus entries for the next run,
# logs/<harness>.log the fuzzer's output, and crashes/<harness>/ the input of a crash, a leak,
# a time-out or an allocation beyond the memory limit (replay it: build-fuzz/bin/<harness> FILE); a
# leak found by the check after each input that every harness makes (testing/fuzz/InputLeakCheck.h)
# is a crash-*.
# QUILLON_JOBS harnesses run side by side (default: half the cores), one core each.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLON_FUZZ_BUILD_DIR:-$root/build-fuzz}
work=${QUILLON_FUZZ_WORK:-${XDG_CACHE_HOME:-$HOME/.cache}/quillon-fuzz}
cores=$(nproc)
jobs=${QUILLON_JOBS:-$(( cores > 1 ? cores / 2 : 1 ))}
seconds=${1:-600}
[ $# -gt 0 ] && shift
export QUILLON_NET_SCOPE=loopback
export QT_QPA_PLATFORM=offscreen
export QT_LOGGING_RULES="*.debug=false;*.info=false"
"$root/scripts/deps.sh" "$root/scripts/packages.txt" "$root/scripts/packages-fuzz.txt"

flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g1"
# The shared sanitizer runtime: libraries linked with --no-undefined find it too.
link="-fsanitize=address,undefined -shared-libsan"
runtime=$(dirname "$(clang --print-file-name=libclang_rt.asan-x86_64.so)")
export LD_LIBRARY_PATH=$runtime${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_BUILD_FUZZ=ON \
  -DQUILLON_BUILD_BENCH=OFF -DQUILLON_PRECOMPILE_HEADERS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$link" \
  -DCMAKE_SHARED_LINKER_FLAGS="$link" -DCMAKE_MODULE_LINKER_FLAGS="$link" >/dev/null
# Only the named harnesses, or all of them.
cmake --build "$build" -j "$jobs" --target "${@:-fuzz}"

# The longest input each harness reads; the others take 4096 bytes.
declare -A max_len=(
  [readdicom_fuzz]=8192 [generatedicom_fuzz]=8192 [fpd_file_fuzz]=8192 [portable_datafile_fuzz]=8192
  [portable_frames_fuzz]=8192 [calib_load_fuzz]=8192 [exposure_factors_fuzz]=8192 [backend_line_fuzz]=16384
  [uploaded_file_fuzz]=8192 [ostra_decode_fuzz]=16384 [ostra_rawfile_fuzz]=65536
  [ostra_link_fuzz]=65536 [kovo_parser_fuzz]=65536 [brevant_translation_fuzz]=16384
  [measure_record_fuzz]=1024 [handover_fuzz]=512 [e4_receive_fuzz]=2048 [qdicom_reader_fuzz]=8192
  [echo_reply_fuzz]=258 [device_reply_fuzz]=2048
)
# Sanitizer settings beyond the common ones, each for a fault of an outside library.
declare -A asan_extra=(
  # DCMTK's BMP writer frees a new[] buffer with delete; full stacks so that DCMTK's codec list
  # (kept until the process ends) matches its suppression.
  [readdicom_fuzz]=alloc_dealloc_mismatch=0:fast_unwind_on_malloc=0
  [generatedicom_fuzz]=alloc_dealloc_mismatch=0:fast_unwind_on_malloc=0
)

harnesses=()
if [ $# -gt 0 ]; then
  harnesses=("$@")
else
  while read -r name _; do harnesses+=("$name"); done < "$build/fuzz_targets.txt"
fi
mkdir -p "$work/corpus" "$work/logs" "$work/crashes"

run_one() {
  local name=$1 program dir
  read -r _ program dir < <(grep "^$name " "$build/fuzz_targets.txt")
  local seeds=$dir/seeds/$name corpus=$work/corpus/$name crashes=$work/crashes/$name
  mkdir -p "$corpus" "$crashes"
  local args=(-max_total_time="$seconds" -max_len="${max_len[$name]:-4096}" -timeout=60
              -rss_limit_mb=4096 -close_fd_mask=3 -print_final_stats=1
              -artifact_prefix="$crashes/" "$corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  # Each harness works in a scratch folder of its own; paths given to it are absolute.
  # verify_asan_link_order=0: the shared runtime is not the first library of every harness.
  local scratch
  scratch=$(mktemp -d)
  (cd "$scratch" &&
   ASAN_OPTIONS="detect_leaks=1:verify_asan_link_order=0:${asan_extra[$name]:-}" \
   LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0" \
   UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
   timeout $(( seconds + 600 )) "$program" "${args[@]}") > "$work/logs/$name.log" 2>&1 || true
  rm -rf "$scratch"
}

summary() {
  local name=$1 log=$work/logs/$1.log runs cov found
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  found=$(find "$work/crashes/$name" -type f -newer "$work/started" \
            \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | sort)
  printf '%-26s runs %10s  cov %6s  crashes %d' "$name" "${runs:--}" "${cov:--}" \
    "$(printf '%s' "$found" | grep -c . || true)"
  [ -z "$runs" ] && [ -z "$found" ] && printf '  (did not finish: %s)' "$log"
  [ -n "$found" ] && printf '  %s' $found
  printf '\n'
}

touch "$work/started"
running=0
for name in "${harnesses[@]}"; do
  grep -q "^$name " "$build/fuzz_targets.txt" || { echo "no harness $name" >&2; exit 2; }
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  run_one "$name" &
  running=$((running + 1))
done
wait
echo "corpus, logs and crash inputs: $work"
status=0
for name in "${harnesses[@]}"; do
  line=$(summary "$name")
  echo "$line"
  case "$line" in *"crashes 0"*) ;; *) status=1 ;; esac
  case "$line" in *"did not finish"*) status=1 ;; esac
done
exit $status
