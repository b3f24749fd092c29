#!/bin/sh
# Refreshes the translation catalogues from the sources of the programs that load them: new texts
# come in unfinished, texts no longer in the sources go. Then fill in the unfinished entries (the
# catalogue test lists them).
#
#   refresh.sh                  refresh every catalogue in place
#   refresh.sh --extract <dir>  write, for every catalogue, the texts its sources use into
#                               <dir>/<catalogue file name> (a new catalogue, all unfinished);
#                               the catalogue test compares the committed catalogues with these
# LUPDATE names the lupdate program when it is not the one on the PATH.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
into=
if [ "${1:-}" = "--extract" ]; then
    into=${2:?folder missing}
    mkdir -p "$into"
    into=$(cd "$into" && pwd)
fi
cd "$root"
list=$(mktemp)
trap 'rm -f "$list"' EXIT

# update <catalogues...>: runs lupdate over the files named in $list.
update() {
    if [ -n "$into" ]; then
        set -- $(for ts in "$@"; do echo "$into/$(basename "$ts")"; done)
        rm -f "$@"
    fi
    "${LUPDATE:-lupdate}" -silent -locations none -no-obsolete -I app @"$list" -ts "$@"
}

# The main program: every source of app/ but its tests, fuzzers and benchmarks, headers first so
# that lupdate knows every class before it reads the code of its members; with the code of the
# full-mouth layout libraries, whose slot titles and buttons it shows through its catalogue (their
# forms hold no shown text), and the Tarn correction-file check and install, whose reasons the
# acquisition page shows for a refused import.
for kind in '*.h' '*.cpp' '*.ui'; do
    [ "$kind" = '*.ui' ] && dirs=app || dirs='app fullmouth'
    find $dirs \( -name tests -o -name fuzz -o -name bench \) -prune -o -type f -name "$kind" -print | LC_ALL=C sort
done > "$list"
ls devices/tarn/access/src/CorrectionTemplates.cpp devices/tarn/access/src/TarnFolders.cpp >> "$list"
update app/languages/Translate_CH.ts app/languages/Translate_EN.ts

# The AI client updater, with the zip unpacking it links.
ls plugins/updater/*.h plugins/updater/*.cpp plugins/archive/ConfinedZip.cpp | grep -v '/main\.cpp$' > "$list"
update plugins/updater/translations/Updater_zh_CN.ts plugins/updater/translations/Updater_en_US.ts

# The download programs: their shared window and the sensor-package download program, with the
# unpacking, the template check and the staged install that tell why a package was refused.
ls tools/ossdownload/window/*.h tools/ossdownload/window/*.cpp tools/ossdownload/window/*.ui \
    tools/sensorpackfetch/*.h tools/sensorpackfetch/*.cpp plugins/archive/ConfinedZip.cpp \
    devices/tarn/access/src/CorrectionTemplates.cpp devices/tarn/access/src/TarnFolders.cpp > "$list"
update tools/ossdownload/translations/FetchMessages_zh_CN.ts tools/ossdownload/translations/FetchMessages_en_US.ts
