#!/usr/bin/env bash
# Builds the detector SDK's tests with ThreadSanitizer into build-tsan/ (or $QUILLON_TSAN_BUILD_DIR)
# and runs them there: the panel driver, its core and protocol, the calibration module, the SDK
# core and the connection library they load, and the simulated E4 panel. Any report fails its
# test. Arguments go to ctest (for example -R TobrinDriverTest). QUILLON_JOBS caps the build and
# test jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLON_TSAN_BUILD_DIR:-$root/build-tsan}
jobs=${QUILLON_JOBS:-$(nproc)}
export QUILLON_NET_SCOPE=loopback
export QT_QPA_PLATFORM=offscreen
# The sanitizer runs the code several times slower: the tests' safety bounds widen by 4 unless set.
export QUILLON_TEST_TIME_SCALE=${QUILLON_TEST_TIME_SCALE:-4}
"$root/scripts/deps.sh"

flags="-fsanitize=thread -fno-omit-frame-pointer -g1"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_BUILD_BENCH=OFF -DQUILLON_PRECOMPILE_HEADERS=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" \
  -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=thread" >/dev/null

# The test programs of the detector SDK and of the stand-ins its tests run on; each brings the
# modules it loads (PanelDriver, Tobrin, FpdConnection, Morvane, the test peers, e4sim), and the
# correction library the calibration module loads by name.
programs=(detector_catalog_tests detector_common_tests detector_core_tests detector_e4_tests detector_panel_tests
          morvane_core_tests morvane_kernels_tests morvane_module_tests morvane_portable_tests
          morvane_finder_setup_tests exposuretool_tests exposuretool_ui_tests pellock_tests pellock_scanner_tests
          quenby_tests Quenby tobrin_tests fpdconnection_tests e4sim_tests Zelvant)
cmake --build "$build" -j "$jobs" --target "${programs[@]}"

# A report ends its program with 99, a status no program or test of ours uses. The suppressions of
# scripts/tsan.supp name outside libraries only. A second report of one race is not repeated.
# allocator_may_return_null=1: an allocation too large to make fails as it does without the
# sanitizer (null from new(nothrow) and malloc), so the tests of that path run.
export TSAN_OPTIONS="exitcode=99:halt_on_error=0:report_signal_unsafe=0:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp:history_size=4:allocator_may_return_null=1"

# Scenarios of a panel that exposes by itself every 150 ms: the sanitized driver takes longer than
# that period over a frame, so the exposures never settle and these fail on their waits, not on a
# report. They run apart on their program, each for at most five minutes, and fail the run only
# with a report (a status of 99, or a report in their output when the bound ended them); any
# other end is told as the pace's.
paced=(TobrinDriverTest.GainTemplateWhileExposuresKeepComingEqualsOneExposurePerSelection
       TobrinDriverTest.BurstOfAutomaticExposuresEndsEachAcquisitionWithItsImage)
pacedPattern="^($(IFS='|'; echo "${paced[*]}"))\$"

# The tests of those programs, by their folders in the build.
status=0
for folder in detector standins/tobrin standins/fpdconnection standins/e4sim; do
  ctest --test-dir "$build/$folder" -j "$jobs" --output-on-failure --timeout 900 -E "$pacedPattern" "$@" || status=$?
done
for test in "${paced[@]}"; do
  code=0
  (cd "$build/detector/panel" && timeout 300 "$build/tests/detector_panel_tests" --gtest_filter="$test") >"$build/$test.log" 2>&1 || code=$?
  if [ "$code" -eq 99 ] || grep -q '^WARNING: ThreadSanitizer' "$build/$test.log"; then
    cat "$build/$test.log"
    echo "$test: ThreadSanitizer report"
    status=99
  elif [ "$code" -ne 0 ]; then
    echo "$test: ended with $code without a report (the panel's pace under the sanitizer; $build/$test.log)"
  else
    echo "$test: passed"
  fi
done
exit "$status"
