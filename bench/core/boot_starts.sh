#!/usr/bin/env bash
# core's start as a device boots it: all daemons at once and a saved
# configuration to replay. Reboots one device N times and reads each boot's
# start trace: time to system-init-finished and the longest step.
# usage: boot_starts.sh BUILD [N]   (prefix with `taskset -c 0,1` to load two cores)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
apdev=$top/platform/sandbox/apdev
build=$(cd "$1" && pwd) n=${2:-30}
run=$(mktemp -d "$build/boot-starts.XXXXXX")
trap '"$apdev" stop "$run" >/dev/null 2>&1 || true; rm -rf "$run"' EXIT

"$apdev" start "$run" --build "$build" --daemons >/dev/null
"$apdev" exec "$run" -- sh -c 'printf "!AP\r\nno led-on\r\nend\r\n" > /mnt/rwfs/data/conf/config.mz'
results=$(mktemp)
for i in $(seq 1 "$n"); do
  "$apdev" reboot "$run" >/dev/null
  # A hang guard only: a start that never finishes shows as "none".
  for _ in $(seq 1 600); do
    "$apdev" exec "$run" -- grep -q system-init-finished /tmp/log/core-start.log 2>/dev/null && break
    sleep 0.1
  done
  # A trace line is written as its step begins: the gap to the next line is the step before.
  "$apdev" exec "$run" -- cat /tmp/log/core-start.log | awk -v i="$i" '
    { if ($1 != "main" && $4 - prev > slow) { slow = $4 - prev; step = name }
      if ($3 == "system-init-finished") done = $4
      prev = $4; name = $1 == "main" ? "main" : $3 }
    END { if (done == "") done = "none"; printf "%d %s %s %.1f\n", i, done, step, slow }' >>"$results"
done
sort -k2 -n "$results" | awk '
  { t[NR] = $2; line[NR] = $0 }
  END { med = t[int((NR + 1) / 2)]
        printf "core start to system-init-finished over %d boots: median %.1f ms, max %.1f ms\n", NR, med, t[NR]
        for (i = 1; i <= NR; i++) if (t[i] == "none" || t[i] > 5 * med) {
          split(line[i], f, " "); printf "slow boot %s: %s ms, step %s took %s ms\n", f[1], f[2], f[3], f[4] } }'
rm -f "$results"
