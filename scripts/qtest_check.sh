#!/bin/bash
# The tests are GoogleTest programs: Qt Test's checking macros (QVERIFY, QCOMPARE, QTRY_*) only
# return from the function when they fail, and GoogleTest then counts the test as passed. Lists
# every use below the source folder given (exit 1 on any); waits go through
# quillon::testing::waitUntil inside an ASSERT or EXPECT instead.
# Usage: qtest_check.sh SOURCE_DIR
set -u -o pipefail
root=${1:?source folder}
found=$(grep -rnE --include='*.cpp' --include='*.h' '\bQ(TRY_[A-Z_]+|VERIFY[A-Z0-9_]*|COMPARE[A-Z_]*)\(' "$root" \
    --exclude-dir='build*' --exclude-dir='.git' | grep -v "$0")
if [ -n "$found" ]; then
    echo "Qt Test checks in GoogleTest code (a failure there passes silently):"
    echo "$found"
    exit 1
fi
