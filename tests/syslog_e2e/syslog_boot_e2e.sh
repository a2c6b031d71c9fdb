#!/usr/bin/env bash
# The log daemon in a device that starts its own daemons: it starts before
# core, so core's replay of the saved "logging" lines reaches it at every boot;
# the flash log holds across core's reboot; a replayed server gets the records
# of the new boot (rsyslog on the LAN side).
# Usage: syslog_boot_e2e.sh BUILD_DIR SYSLOG_SEND
set -uo pipefail

. "$(dirname "$0")/../support/device_e2e.sh"
e2e_init syslog-e2e "$1"
SEND=$2
rsyslog_pid=

# rsyslogd runs under apdev's wrapper: end it by its own pid file, then the wrapper.
stop_rsyslog() {
  local p=
  read -r p 2>/dev/null <"$WORK/rsyslog.pid"   # no newline at its end: read fails, p is set
  [ -n "$p" ] && kill "$p" 2>/dev/null
  [ -n "$rsyslog_pid" ] && wait "$rsyslog_pid" 2>/dev/null
  rsyslog_pid=
}
e2e_cleanup_more() { stop_rsyslog; }

start_rsyslog() {
  cat >"$WORK/rsyslog.conf" <<EOF2
global(workDirectory="$WORK")
module(load="imudp")
template(name="raw" type="string" string="%rawmsg%\n")
ruleset(name="in") { action(type="omfile" file="$WORK/received" template="raw") }
input(type="imudp" address="192.168.0.100" port="5514" ruleset="in")
EOF2
  "$APDEV" lan "$RUN" -- rsyslogd -n -f "$WORK/rsyslog.conf" -i "$WORK/rsyslog.pid" >"$WORK/rsyslog.log" 2>&1 &
  rsyslog_pid=$!
  local i
  for ((i = 0; i < 600; i++)); do
    grep -qs '^probe$' "$WORK/received" && return 0
    in_dev bash -c 'echo probe >/dev/udp/192.168.0.100/5514' 2>/dev/null
    sleep 0.1
  done
  fatal "rsyslog does not receive: $(cat "$WORK/rsyslog.log")"
}

# Waits until the RAM ring shows $1.
wait_in_buffer() {
  local i
  for ((i = 0; i < 600; i++)); do
    cli 'show logging buffer' | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fatal "not in the RAM ring: $1"
}

e2e_start
start_rsyslog
expect "start order" "start mzsyslogd|start core" \
  "$(grep -oE 'start (mzsyslogd|core)$' "$RUN/log/init.log" | paste -sd '|')"

lines=("logging file_flash" "logging file_flash_periodic 24" "logging host_index 1 192.168.0.100 5 port 5514")
cli 'configure terminal' "${lines[@]}" 'write memory' >/dev/null
in_dev "$SEND" 0x20300003 e2e-boot-1
wait_in_buffer "partition e2e-boot-1 ."
cli 'reboot now' >/dev/null
wait_booted 2

# core's replay at boot reached the daemon, started before it.
expect "saved lines replayed" "$(printf '%s\n' "${lines[@]}")" "$(cli 'show running-config' | grep '^logging')"
expect "no late start" "" "$(grep 'did not finish' "$RUN/log/init.log")"
# Written back before the reboot, although the period is a day.
expect "flash log after reboot" "1" \
  "$(cli 'show logging flash' | grep -cE '#[0-9-]{10} [0-9:]{8},\[Nvrammanager\]/2/Failed to find partition e2e-boot-1 \.$')"
# The replayed server gets the new boot's records, from the device's address.
in_dev "$SEND" 0x20300003 e2e-boot-2
for ((i = 0; i < 600; i++)); do grep -qs 'e2e-boot-2' "$WORK/received" && break; sleep 0.1; done
expect "datagram of the new boot" "1" \
  "$(grep -cE '^<130>[0-9-]{10} [0-9:]{8} 192\.168\.0\.254 20403 Failed to find partition e2e-boot-2 \.$' "$WORK/received")"

e2e_finish
