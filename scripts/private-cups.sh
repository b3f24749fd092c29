#!/bin/sh
# A private CUPS scheduler for the program and the tests: configuration, spool, logs and the
# socket live in the folder given, cupsd runs as the calling user and no system service is
# touched. It has one queue, "quillon" (the default), whose backend writes every job to
# <folder>/jobs/job-<id>.pdf, so that what was printed can be read back, and the copies and options the
# job carried to <folder>/jobs/job-<id>.options (the copies on the first line, the options on the second).
# Prints "ready <socket>" once the queue takes jobs, then runs until it is terminated.
# usage: private-cups.sh <folder>
set -eu
if [ $# -ne 1 ]; then
  echo "usage: $0 <folder>" >&2
  exit 2
fi
mkdir -p "$1"
dir=$(cd "$1" && pwd)
sock="$dir/cups.sock"
for sub in spool cache state log bin/backend jobs; do
  mkdir -p "$dir/$sub"
done
for link in filter daemon notifier cgi-bin monitor; do
  [ -e "$dir/bin/$link" ] || ln -s "/usr/lib/cups/$link" "$dir/bin/$link"
done
cat > "$dir/bin/backend/capture" <<'EOF'
#!/bin/sh
# Writes the job to the folder of the device URI "capture:<folder>" as job-<id>.pdf, and its copies
# and options as job-<id>.options; the PDF's name appears only when the job is whole.
if [ $# -eq 0 ]; then
  echo 'file capture "Unknown" "Job capture"'
  exit 0
fi
umask 022
folder=${DEVICE_URI#capture:}
printf '%s\n%s\n' "$4" "$5" > "$folder/job-$1.options" || exit 1
if [ -n "${6:-}" ]; then
  cat "$6" > "$folder/job-$1.part" || exit 1
else
  cat > "$folder/job-$1.part" || exit 1
fi
mv "$folder/job-$1.part" "$folder/job-$1.pdf"
EOF
# cupsd started by root runs a backend as root only when no one else may run it; otherwise as
# the "lp" user, who may not reach the folder.
if [ "$(id -u)" -eq 0 ]; then
  chmod 0700 "$dir/bin/backend/capture"
else
  chmod 0755 "$dir/bin/backend/capture"
fi
group=$(id -gn)
cat > "$dir/cupsd.conf" <<EOF
Listen $sock
LogLevel warn
Browsing No
DefaultAuthType None
WebInterface No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess default
  JobPrivateValues default
  SubscriptionPrivateAccess default
  SubscriptionPrivateValues default
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
cat > "$dir/cups-files.conf" <<EOF
ServerRoot $dir
ServerBin $dir/bin
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
SystemGroup $group
Sandboxing Relaxed
EOF
rm -f "$sock"
cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" &
pid=$!
stop() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
trap 'stop; exit 0' TERM INT HUP
trap stop EXIT
# The scheduler is up once its socket answers.
tries=0
until [ "$(LC_ALL=C lpstat -h "$sock" -r 2>/dev/null)" = "scheduler is running" ]; do
  if ! kill -0 "$pid" 2>/dev/null || [ $tries -ge 200 ]; then
    echo "cupsd did not start; see $dir/log/error_log" >&2
    exit 1
  fi
  tries=$((tries + 1))
  sleep 0.05
done
lpadmin -h "$sock" -p quillon -E -v "capture:$dir/jobs" -D "PDF to $dir/jobs" >&2
lpadmin -h "$sock" -d quillon >&2
echo "ready $sock"
wait "$pid"
