#!/usr/bin/env bash
# The console's reboot and reset dialogues in a device with its daemons: each
# pair of answers against what was saved and whether the device rebooted.
# Usage: sys_dialog_e2e.sh BUILD_DIR
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init sys-dialog "$1"

CONF=/mnt/rwfs/data/conf/config.mz
saved_has() { in_dev cat "$CONF" 2>/dev/null | tr -d '\r' | grep -c -x "$1"; }
running_has() { cli "show running-config" | grep -c -x "$1"; }

e2e_start

# Answers: save?, reboot? The table: setting typed before, then what must hold.
#  answers  line typed            saved  rebooted  after the boot
rows=(
  "y n|trunk enable|1|0|"
  "n y|trunk mode mac_sa|0|1|trunk mode mac_sa:0"
  "y y|trunk mode mac_da|1|1|trunk mode mac_da:1"
  "x q|trunk mode mac_sa|0|0|"
)
for row in "${rows[@]}"; do
  IFS='|' read -r answers line want_saved want_reboot after <<<"$row"
  read -r a1 a2 <<<"$answers"
  before=$(boots)
  cli "configure terminal" "$line" "end" "reboot" "$a1" "$a2" >"$WORK/out"
  if [ "$want_reboot" = 1 ]; then
    wait_booted $((before + 1))
  else
    sleep 2  # a reboot, wrongly asked for, would have begun by now
  fi
  expect "$answers: saved '$line'" "$want_saved" "$(saved_has "$line")"
  expect "$answers: rebooted" "$want_reboot" "$(($(boots) - before))"
  if [ -n "$after" ]; then
    expect "$answers: '${after%:*}' after the boot" "${after##*:}" "$(running_has "${after%:*}")"
  fi
done

# Reset: another answer keeps the saved file; yes removes it and reboots into
# the factory settings. (The other three paths are on a per-boot file system
# here; the host test checks their removal.)
before=$(boots)
cli "reset" "n" >/dev/null
sleep 2
expect "reset refused: config kept" "1" "$(in_dev sh -c "ls $CONF 2>/dev/null | wc -l")"
expect "reset refused: no reboot" "0" "$(($(boots) - before))"
cli "reset" "y" >/dev/null
wait_booted $((before + 1))
expect "reset: config removed" "0" "$(in_dev sh -c "ls $CONF 2>/dev/null | wc -l")"
expect "reset: factory trunk" "0" "$(running_has "trunk enable")"

e2e_finish
