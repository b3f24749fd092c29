#!/bin/bash
# qtest_check.sh against small source trees: each Qt Test check is found, a clean tree passes,
# and a tree it cannot read is an error, never a pass.
set -u
check=${1:?qtest_check.sh}
work=$(mktemp -d)
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
failed=0
expect() {  # name, expected exit code, tree
    local name=$1 want=$2 tree=$3 got
    bash "$check" "$tree" >/dev/null 2>&1
    got=$?
    if [ "$got" != "$want" ]; then
        echo "FAIL $name: exit $got, expected $want"
        failed=1
    fi
}
n=0
for use in 'QVERIFY(x);' 'QCOMPARE(a, b);' 'QTRY_VERIFY_WITH_TIMEOUT(x, 10);' 'QFAIL("no");' \
           'QSKIP("later");' 'QEXPECT_FAIL("", "x", Abort);' 'QFETCH(int, n);'; do
    n=$((n + 1))
    mkdir -p "$work/uses$n/sub"
    printf 'void f()\n{\n    %s\n}\n' "$use" >"$work/uses$n/sub/a_test.cpp"
    expect "$use" 1 "$work/uses$n"
done
mkdir -p "$work/clean" "$work/clean/build-x"
printf 'TEST(A, B) { EXPECT_TRUE(waitUntil(f, 10ms)); }\n' >"$work/clean/a_test.cpp"
printf 'QVERIFY(x);\n' >"$work/clean/build-x/moc.cpp"  # build folders are not sources
expect "clean tree" 0 "$work/clean"
expect "missing tree" 2 "$work/none"
mkdir -p "$work/locked/inner"
printf 'QVERIFY(x);\n' >"$work/locked/inner/a_test.cpp"
chmod 000 "$work/locked/inner"
if [ -r "$work/locked/inner" ]; then
    echo "unreadable folders are readable here (root): that row is not tried"
else
    expect "unreadable folder" 2 "$work/locked"
fi
exit $failed
