#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (float-to-integer overflow
# included) into build-sanitize/ (or $QUILLON_SANITIZE_BUILD_DIR) and runs every test there; any
# sanitizer report fails its test. Arguments go to ctest (for example -R Dicom). QUILLON_JOBS caps
# the build and test jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLON_SANITIZE_BUILD_DIR:-$root/build-sanitize}
jobs=${QUILLON_JOBS:-$(nproc)}
export QUILLON_NET_SCOPE=loopback
export QT_QPA_PLATFORM=offscreen
"$root/scripts/deps.sh"

# GCC's "undefined" leaves out float-to-integer overflow: it is named on its own.
checks=address,undefined,float-cast-overflow
flags="-fsanitize=$checks -fno-omit-frame-pointer -fno-sanitize-recover=undefined,float-cast-overflow -g1"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_BUILD_BENCH=OFF -DQUILLON_PRECOMPILE_HEADERS=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=$checks" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=$checks" \
  -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=$checks" >/dev/null
cmake --build "$build" -j "$jobs"

# Every sanitizer report ends its program with 99, a status no program or test of ours uses, so a
# report in a child can never pass for a failure its test expects (LeakSanitizer's own default is 1).
# verify_asan_link_order=0: tests preload shims of their own (built without sanitizer) into programs.
# allocator_may_return_null=1: an allocation too large to make fails as it does without ASan
# (null from new(nothrow) and malloc, bad_alloc from new), so the tests of that path run.
export ASAN_OPTIONS=exitcode=99:halt_on_error=1:detect_leaks=1:verify_asan_link_order=0:allocator_may_return_null=1
export LSAN_OPTIONS=exitcode=99:suppressions=$root/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=exitcode=99:halt_on_error=1:print_stacktrace=1
# Mesa's software GL driver, which Qt's xcb plugin loads for every window shown under Xvfb, leaks
# when it is loaded and is unloaded before the leak check, so the stacks of its allocations name no
# library a suppression could match. The suite draws nothing with OpenGL.
export QT_XCB_GL_INTEGRATION=none

# The tests whose programs reach DCMTK's BMP writer (DiImage::writeBMP, through the DICOM library's
# reader), which frees a new[] buffer with delete; ASan has no suppression for this kind of report,
# so only these run with alloc_dealloc_mismatch=0: the DICOM library's file tests that read a file
# back to a picture, the main program's reader on the library's files and the acquisition page's
# DICOM import. Every other test runs with the check.
bmp_writer='^(DicomFileTest\.(ReadBackFillsTheListedMembersAndWritesTheBmp|TextsAreUtf8WithinTheirValueRepresentation|AcquisitionDateIsNotTakenFromContentDate|CompressedFilesReadBackAsTheirPicture)|QDICOMTest\.OwnReader(OnBridgeFiles|RefusesCompressedPixelDataTheBridgeDecodes)|AcquisitionImport\.(DicomRowsCarryTheirHeaderAndMismatchAsksOnce|DicomNameOfTheChosenPatientIsNotAMismatch))$'

# The arguments' tests that reach the writer (an exact pattern of their names).
bmp=$(ctest --test-dir "$build" -N "$@" | sed -n 's/^ *Test *#[0-9]*: //p' | grep -E "$bmp_writer" |
      sed 's/[][\.*^$()+?{}|]/\\&/g' | paste -sd '|' || true)

status=0
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600 "$@" -E "$bmp_writer" || status=$?
if [ -n "$bmp" ]; then
  ASAN_OPTIONS=$ASAN_OPTIONS:alloc_dealloc_mismatch=0 \
    ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600 -R "^($bmp)\$" || status=$?
fi
exit "$status"
