#!/usr/bin/env bash
# The boot of the maximal radio and SSID configuration: one device is set to
# it at the console, saved and rebooted N times. Each boot: core's start to
# system-init-finished, the replay of the saved file, the programs started
# and the authenticator restarts (one second's wait each), next to the floor
# of the same run (that many posix_spawn and wait of /bin/true, plus the
# waits), and the replay's lines per second outside the waits; first the
# running configuration's build, maximal next to factory.
# usage: wireless_boot_bench.sh BUILD [N]
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/tests/support/device_e2e.sh"
. "$top/tests/wireless_rt/wireless_rt_lib.sh"
e2e_init wireless-boot-bench "$1"
n=${2:-3}

e2e_start
# The running configuration's build: the factory configuration first (the
# same producers with almost nothing to print), then the maximal one.
console "write memory" >/dev/null
build_floor=$(in_dev "$BUILD/bench/wireless/bench_wireless_runcfg_build" 20)
max_lines >"$WORK/max"
type_lines <"$WORK/max" >/dev/null
console "write memory" >/dev/null
build_max=$(in_dev "$BUILD/bench/wireless/bench_wireless_runcfg_build" 20)
lines=$(in_dev grep -c . /mnt/rwfs/data/conf/config.mz)
bytes=$(in_dev stat -c %s /mnt/rwfs/data/conf/config.mz)
echo "running configuration build (median of 20): maximal ($lines lines, $bytes bytes) $build_max ms; factory $build_floor ms"
for ((i = 1; i <= n; i++)); do
  next=$(($(boots) + 1))
  "$APDEV" reboot "$RUN" >/dev/null || fatal "reboot"
  wait_replayed "$next"
  trace=$(in_dev cat /tmp/log/core-start.log)
  # The programs core started up to the end of its start (the log grows after it).
  spawned=$(in_dev grep -c . /tmp/log/commands.log)
  restarts=$(in_dev grep -c '^killall nas$' /tmp/log/commands.log)
  floor=$(in_dev "$BUILD/bench/wireless/bench_wireless_boot_floor" "$spawned")
  awk -v lines="$lines" -v spawned="$spawned" -v restarts="$restarts" -v floor="$floor" -v i="$i" '
    $3 == "usrParseConfig" {from = $4} $3 == "config-restored" {to = $4} $3 == "system-init-finished" {done = $4}
    END {
      waits = restarts * 1000
      printf "boot %d: init finished %.0f ms (%.0f ms outside the waits); floor %.0f ms (%d programs %.0f ms + %d waits of 1 s): %.2fx\n",
        i, done, done - waits, floor + waits, spawned, floor, restarts, done / (floor + waits)
      printf "boot %d: replay of %d lines %.0f ms, %.0f lines/s outside the waits\n",
        i, lines, to - from, lines / ((to - from - waits) / 1000)
    }' <<<"$trace"
done
