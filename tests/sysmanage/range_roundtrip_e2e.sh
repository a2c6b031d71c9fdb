#!/usr/bin/env bash
# The round trip of the network and system ranges: the configuration of
# range_config.txt typed at once, saved, and the device rebooted twice; the
# running configuration byte for byte the same each time. Prints the boot
# time with that configuration (agent restarts and the NTP wait included).
# Usage: range_roundtrip_e2e.sh BUILD_DIR
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init range-roundtrip "$1"

mapfile -t lines < <(grep -v -e '^#' -e '^$' "$HERE/range_config.txt")
show() { cli "show running-config"; }

e2e_start
cli "configure terminal" "${lines[@]}" "end" >"$WORK/typed"
first=$(show)
for l in "${lines[@]}"; do expect "line '$l'" 1 "$(grep -c -x -F -- "$l" <<<"$first")"; done
# Only the NTP line may report an error: its synchronisation fails (no server answers there).
expect "typed without other errors" 0 "$(grep -o -E '% [^%]*' "$WORK/typed" | grep -v -c -F '% Error 0xA0C00C2C')"
cli "write memory" >/dev/null

for boot in 1 2; do
  before=$(boots)
  start=$(date +%s.%N)
  "$APDEV" reboot "$RUN" >/dev/null || fatal "reboot $boot"
  wait_booted $((before + 1))
  awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "boot with the full configuration: %.1f s\n", b - a }'
  expect "reboot $boot: same running configuration" "$first" "$(show)"
done
expect "one SNMP agent" 1 "$(in_dev sh -c 'pgrep -xc snmpd || true')"

e2e_finish
