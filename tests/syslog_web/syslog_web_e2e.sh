#!/usr/bin/env bash
# The log daemon's web names through the web server (curl on the LAN side) and
# its controller names through imicall, in a device that starts its own
# daemons: a refused server leaves the saved file alone; a change is saved and
# reads back the same after a reboot; the ring as "/tmp/syslog" (jq); the
# controller settings and its list, in steps, across a clear and a wrap.
# Usage: syslog_web_e2e.sh BUILD_DIR SYSLOG_BURST
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init syslog-web "$1"
BURST=$2
CONFIG=/mnt/rwfs/data/conf/config.mz
CRITICAL=0x20300003  # severity 2: "Failed to find partition %s ."
INFO=0x60701004      # severity 6, no text

getcfg() { webcall imi_HttpSyslogGetCfg; }
data() { jq -r ".data.$1" "$WORK/body"; }
# The record numbers ("n<k>") of the controller's list, one line, newest first.
keltocs_list() {
  zor -p 6 imi_keltocs_LogListGet
  [ "$(cat "$WORK/result")" = 0 ] || { echo "result $(cat "$WORK/result")"; return; }
  jq -r '[.[] | .logContent | select(test("partition n[0-9]+ ")) | capture("partition n(?<k>[0-9]+) ").k] | join(" ")' "$WORK/body"
}
# Lists until one is empty: every number, in arrival order (oldest first).
drain() {
  local l out="" i
  for ((i = 0; i < 50; i++)); do
    l=$(keltocs_list)
    [ -z "$l" ] && break
    out="$out $(tr ' ' '\n' <<<"$l" | tac | tr '\n' ' ')"
  done
  tr -s ' ' <<<"$out" | sed 's/^ //; s/ $//'
}
seqrange() { seq -s ' ' "$@"; }

e2e_start

# A refused server: the mail already stored, no document, nothing saved.
in_dev cat "$CONFIG" >"$WORK/config.before" 2>/dev/null
webcall imi_HttpSyslogSetCfg smtpSvr=mx.lan.example serverEnable=true serverIp=224.0.0.1 serverPort=5514
expect "224.0.0.1 refused" -1 "$(cat "$WORK/result")"
expect "no document" "" "$(cat "$WORK/body")"
expect "nothing saved" "$(md5sum <"$WORK/config.before")" "$(in_dev cat "$CONFIG" 2>/dev/null | md5sum)"
getcfg
expect "the mail stayed stored" mx.lan.example "$(data smtpSvr)"

# Values the boot's replay would refuse are refused now.
for form in "mailEnable=true mailTime=2 mailHourHour=25" "mailEnable=true mailTime=1 every_day_time=24:61" \
            "serverEnable=true serverIp=10.0.0.9 serverPort=70000"; do
  # shellcheck disable=SC2086
  webcall imi_HttpSyslogSetCfg $form
  expect "refused: $form" -1 "$(cat "$WORK/result")"
done

# A change is saved; a reboot gives the same document.
webcall imi_HttpSyslogSetCfg mailEnable=true mailTime=1 every_day_time=08:05 smtpSvr=192.168.0.100 \
  mailFrom=ap@lan.example mailTo=admin@lan.example mailAuth=true mailUsername=loguser mailPassword=logpass \
  serverEnable=true serverIp=10.0.0.9 serverPort=5514 nvramEnable=true
expect "set" 0 "$(cat "$WORK/result")"
cp "$WORK/body" "$WORK/set.json"
expect "mailTime" 1 "$(data mailTime)"
expect "every_day_time" 08:05 "$(data every_day_time)"
expect "no password in the reply" "" "$(data mailPassword)"
in_dev cat "$CONFIG" >"$WORK/config.after"
for line in "logging auto_mail" "logging smtp_addr 192.168.0.100" "logging time_interval 0" "logging time_hour 8" \
            "logging time_minute 5" "logging host_index 1 10.0.0.9 6 port 5514" "logging file_flash" \
            "logging user_name loguser"; do
  expect "saved: $line" 1 "$(grep -cx -- "$line" <(tr -d '\r' <"$WORK/config.after"))"
done
cli 'reboot now' >/dev/null
wait_booted 2
getcfg
expect "the same document after a reboot" "$(jq -S . "$WORK/set.json")" "$(jq -S . "$WORK/body")"

# The controller's settings: "log_Config" as a jumbo text.
zor -p 6 imi_keltocs_LogCfgSet 'jumbo:log_Config={"mailEnable":1,"TimeMode":1,"fixationTimeHour":6,"logServerEnable":0,"nvramEnable":0}'
expect "log_Config applied" 0 "$(cat "$WORK/result")"
getcfg
expect "hour from the controller" 6 "$(data mailDayHour)"
expect "minute kept" 5 "$(data mailDayMin)"
expect "server off" false "$(data serverEnable)"
for doc in '{"mailEnable":1,"TimeMode":2,"periodTimeHour":25}' '{mailEnable' ; do
  zor -p 6 imi_keltocs_LogCfgSet "jumbo:log_Config=$doc"
  expect "refused: $doc" -1 "$(cat "$WORK/result")"
done

# The ring as /tmp/syslog: 300 records, newest first; an empty ring.
cli 'clear logging buffer' >/dev/null
in_dev "$BURST" "$CRITICAL" 0 300 || fatal "records not sent"
for ((i = 0; i < 300; i++)); do cli 'show logging buffer' | grep -q 'partition n299 ' && break; sleep 0.2; done
webcall imi_HttpSyslogGetLogList
expect "log list" 0 "$(cat "$WORK/result")"
expect "newest first" "n299 n298 n0" "$(jq -r '[.data[] | .msg | select(test("partition n[0-9]+ ")) | capture("partition (?<k>n[0-9]+) ").k] | "\(.[0]) \(.[1]) \(.[-1])"' "$WORK/body")"
expect "the file is the answer" "$(jq -S . "$WORK/body")" "$(in_dev cat /tmp/syslog | tr -d '\0' | jq -S .)"
expect "the file is the daemon's alone" 600 "$(in_dev stat -c %a /tmp/syslog)"
cli 'clear logging buffer' >/dev/null
webcall imi_HttpSyslogGetLogList
expect "empty ring" "[]" "$(jq -c '.data | map(select(.msg | test("partition n")))' "$WORK/body")"

# The controller's list: 255..0, then 299..256, then nothing.
drain >/dev/null
cli 'clear logging buffer' >/dev/null
in_dev "$BURST" "$CRITICAL" 0 300 || fatal "records not sent"
for ((i = 0; i < 300; i++)); do cli 'show logging buffer' | grep -q 'partition n299 ' && break; sleep 0.2; done
expect "first list" "$(seqrange 255 -1 0)" "$(keltocs_list)"
expect "second list" "$(seqrange 299 -1 256)" "$(keltocs_list)"
expect "nothing new" "" "$(keltocs_list)"

# Across a clear and a wrap every new severe record arrives once, in order.
cli 'clear logging buffer' >/dev/null
in_dev "$BURST" "$CRITICAL" 1000 50
in_dev "$BURST" "$INFO" 0 20
for ((i = 0; i < 300; i++)); do cli 'show logging buffer' | grep -q 'partition n1049 ' && break; sleep 0.2; done
got=$(drain)
in_dev "$BURST" "$CRITICAL" 1050 1000
for ((i = 0; i < 300; i++)); do cli 'show logging buffer' | grep -q 'partition n2049 ' && break; sleep 0.2; done
got="$got $(drain)"
expect "each record once, in order" "$(seqrange 1000 2049)" "$got"

e2e_finish
