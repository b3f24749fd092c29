#!/bin/bash
# Export check: what every shared library and module of the build exports (nm -D --defined-only
# -C), against the committed table of expected exports per library. The libraries are the *.so
# files below the given folders of the build (the program folder bin/, the test peers and test
# shims), named in the table by their path inside the build folder.
# Weak template instances and the weak type data of outside libraries' classes (the standard
# library's, Boost's) are left out of the comparison, but no symbol of the platform layer's
# namespace may appear in any library other than libQuillonPlatform.so, weak or not.
# Usage: export_check.sh [--write] TABLE BUILD_DIR FOLDER...
#   compares and lists every difference (exit 1 on any); with --write rewrites TABLE instead.
set -u -o pipefail

write=0
if [ "${1:-}" = --write ]; then
    write=1
    shift
fi
table=$1
build=$2
shift 2
folders=("$@")

# Every library's dynamic symbols, each list headed by a line "@@ <library>".
symbols() {
    local lib
    for lib in $(cd "$build" && find "${folders[@]}" -name '*.so' -type f | LC_ALL=C sort); do
        echo "@@ $lib"
        nm -D --defined-only -C "$build/$lib" || echo "!! nm failed"
    done
}

# Reads the symbol lists and prints "<library>\t<name>" for every export that counts, a line
# "<library>\t" for every library, "!leak\t<library>\t<symbol>" for every platform symbol outside
# the platform library and "!fail\t<library>\t<text>" for a library nm cannot read.
filter='
    /^@@ / { lib = substr($0, 4); print lib "\t"; own = lib ~ /(^|\/)libQuillonPlatform\.so$/; next }
    /^!! / { print "!fail\t" lib "\t" substr($0, 4); next }
    {
        type = $2; name = $0; sub(/^[^ ]* +[^ ]+ +/, "", name)
        if (!own && index(name, "quillon::platform::") > 0)
            print "!leak\t" lib "\t" name
        if (name ~ /^(__bss_start|_edata|_end|_init|_fini)$/)
            next
        if (type ~ /^[WwVvu]$/) {
            if (index(name, "<") > 0)
                next
            bare = name
            sub(/^(typeinfo|typeinfo name|vtable|VTT|guard variable) for /, "", bare)
            if (bare ~ /^(std|boost|__gnu_cxx)::/)
                next
        }
        print lib "\t" name
    }'

if [ $write = 1 ]; then
    {
        echo "# What each library of the build exports (nm -D --defined-only -C), weak template instances"
        echo "# aside. Checked by the test library_exports; after a deliberate change rewrite it with"
        echo "#   scripts/export_check.sh --write testing/exports.txt build ${folders[*]}"
        symbols | awk "$filter" | grep -v '^!' | LC_ALL=C sort -u | awk -F'\t' '
            $1 != lib { lib = $1; print ""; print "[" lib "]" }
            $2 != "" { print $2 }'
    } >"$table"
    exit 0
fi

report=$(symbols | awk "$filter" | awk -F'\t' -v table="$table" '
    BEGIN {
        while ((getline line < table) > 0) {
            if (line ~ /^#/ || line == "")
                continue
            if (line ~ /^\[.*\]$/) {
                lib = substr(line, 2, length(line) - 2)
                listed[lib] = 1
                continue
            }
            want[lib "\t" line] = 1
        }
    }
    $1 == "!leak" { print $2 ": exports the platform layer: " $3; next }
    $1 == "!fail" { print $2 ": " $3; next }
    $2 == "" { built[$1] = 1; if (!($1 in listed)) print $1 ": not in the table"; next }
    { got[$0] = 1; if (!($0 in want)) print $1 ": exported, not in the table: " $2 }
    END {
        for (key in want) {
            split(key, part, "\t")
            if ((part[1] in built) && !(key in got))
                print part[1] ": in the table, not exported: " part[2]
        }
        for (lib in listed)
            if (!(lib in built))
                print lib ": in the table, not in the build"
    }' | LC_ALL=C sort)

count=$(cd "$build" && find "${folders[@]}" -name '*.so' -type f | wc -l)
if [ -n "$report" ]; then
    echo "$report"
    echo "exports differ from $table"
    exit 1
fi
echo "exports of $count libraries match the table"
