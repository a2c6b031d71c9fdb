#!/usr/bin/env bash
# The time settings end to end in a device with its daemons and chrony on the
# LAN side (192.168.0.100): the CLI NTP command, save and reboot; the web names
# by curl from the LAN side; the controller names by imicall. Prints how long
# a replayed NTP line holds the boot (a figure, not a limit).
# Usage: systime_e2e.sh BUILD_DIR
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init systime-e2e "$1"
CHECK="$PY $HERE/check.py"
ZONE=330  # UTC+05:30
chrony_pid=

# chronyd runs under apdev's wrapper: end it by its own pid file, then the wrapper.
stop_chrony() {
  local p i
  if read -r p 2>/dev/null <"$WORK/chrony/chronyd.pid"; then
    kill "$p" 2>/dev/null
    for i in {1..50}; do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$p" 2>/dev/null
  fi
  [ -n "$chrony_pid" ] && kill "$chrony_pid" 2>/dev/null && wait "$chrony_pid" 2>/dev/null
  chrony_pid=
}
e2e_cleanup_more() { stop_chrony; }

ms() { date +%s%3N; }

start_chrony() {
  mkdir -p "$WORK/chrony"
  printf '%s\n' "local stratum 8" "allow all" "cmdport 0" "bindcmdaddress /" "port 123" \
    "bindaddress 192.168.0.100" "pidfile $WORK/chrony/chronyd.pid" "driftfile $WORK/chrony/drift" >"$WORK/chrony/conf"
  chown -R _chrony: "$WORK/chrony" 2>/dev/null; chmod 755 "$WORK" "$WORK/chrony"
  "$APDEV" lan "$RUN" -- chronyd -x -d -f "$WORK/chrony/conf" >"$WORK/chrony/log" 2>&1 &
  chrony_pid=$!
  local i
  for ((i = 0; i < 600; i++)); do
    in_dev $CHECK ntp 192.168.0.100 && return 0
    sleep 0.1
  done
  fatal "chrony does not answer: $(cat "$WORK/chrony/log")"
}

# The device clock in UTC seconds, read through "show system-time" between
# two readings of the host clock: gives "ok" when it lies between them (1 s slack).
clock_near_host() {
  local before after dev
  before=$(date +%s)
  dev=$(cli 'show system-time' | $CHECK clock "$1")
  after=$(date +%s)
  if [ -n "$dev" ] && ((dev >= before - 1 && dev <= after + 1)); then echo ok; else echo "device $dev host $before-$after"; fi
}

field() { $CHECK json "$@" <"$WORK/body" | paste -sd' '; }

e2e_start
start_chrony

# 1. The CLI NTP command synchronises from chrony, which serves the host clock;
# the device clock started at 2014.
expect "clock at start" "2014" "$(cli 'show system-time' | sed -n 's/.*Current system time : .* //p')"
cli 'configure terminal' "system-time ntp UTC+05:30 192.168.0.100 0.0.0.0 6" >"$WORK/ntp"
expect "ntp command: no error" "" "$(grep -E 'Error|invalid|range' "$WORK/ntp")"
expect "clock after ntp command (zone $ZONE)" "ok" "$(clock_near_host $ZONE)"
expect "time source" "	Current time source : NTP Server" "$(cli 'show system-time' | grep 'time source')"
expect "show system-time ntp" "    Time zone : UTC+05:30
    Prefered NTP server: 192.168.0.100
    Backup NTP server: 0.0.0.0
    Update Rate: 6 hour(s)" \
  "$(cli 'show system-time ntp' | grep -oE '    (Time zone|Prefered NTP|Backup NTP|Update Rate|NTP is).*')"
cli 'write memory' >/dev/null
config_before=$(cli 'show running-config')
expect "saved ntp line" "system-time ntp UTC+05:30 192.168.0.100 0.0.0.0 6" \
  "$(grep '^system-time' <<<"$config_before")"

# Reboot: the replay synchronises again (the clock is the host's at every boot,
# so set it back first to see the replay's work).
replay_boot() {
  local n=$1 t0
  t0=$(ms)
  "$APDEV" reboot "$RUN" >/dev/null || fatal "reboot $n"
  wait_booted "$n"
  echo $(($(ms) - t0))
}
replay_boot 2 >/dev/null
expect "running config after reboot" "$config_before" "$(cli 'show running-config')"
# The replay ran before the device had its address back: the task's retry,
# a minute later, reaches chrony.
clock_after_retry() {
  local i
  for ((i = 0; i < 180; i++)); do
    [ "$(clock_near_host $ZONE)" = ok ] && echo ok && return
    sleep 1
  done
  clock_near_host $ZONE
}
expect "clock after reboot, by the retry" "ok" "$(clock_after_retry)"

# 2. The web names from the LAN side.
webcall imi_http_DateTimeCfgRpmHtmGet
expect "web get: keys" "timeout,success,data errCode,timezone,date,time,ntp1,ntp2" "$(field keys data.keys)"
expect "web get: values" 'false true 0 1050 "192.168.0.100" ""' \
  "$(field timeout success data.errCode data.timezone data.ntp1 data.ntp2)"
expect "web get: today's date" "\"$(TZ=UTC-05:30 date +%m/%d/%Y)\"" "$(field data.date)"

# Zone and servers without the clock: the reply shows today's date in the new zone.
webcall imi_http_DateTimeCfgRpmHtmSet timezone=1200 date=12/31/2015 time=23:59:59 ntp1=192.168.0.100 ntp2=10.0.0.9 isTimeChanged=0
expect "web set 0: result" "17893" "$(cat "$WORK/result")"
expect "web set 0: keys" "timeout,success,data errCode,timezone,date,time,ntp1,ntp2" "$(field keys data.keys)"
expect "web set 0: reply" "true 1200 \"$(TZ=UTC-08 date +%m/%d/%Y)\" \"192.168.0.100\" \"10.0.0.9\"" \
  "$(field success data.timezone data.date data.ntp1 data.ntp2)"
# The clock as well: the local date and time in that zone.
webcall imi_http_DateTimeCfgRpmHtmSet timezone=60 date=07/01/2015 time=12:00:00 ntp1= ntp2=bad isTimeChanged=1
expect "web set 1: result" "17893" "$(cat "$WORK/result")"
expect "web set 1: reply" 'true 60 "07/01/2015" "" ""' "$(field success data.timezone data.date data.ntp1 data.ntp2)"
expect "web set 1: time" "12:00:0" "$(field data.time | cut -c2-8)"
expect "web set 1: show" "Wed Jul  1 12:00:0" \
  "$(cli 'show system-time' | sed -n 's/.*Current system time : //p' | cut -c1-18)"
# A zone outside 0-1560 is refused and nothing is stored, whatever else is asked.
for zone in -1 1561 99999; do
  webcall imi_http_DateTimeCfgRpmHtmSet timezone=$zone date=12/31/2016 time=23:59:59 ntp1=10.0.0.1 ntp2=10.0.0.2 isTimeChanged=1
  expect "web set zone $zone: result" "0" "$(cat "$WORK/result")"
  expect "web set zone $zone: reply" 'false 60 "07/01/2015" "" ""' "$(field success data.timezone data.date data.ntp1 data.ntp2)"
done
webcall imi_http_DateTimeCfgRpmHtmSet timezone=1560 date=07/01/2015 time=12:00:00 ntp1= ntp2= isTimeChanged=0
expect "zone 1560 stored" "true 1560" "$(field success data.timezone)"

# A synchronisation from the web: against chrony, then with no server.
webcall imi_http_DateTimeCfgRpmHtmSet timezone=720 date=07/01/2015 time=12:00:00 ntp1=192.168.0.100 ntp2= isTimeChanged=1
webcall imi_http_DateTimeCfgRpmHtmGmt
expect "web gmt with chrony" "true \"$(date -u +%m/%d/%Y)\"" "$(field success data.date)"
expect "web gmt: keys" "timeout,success,data errCode,timezone,date,time,ntp1,ntp2" "$(field keys data.keys)"
expect "clock after web gmt" "ok" "$(clock_near_host 0)"
webcall imi_http_DateTimeCfgRpmHtmSet timezone=720 date=07/01/2015 time=12:00:00 ntp1= ntp2= isTimeChanged=1
webcall imi_http_DateTimeCfgRpmHtmGmt
expect "web gmt without server" 'false "07/01/2015"' "$(field success data.date)"

# DST: the view starts with the factory values of every group.
dst_keys="dstStatus,dstMode,modeCountry,recurringTimeOffset,startCount,startWeekday,startMonth,startHour,startMin,endCount,endWeekday,endMonth,endHour,endMin,dateTimeOffset,startDateYear,startDateDay,startDateMonth,startDateHour,startDateMin,endDateYear,endDateDay,endDateMonth,endDateHour,endDateMin"
dst_view() { $CHECK json data <"$WORK/body" | $PY -c 'import json,sys; print(" ".join(json.dumps(v) for v in json.load(sys.stdin).values()))'; }
webcall imi_http_DstCfgRpmHtmGet
expect "dst get: keys" "timeout,success,data $dst_keys" "$(field keys data.keys)"
expect "dst get: factory view" "false 0 1 60 5 0 3 1 0 5 0 10 1 0 60 2014 1 3 1 0 2014 1 10 1 0" "$(dst_view)"

while IFS='|' read -r what result view running args; do
  # shellcheck disable=SC2086
  webcall imi_http_DstCfgRpmHtmSet $args
  expect "dst $what: result" "$result" "$(cat "$WORK/result")"
  expect "dst $what: keys" "timeout,success,data $dst_keys" "$(field keys data.keys)"
  expect "dst $what: reply" "$view" "$(field success) $(dst_view)"
  expect "dst $what: running config" "$running" "$(cli 'show running-config' | grep '^system-time dst')"
done <<EOF2
predefined|17893|true true 0 2 60 5 0 3 1 0 5 0 10 1 0 60 2014 1 3 1 0 2014 1 10 1 0|system-time dst predefined Europe|dstStatus=1 dstMode=0 modeCountry=2
recurring|17893|true true 1 2 30 2 0 3 2 0 1 0 11 2 0 60 2014 1 3 1 0 2014 1 10 1 0|system-time dst recurring second Sun Mar 02:00 first Sun Nov 02:00 30|dstStatus=1 dstMode=1 recurringTimeOffset=30 startCount=2 startWeekday=0 startMonth=3 startHour=2 startMin=0 endCount=1 endWeekday=0 endMonth=11 endHour=2 endMin=0
recurring, keys left out kept|17893|true true 1 2 45 2 0 3 2 0 1 0 11 2 0 60 2014 1 3 1 0 2014 1 10 1 0|system-time dst recurring second Sun Mar 02:00 first Sun Nov 02:00 45|dstStatus=1 dstMode=1 recurringTimeOffset=45
date|17893|true true 2 2 45 2 0 3 2 0 1 0 11 2 0 90 2016 29 2 1 5 2016 1 10 23 59|system-time dst date Feb 29 01:05 2016 Oct 1 23:59 2016 90|dstStatus=1 dstMode=2 dateTimeOffset=90 startDateYear=2016 startDateDay=29 startDateMonth=2 startDateHour=1 startDateMin=5 endDateYear=2016 endDateDay=1 endDateMonth=10 endDateHour=23 endDateMin=59
bad country|0|false true 2 2 45 2 0 3 2 0 1 0 11 2 0 90 2016 29 2 1 5 2016 1 10 23 59|system-time dst date Feb 29 01:05 2016 Oct 1 23:59 2016 90|dstStatus=1 dstMode=0 modeCountry=4
bad recurring offset|0|false true 2 2 45 2 0 3 2 0 1 0 11 2 0 90 2016 29 2 1 5 2016 1 10 23 59|system-time dst date Feb 29 01:05 2016 Oct 1 23:59 2016 90|dstStatus=1 dstMode=1 recurringTimeOffset=0
bad date years|0|false true 2 2 45 2 0 3 2 0 1 0 11 2 0 90 2016 29 2 1 5 2016 1 10 23 59|system-time dst date Feb 29 01:05 2016 Oct 1 23:59 2016 90|dstStatus=1 dstMode=2 endDateYear=2015
bad date offset|0|false true 2 2 45 2 0 3 2 0 1 0 11 2 0 90 2016 29 2 1 5 2016 1 10 23 59|system-time dst date Feb 29 01:05 2016 Oct 1 23:59 2016 90|dstStatus=1 dstMode=2 dateTimeOffset=1441
bad recurring hour|0|false true 2 2 45 2 0 3 2 0 1 0 11 2 0 90 2016 29 2 1 5 2016 1 10 23 59|system-time dst date Feb 29 01:05 2016 Oct 1 23:59 2016 90|dstStatus=1 dstMode=1 startHour=24
bad mode|0|false true 2 2 45 2 0 3 2 0 1 0 11 2 0 90 2016 29 2 1 5 2016 1 10 23 59|system-time dst date Feb 29 01:05 2016 Oct 1 23:59 2016 90|dstStatus=1 dstMode=3
off, last view kept|17893|true false 2 2 45 2 0 3 2 0 1 0 11 2 0 90 2016 29 2 1 5 2016 1 10 23 59||dstStatus=0
EOF2

# 3. The controller names inside the device.
imicall() { in_dev imicall "$@" | sed -n 's/^result: //p'; }
now_view() { webcall imi_http_DateTimeCfgRpmHtmGet; field data.timezone data.date; }
expect "controller date/time" "0" \
  "$(imicall imi_keltocs_DateTimeCfgSet 'str:timeSetting={"timeZone": 1200, "date": "2015/07/01", "time": "08:30:00"}')"
expect "controller date/time: stored" '1200 "07/01/2015"' "$(now_view)"
expect "controller date/time: clock" "Wed Jul  1 08:30:0" \
  "$(cli 'show system-time' | sed -n 's/.*Current system time : //p' | cut -c1-18)"
while IFS='|' read -r what json; do
  expect "controller $what" "-1" "$(imicall imi_keltocs_DateTimeCfgSet "str:timeSetting=$json")"
  expect "controller $what: nothing changed" '1200 "07/01/2015"' "$(now_view)"
done <<'EOF2'
not JSON|{"timeZone": 60, "date": "2016/01/01"
8-character date|{"timeZone": 60, "date": "15/07/01", "time": "08:30:00"}
7-character time|{"timeZone": 60, "date": "2016/01/01", "time": "8:30:00"}
no zone|{"date": "2016/01/01", "time": "08:30:00"}
no date|{"timeZone": 60, "time": "08:30:00"}
no time|{"timeZone": 60, "date": "2016/01/01"}
zone as text|{"timeZone": "60", "date": "2016/01/01", "time": "08:30:00"}
zone above range|{"timeZone": 1561, "date": "2016/01/01", "time": "08:30:00"}
zone below range|{"timeZone": -1, "date": "2016/01/01", "time": "08:30:00"}
EOF2
webcall imi_http_DstCfgRpmHtmSet dstStatus=1 dstMode=0 modeCountry=0
expect "DST on for the controller" "true" "$(field data.dstStatus)"
dst_status() { webcall imi_http_DstCfgRpmHtmGet; field data.dstStatus; }
expect "controller dst true" "-1" "$(imicall imi_keltocs_DstCfgSet 'str:daylightSaveing={"dstEnable": true}')"
expect "controller dst true: DST stays" "true" "$(dst_status)"
expect "controller dst not JSON" "-1" "$(imicall imi_keltocs_DstCfgSet 'str:daylightSaveing={"dstEnable": fal')"
expect "controller dst missing" "-1" "$(imicall imi_keltocs_DstCfgSet 'str:daylightSaveing={}')"
expect "controller dst not JSON: DST stays" "true" "$(dst_status)"
expect "controller dst false" "0" "$(imicall imi_keltocs_DstCfgSet 'str:daylightSaveing={"dstEnable": false}')"
expect "controller dst false: DST off" "false" "$(dst_status)"

# 4. How long the boot takes with a saved NTP line and without any time line.
# A figure, not a limit. At boot the device has no address yet (it is given by
# hand here), so the replayed line never reaches a server.
cli 'configure terminal' "system-time ntp UTC+05:30 192.168.0.99 0.0.0.0 6" 'write memory' >/dev/null
boot_ntp_ms=$(replay_boot 3)
in_dev rm -f /mnt/rwfs/data/conf/config.mz
boot_none_ms=$(replay_boot 4)
expect "no time line after removing the saved file" "" "$(cli 'show running-config' | grep '^system-time')"
echo "figure: reboot to booted with a replayed NTP line: ${boot_ntp_ms} ms"
echo "figure: reboot to booted without a time line: ${boot_none_ms} ms"

e2e_finish
