#!/usr/bin/env bash
# The controller's wireless schedule and MAC filter operations against the
# real core in a device with its daemons, run through zorop: a profile with a
# rule bound to an SSID, a list of two addresses denied on another SSID; both
# in the running configuration, the listed station refused by the chipset,
# and all of it kept through "write memory" and a reboot.
# Usage: zor_ops_c10_e2e.sh BUILD_DIR
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init zor-c10-e2e "$1"

ZOROP=$BUILD/tests/keltocs/zorop
zop() { in_dev "$ZOROP" "$@" >"$WORK/zop" 2>&1; }
zresult() { sed -n 's/^result: //p' "$WORK/zop"; }
zitem() { sed -n 's/^item: //p' "$WORK/zop"; }
config() { console "configure terminal" "$@" "end"; }
ifname_of() { in_dev wlsim show | awk -v s="ssid=$1" '/^ifname=/{i=substr($0, 8)} $0==s{print i; exit}'; }
# 0 when the chipset lets station $2 join the SSID named $1, else its refusal.
station_joins() {
  local i
  i=$(ifname_of "$1")
  in_dev wlsim sta del "$i" "$2" >/dev/null 2>&1
  in_dev wlsim sta add "$i" "$2" >/dev/null 2>"$WORK/join" && echo 0 || grep -c "MAC restriction refuses" "$WORK/join"
}
A=02:00:00:00:0b:01 B=02:00:00:00:0b:02 C=02:00:00:00:0c:03

e2e_start

# 1. Two SSIDs of the console; the controller's schedule and filter on them.
config "ssid office dot11radio 1/0/1" "status enable" "exit" "ssid lab dot11radio 1/1/1" "status enable" >/dev/null
zop set schedulerList '{"rule":[{"operation":1,"profileId":1,"profileName":"night"},
 {"operation":1,"ruleId":1,"profileName":"night","dayOpt":"Weekend","allTime":0,"startHour":1,"startMin":0,"endHour":2,"endMin":30}]}'
expect "profile and rule" '0 {"success":true}' "$(zresult) $(zitem)"
zop set schedulerAssoc '{"rule":[{"ssid":"lab","band":1,"profileName":"night","action":1}]}'
expect "SSID bound to the profile" '0 {"success":true}' "$(zresult) $(zitem)"
zop set schedulerGlobal '{"enable":true,"mode":0}'
expect "schedule on" '0 {"success":true}' "$(zresult) $(zitem)"
zop get schedulerList '{"rule":[{"profileName":"night"}]}'
expect "the rule as core keeps it" '0 "Weekend" 1 2 30' \
  "$(zresult) $(zitem | "$APDEV" lan "$RUN" -- jq -c '.rule[0] | .dayOpt, .startHour, .endHour, .endMin' | paste -sd' ')"

zop set macFilterList '{"rule":[{"operation":1,"listName":"blocked","listId":1},
 {"operation":1,"listName":"blocked","mac":"'$A'","ruleId":1},{"operation":1,"listName":"blocked","mac":"'$B'","ruleId":2}]}'
expect "list with two addresses" "0 none" "$(zresult) $(zitem)"
zop set macFilterAssoc '{"rule":[{"ssid":"office","band":0,"action":0,"listName":"blocked"}]}'
expect "list bound in deny mode" "0 none" "$(zresult) $(zitem)"
zop set macFilterGlobal '{"enable":true}'
expect "filter on" "0 none" "$(zresult) $(zitem)"

# 2. In the running configuration and in the chipset.
check_running() {
  local run line
  run=$(running)
  for line in '^scheduler enable$' '^scheduler profile add name "?night"?$' \
    '^scheduler profile rule add profile-name "?night"? day Monday 0 .* Saturday 1 Sunday 1 start-time 01:00 end-time 02:30$' \
    '^scheduler association-ssid ssid-name "?lab"? band 5GHz profile-name "?night"? action radio-on$' \
    '^mac-filter enable$' "^mac-filter mac-list \"blocked\" mac-rules $A\$" "^mac-filter mac-list \"blocked\" mac-rules $B\$" \
    '^mac-filter mac-list "blocked" association 2.4GHz "office" deny$'; do
    expect "$1: running configuration: $line" "1" "$(grep -cE -- "$line" <<<"$run")"
  done
  expect "$1: a listed station is refused on office" "1 1" "$(station_joins office "$A") $(station_joins office "$B")"
  expect "$1: another station joins office" "0" "$(station_joins office "$C")"
}
check_running "controller"

# 3. Saved and replayed through a reboot.
roundtrip "controller schedule and filter"
check_running "after the reboot"

e2e_finish
