#!/usr/bin/env bash
# Time from a device's start to its fallback address on br1, and from a
# reboot (a DHCP server on the LAN side by then) to the first lease.
# Usage: lan_boot_bench.sh BUILD_DIR
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../../tests/support/device_e2e.sh"
e2e_init lan-boot-bench "$1"

now() { date +%s.%N; }
# Seconds from $1 until br1 holds $2 (the limit only guards a hang).
until_addr() {
  local t0=$1 i
  for ((i = 0; i < 3000; i++)); do
    in_dev ip -4 -o addr show dev br1 2>/dev/null | grep -q " $2/" && { awk -v a="$(now)" -v b="$t0" 'BEGIN{printf "%.2f\n", a - b}'; return; }
    sleep 0.02
  done
  echo never
}

t0=$(now)
"$APDEV" start "$RUN" --build "$BUILD" --daemons >/dev/null || fatal "cannot start"
echo "start to fallback address: $(until_addr "$t0" 192.168.0.254) s"
printf 'start 192.168.0.50\nend 192.168.0.50\ninterface eth0\nlease_file %s\nopt router 192.168.0.1\n' \
  "$WORK/leases" >"$WORK/conf"
: >"$WORK/leases"
"$APDEV" lanhost "$RUN" srv --addr 192.168.0.2/24 -- sh -c "busybox udhcpd -f '$WORK/conf' >/dev/null 2>&1 &"
echo "server started to lease (client retrying): $(until_addr "$(now)" 192.168.0.50) s"
t0=$(now)
"$APDEV" reboot "$RUN" >/dev/null  # back once the device is up; its addresses were reset
echo "reboot to first lease: $(until_addr "$t0" 192.168.0.50) s"
