#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitize/
# (or $QUILLON_SANITIZE_BUILD_DIR) and runs every test there; any sanitizer report fails its test.
# Arguments go to ctest (for example -R Dicom). QUILLON_JOBS caps the build and test jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLON_SANITIZE_BUILD_DIR:-$root/build-sanitize}
jobs=${QUILLON_JOBS:-$(nproc)}
export QUILLON_NET_SCOPE=loopback
export QT_QPA_PLATFORM=offscreen
"$root/scripts/deps.sh"

flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -g1"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j "$jobs"

# verify_asan_link_order=0: tests preload shims of their own (built without sanitizer) into programs.
# alloc_dealloc_mismatch=0: DCMTK's BMP writer (DiImage::writeBMP), which the DICOM reader calls,
# frees a new[] buffer with delete; ASan has no suppression for this kind of report.
# allocator_may_return_null=1: an allocation too large to make fails as it does without ASan
# (null from new(nothrow) and malloc, bad_alloc from new), so the tests of that path run.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:verify_asan_link_order=0:alloc_dealloc_mismatch=0:allocator_may_return_null=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600 "$@"
