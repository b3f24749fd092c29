#!/bin/sh
# Stand-in for a driver tool or service program: appends its name, arguments and working folder
# to journal.txt in the sandbox. sandbox.ini [Stub] <name>.sleep (seconds) and <name>.exit steer it;
# <name>.until (a file name) holds it until that file is in the sandbox;
# <name>.detach (seconds) first starts a sleeper in a session of its own, out of the tool's group;
# <name>.hide (seconds) one that also clears its environment, its id appended to hidden.pids.
name=$(basename "$0")
box=${QUILLON_SETUP_SANDBOX:?}
printf '%s' "$name" >> "$box/journal.txt"
for a in "$@"; do printf ' [%s]' "$a" >> "$box/journal.txt"; done
printf ' cwd=%s\n' "$PWD" >> "$box/journal.txt"
setting() { sed -n "s/^$name\\.$1=//p" "$box/sandbox.ini" 2>/dev/null | tr -d '\r' | head -n 1; }
d=$(setting detach)
[ -n "$d" ] && setsid sleep "$d" </dev/null >/dev/null 2>&1 &
h=$(setting hide)
[ -n "$h" ] && env -i setsid /bin/sh -c 'echo $$ >> "$1"; exec sleep "$2"' hide "$box/hidden.pids" "$h" \
  </dev/null >/dev/null 2>&1 &
[ -n "$h" ] && while ! [ -s "$box/hidden.pids" ]; do sleep 0.01; done
u=$(setting until)
[ -n "$u" ] && while ! [ -e "$box/$u" ]; do sleep 0.01; done
s=$(setting sleep)
[ -n "$s" ] && sleep "$s"
[ -n "$s$u" ] && printf '%s done\n' "$name" >> "$box/journal.txt"
e=$(setting exit)
exit "${e:-0}"
