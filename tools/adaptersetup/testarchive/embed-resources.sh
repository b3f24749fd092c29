#!/bin/sh
# Writes a C++ source that carries the decoder library (130) and the setup archive (131) in the
# program. The files' checksums stand in the source (as strings, which survive preprocessing), so
# a changed file is never a compiler-cache hit.
set -eu
out=$1 res130=$2 res131=$3
test -s "$res130" && test -s "$res131"
{
  printf '// Generated: the installer resources 130 and 131.\n'
  for pair in "130 $res130" "131 $res131"; do
    set -- $pair
    printf '[[maybe_unused]] static const char kChecksum%s[] = "%s";\n' "$1" "$(md5sum < "$2" | cut -d' ' -f1)"
    printf '__asm__(".section .rodata\\n.balign 16\\n.global adaptersetup_res%s_begin\\n.hidden adaptersetup_res%s_begin\\nadaptersetup_res%s_begin:\\n.incbin \\"%s\\"\\n.global adaptersetup_res%s_end\\n.hidden adaptersetup_res%s_end\\nadaptersetup_res%s_end:\\n.previous\\n");\n' "$1" "$1" "$1" "$2" "$1" "$1" "$1"
  done
} > "$out.tmp"
mv "$out.tmp" "$out"
