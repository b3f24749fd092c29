#!/bin/sh
# The library exports exactly the two rotation functions.
set -e
names=$(nm -D --defined-only "$1" | awk '$2 == "T" { print $3 }' | sort | tr '\n' ' ')
[ "$names" = "TreviRotation TreviRotationRecover " ] || { echo "exports: $names"; exit 1; }
