#!/bin/bash
# Export check: what every shared library and module under the program folder exports
# (nm -D --defined-only -C), against the committed table of expected exports per library.
# Weak template instances and the weak type data of outside libraries' classes (the standard
# library's, Boost's) are left out of the comparison, but no symbol of the platform layer's
# namespace may appear in any library other than libQuillonPlatform.so, weak or not.
# Usage: export_check.sh BIN_DIR TABLE            compare; lists every difference, exit 1 on any
#        export_check.sh BIN_DIR TABLE --write    rewrite TABLE from what BIN_DIR's libraries export
set -u -o pipefail

bin=$1
table=$2
mode=${3:-}
platform_lib=libQuillonPlatform.so

# One library's exports: demangled names, sorted, without the linker's own symbols and without
# the weak symbols left out above.
exports() {
    nm -D --defined-only -C "$1" | awk '
        { type = $2; name = $0; sub(/^[^ ]* +[^ ]+ +/, "", name) }
        name ~ /^(__bss_start|_edata|_end|_init|_fini)$/ { next }
        type ~ /^[WwVvu]$/ && index(name, "<") > 0 { next }
        type ~ /^[WwVvu]$/ && name ~ /^((typeinfo|typeinfo name|vtable|VTT|guard variable) for )?(std|boost|__gnu_cxx)::/ {
            next
        }
        { print name }' | LC_ALL=C sort -u
}

libraries() {
    (cd "$bin" && find . -name '*.so' -type f | sed 's|^\./||' | LC_ALL=C sort)
}

if [ "$mode" = --write ]; then
    {
        echo "# What each library under bin/ exports (nm -D --defined-only -C), weak template instances aside."
        echo "# Checked by scripts/export_check.sh; rewrite with: scripts/export_check.sh build/bin $table --write"
        for lib in $(libraries); do
            echo
            echo "[$lib]"
            exports "$bin/$lib"
        done
    } >"$table"
    exit 0
fi

status=0
fail() {
    echo "$*"
    status=1
}

expected=$(mktemp -d)
trap 'rm -rf "$expected"' EXIT
# Split the table into one file per library.
awk -v dir="$expected" '
    /^#/ || /^$/ { next }
    /^\[.*\]$/ {
        lib = substr($0, 2, length($0) - 2)
        file = dir "/" NR
        print lib "\t" file > (dir "/index")
        next
    }
    { print > file }' "$table"

declare -A listed
if [ -f "$expected/index" ]; then
    while IFS=$'\t' read -r lib file; do
        listed[$lib]=$file
    done <"$expected/index"
fi

for lib in $(libraries); do
    got=$(exports "$bin/$lib")
    if [ "$(basename "$lib")" != "$platform_lib" ]; then
        leaked=$(nm -D --defined-only -C "$bin/$lib" | grep -F 'quillon::platform::')
        [ -z "$leaked" ] || fail "$lib: exports the platform layer:"$'\n'"$leaked"
    fi
    if [ -z "${listed[$lib]+set}" ]; then
        fail "$lib: not in the table; it exports:"$'\n'"$got"
        continue
    fi
    want=$(LC_ALL=C sort -u "${listed[$lib]}" 2>/dev/null)
    diff_out=$(diff <(echo "$want") <(echo "$got") | grep '^[<>]')
    if [ -n "$diff_out" ]; then
        fail "$lib: exports differ from the table (< expected only, > exported only):"$'\n'"$diff_out"
    fi
    unset "listed[$lib]"
done
for lib in "${!listed[@]}"; do
    fail "$lib: in the table but not under $bin"
done

[ $status = 0 ] && echo "exports of $(libraries | wc -l) libraries match the table"
exit $status
