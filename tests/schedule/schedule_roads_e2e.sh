#!/usr/bin/env bash
# The schedule's web names (curl from the LAN side, replies read with jq there)
# and controller names (imicall, class 3, "rule" as a jumbo text) in a device
# with its daemons: the edge cases and refusals, then one schedule built only
# through the web and one only through the controller, "write memory" and a
# real reboot: the same running configuration and the same replies but the ids.
# Usage: schedule_roads_e2e.sh BUILD_DIR
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init schedule-roads "$1"
# A MAC whose digits have letters, so the case of the MAC text matters.
export AP_MAC=AA:BB:CC:00:11:22

field() { "$APDEV" lan "$RUN" -- jq -c "$@" <"$WORK/body"; }
result() { cat "$WORK/result"; }
console() {
  { echo enable; printf '%s\n' "$@"; } | timeout 60 "$APDEV" exec "$RUN" -- "$BUILD/devbin/console" 2>/dev/null |
    tr -d '\r' | sed 's/^\(ap[^ ]*[>#]\)*//'
}
running() { console "show running-config" | sed -n '/^Building\|^Current/d;p'; }
logged() { console "show logging buffer" | grep -cF -- "$1"; }
ctl() { zor -c 3 "$@"; }
# Web rule documents of profile "$1": extra members $2, then the four times.
wrule() { printf '{"proName":"%s"%s,"start_hour":"%s","start_min":"%s","end_hour":"%s","end_min":"%s"}' "$@"; }

e2e_start

# 1. The web: edge cases and refusals, one table of calls.
webcall imi_http_scheduleAddProfile 'profile={"profileName":"web office"}'
expect "web profile added" '17893 ["web office"]' "$(result) $(field '[.data[].profileName]')"
webcall imi_http_scheduleAddRule "rule=$(wrule "web office" "" 8 0 18 0)"
expect "weekDay absent: Weekday" '17893 ["Weekday",1,1,1,1,1,0,0,0,"08:00","18:00"]' \
  "$(result) $(field '.data[0]|[.dayOpt,.dayVal_mon,.dayVal_tue,.dayVal_wed,.dayVal_thu,.dayVal_fri,.dayVal_sat,.dayVal_sun,.allDay,.tStart,.tEnd]')"
webcall imi_http_scheduleAddRule "rule=$(wrule "web office" ',"weekDay":"1","dayTime":"0"' 0 0 23 59)"
expect "dayTime 0 and 00:00-23:59: all day" '17893 ["Weekend",1,"00:00","23:59"]' \
  "$(result) $(field '.data[1]|[.dayOpt,.allDay,.tStart,.tEnd]')"
while IFS='|' read -r what extra sh sm eh em; do
  webcall imi_http_scheduleAddRule "rule=$(wrule "web office" "$extra" "$sh" "$sm" "$eh" "$em")"
  expect "refused: $what" '17893 -1 false 2' "$(result) $(field '.error, .success, (.data|length)' | paste -sd' ')"
done <<'EOF'
weekDay 3 without days|,"weekDay":"3"|8|0|9|0
08:00-17:60||8|0|17|60
00:00-30:00||0|0|30|0
18:00-08:00||18|0|8|0
256:00-257:30||256|0|257|30
EOF
webcall imi_http_scheduleAddProfile 'profile={"profileName":"full"}'
for h in 0 1 2 3 4 5 6 7; do webcall imi_http_scheduleAddRule "rule=$(wrule full "" "$h" 0 23 0)"; done
webcall imi_http_scheduleAddRule "rule=$(wrule full "" 9 0 23 0)"
expect "ninth rule: refused, the list unchanged" '17893 -1 false 8' \
  "$(result) $(field '.error, .success, (.data|length)' | paste -sd' ')"
expect "ninth rule logged" 1 "$(logged "Failed to add a rule to schedule profile full.")"
expect "refused rules logged" 5 "$(logged "Failed to add a rule to schedule profile web office.")"
full_id=$(field '.data[0].profileId')
webcall imi_http_scheduleDelProfile "profileId=$full_id"
expect "profile deleted" '17893 ["web office"]' "$(result) $(field '[.data[].profileName]')"
for bad in 'rule={"proName":"web office","weekDay":"4"}' 'rule={"proName":"nosuch"}' 'rule={"proName":' \
  'rule={"proName":"web office","start_hour":8}'; do
  webcall imi_http_scheduleAddRule "$bad"
  expect "handler refusal: $bad" "-1 " "$(result) $(cat "$WORK/body")"
done

webcall imi_http_scheduleGetAssoSsid
ssid2=$(field -r '[.data[]|select(.band=="2.4GHz")][0].ssid')
ssid5=$(field -r '[.data[]|select(.band=="5GHz")][0].ssid')
[ -n "$ssid2" ] && [ -n "$ssid5" ] || fatal "factory SSIDs in the association list"
webcall imi_http_scheduleSetAssoSsid "ssid=$ssid2" radio=0 "profileName=web office" action=1
set_result=$(result)
webcall imi_http_scheduleGetAssoSsid
expect "SSID associated" '17893 "web office"' "$set_result $(field --arg s "$ssid2" '.data[]|select(.ssid==$s)|.profileName')"
webcall imi_http_scheduleSetAssoSsid "ssid=$ssid2" radio=0 profileName=++++ action=1
webcall imi_http_scheduleGetAssoSsid
expect "\"++++\" detaches" '"++++" -1' "$(field --arg s "$ssid2" '.data[]|select(.ssid==$s)|.profileName, .profileId' | paste -sd' ')"
webcall imi_http_scheduleSetAssoSsid "ssid=$ssid2" radio=0 "profileName=web office" action=1
webcall imi_http_scheduleSetAssoSsid "ssid=$ssid5" radio=1 "profileName=web office" action=0
webcall imi_http_scheduleSetAssoAp mac=aa-BB-cc-00-11-22 "profileName=web office" action=1
webcall imi_http_scheduleGetAssoAp
expect "MAC text of either case" '["AA-BB-CC-00-11-22","web office",1]' "$(field '.data[0]|[.mac,.profileName,.action]')"
webcall imi_http_scheduleSetAssoAp mac=aa-BB-cc-00-11-2 "profileName=web office" action=0
expect "short MAC text" "-1" "$(result)"
webcall imi_http_scheduleSetBasic schedule-status=1 schedule-type=0
expect "basic" '17893 {"status":"on","scheduler_type":0}' "$(result) $(field .data)"

# 2. The controller: edge cases with the mended results.
ctl imi_keltocs_scheduleAddProfile int:profileId=0 "str:profileName=ctl night"
expect "controller profile" 0 "$(result)"
ctl imi_keltocs_scheduleAddProfile int:profileId=1 str:profileName=dup
expect "a profile id in use" -1 "$(result)"
ctl imi_keltocs_scheduleAddRule 'jumbo:rule={"ruleId":0,"profileName":"ctl night","dayOpt":"Every Day","startHour":1,"endHour":5}'
expect "\"Every Day\" accepted" 0 "$(result)"
ctl imi_keltocs_scheduleGetRule "str:profileName=ctl night"
every_id=$(field '.rule[0].ruleId')
ctl imi_keltocs_scheduleAddRule 'jumbo:rule={"ruleId":0,"profileName":"ctl night","dayOpt":"Daily","startHour":1,"endHour":6}'
expect "\"Daily\" refused" -1 "$(result)"
ctl imi_keltocs_scheduleAddRule 'jumbo:rule={"ruleId":57,"profileName":"ctl night","dayOpt":"Select Days","daySat":1,"allTime":1}'
expect "rule 57" 0 "$(result)"
ctl imi_keltocs_scheduleAddRule 'jumbo:rule={"ruleId":57,"profileName":"ctl night","dayOpt":"Weekend","allTime":1}'
expect "rule id 57 in use" -1 "$(result)"
ctl imi_keltocs_scheduleModRule 'jumbo:rule={"ruleId":9,"profileName":"ctl night","oldDayOpt":"Everyday","oldStartHour":1,"oldEndHour":5,"dayOpt":"Weekday","startHour":2,"startMin":30,"endHour":5}'
expect "change by content" 0 "$(result)"
ctl imi_keltocs_scheduleGetRule "str:profileName=ctl night"
expect "the changed rule keeps its id" "[[$every_id,\"Weekday\",2,30],[57,\"Selectdays\",0,0]]" \
  "$(field '[.rule[]|[.ruleId,.dayOpt,.startHour,.startMin]]')"
expect "Saturday read as daySta" '[1,0]' "$(field '.rule[1]|[.daySta,.daySun]')"
ctl imi_keltocs_scheduleDelRule 'jumbo:rule={"profileName":"ctl night","dayOpt":"Select Days","daySat":1,"startHour":0,"startMin":0,"endHour":23,"endMin":59}'
expect "all-day rule found by 00:00-23:59" 0 "$(result)"
ctl imi_keltocs_scheduleAddRule 'jumbo:rule={"ruleId":0,"profileName":"ctl night","dayOpt":"Select Days","daySat":1,"daySun":1,"allTime":1}'
for doc in '{"ruleId":0,"profileName":"ctl night","startHour":1,"endHour":2}' \
  '{"ruleId":0,"profileName":"ctl night","dayOpt":"Weekday","allTime":2}' \
  '{"ruleId":0,"profileName":"ctl night","dayOpt":"Weekday","startHour":1e30}' \
  '{"ruleId":0,"profileName":"ctl night","dayOpt":"Weekday","startHour":-1}' \
  '{"ruleId":0,"profileName":"ctl night","dayOpt":"Weekday","startHour":"1"}' '[[[[[[{}]]]]]]' '{"ruleId":'; do
  ctl imi_keltocs_scheduleAddRule "jumbo:rule=$doc"
  expect "controller refusal: $doc" -1 "$(result)"
done
ctl imi_keltocs_scheduleSetAssoSsid "str:ssid=$ssid5" uint:radio=1 "str:profileName=ctl night" uint:action=1
expect "controller SSID association" 0 "$(result)"
ctl imi_keltocs_scheduleGetAssoSsid
expect "controller lists radio 1" '["ctl night",1,1]' \
  "$("$APDEV" lan "$RUN" -- jq -c --arg s "$ssid5" '.rule[]|select(.ssid==$s)|[.profileName,.band,.action]' <"$WORK/body")"
ctl imi_keltocs_scheduleSetAssoAp str:mac=aa:bb:cc:00:11:22 "str:profileName=ctl night" uint:action=0
expect "controller AP association" 0 "$(result)"
ctl imi_keltocs_scheduleSetBasic uint:schedule-status=1 uint:schedule-type=1
expect "controller basic" 0 "$(result)"

# 3. Save, reboot: the same running configuration, the same replies but the ids.
ids='walk(if type == "object" then del(.key, .profileId, .ruleId) else . end)'
snapshot() {
  local out="" n
  for n in imi_http_scheduleGetBasic imi_http_scheduleGetProfile imi_http_scheduleGetAssoSsid imi_http_scheduleGetAssoAp; do
    webcall "$n"
    out+="$n $(field "$ids")"$'\n'
  done
  webcall imi_http_scheduleGetRule "profileName=web office"
  out+="web rules $(field "$ids")"$'\n'
  for n in imi_keltocs_scheduleGetBasic imi_keltocs_scheduleGetProfile imi_keltocs_scheduleGetAssoSsid imi_keltocs_scheduleGetAssoAp; do
    ctl "$n"
    out+="$n $(field "$ids")"$'\n'
  done
  ctl imi_keltocs_scheduleGetRule "str:profileName=ctl night"
  out+="controller rules $(field "$ids")"
  echo "$out"
}
expect "scheduler lines before saving" 11 "$(running | grep -c '^scheduler')"
console "write memory" >/dev/null
before=$(running)
replies=$(snapshot)
"$APDEV" reboot "$RUN" >/dev/null || fatal "reboot"
wait_booted 2
expect "running configuration after the reboot" "$before" "$(running)"
expect "replies after the reboot" "$replies" "$(snapshot)"

e2e_finish
