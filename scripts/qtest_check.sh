#!/bin/bash
# The tests are GoogleTest programs: Qt Test's checking macros (QVERIFY, QCOMPARE, QTRY_*, QFAIL,
# QSKIP, ...) only return from the function, and GoogleTest then counts the test as passed. Lists
# every use below the source folder given (exit 1 on any; 2 when the folder cannot be read); waits
# go through quillon::testing::waitUntil inside an ASSERT or EXPECT instead.
# Usage: qtest_check.sh SOURCE_DIR
set -u -o pipefail
root=${1:?source folder}
if [ ! -d "$root" ] || [ ! -r "$root" ]; then
    echo "qtest_check: cannot read $root" >&2
    exit 2
fi
found=$(grep -rnE --include='*.cpp' --include='*.h' \
    '\bQ(TRY_[A-Z_]+|VERIFY[A-Z0-9_]*|COMPARE[A-Z_]*|FAIL|SKIP|EXPECT_FAIL|FETCH)\(' "$root" \
    --exclude-dir='build*' --exclude-dir='.git')
status=$?
if [ "$status" -gt 1 ]; then
    echo "qtest_check: the search below $root failed" >&2
    exit 2
fi
if [ -n "$found" ]; then
    echo "Qt Test checks in GoogleTest code (a failure there passes silently):"
    echo "$found"
    exit 1
fi
