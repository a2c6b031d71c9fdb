#!/usr/bin/env bash
# MAC filter lists end to end in a device with its daemons: typed at the
# console, shown, saved and replayed through a real reboot (the chipset's modes
# and lists as before), the web pages from the LAN side (curl, jq there), the
# controller's names through imicall, and bad input on the three roads.
# Usage: macfilter_roundtrip_e2e.sh BUILD_DIR
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init macfilter-e2e "$1"

field() { "$APDEV" lan "$RUN" -- jq -c "$1" <"$WORK/body"; }
result() { cat "$WORK/result"; }
console() {
  { echo enable; printf '%s\n' "$@"; } | timeout 60 "$APDEV" exec "$RUN" -- "$BUILD/devbin/console" 2>/dev/null |
    tr -d '\r' | sed 's/^\(ap[^ ]*[>#]\)*//'
}
config() { console "configure terminal" "$@" "end"; }
running() { console "show running-config" | sed -n '/^Building\|^Current/d;p'; }
filter_lines() { running | grep '^mac-filter'; }
# The chipset's interface of the SSID named $1.
ifname_of() { in_dev wlsim show | awk -v s="ssid=$1" '/^ifname=/{i=substr($0, 8)} $0==s{print i; exit}'; }
# "macmode maclist" of the SSID named $1.
restriction() {
  local i
  i=$(ifname_of "$1")
  echo "$(in_dev wlsim vap "$i" | sed -n 's/^macmode=//p') $(in_dev wlsim vap "$i" | sed -n 's/^maclist=//p')"
}
chipset() { for s in office guest lab; do echo "$s: $(restriction "$s")"; done; }
boot=1
roundtrip() {
  console "write memory" >/dev/null
  local before onair
  before=$(running)
  onair=$(chipset)
  "$APDEV" reboot "$RUN" >/dev/null || fatal "reboot"
  boot=$((boot + 1))
  wait_booted "$boot"
  expect "$1: running configuration after the reboot" "$before" "$(running)"
  expect "$1: the chipset's modes and lists after the reboot" "$onair" "$(chipset)"
}

A=02:00:00:00:0a:01 B=02:00:00:00:0b:02 C=02:00:00:00:0c:03

e2e_start

# 1. The console of a fresh device: three SSIDs, two lists, three bindings.
config "ssid office dot11radio 1/0/1" "status enable" "exit" "ssid guest dot11radio 1/0/1" "status enable" "exit" \
  "ssid lab dot11radio 1/1/1" "status enable" >/dev/null
out=$(config "mac-filter mac-list staff" "mac-filter mac-list staff mac-rules $A" "mac-filter mac-list staff mac-rules $B" \
  'mac-filter mac-list "guest list"' "mac-filter mac-list \"guest list\" mac-rules $C" \
  "mac-filter mac-list staff association 2.4GHz office allow" "mac-filter mac-list staff association 5GHz lab allow" \
  'mac-filter mac-list "guest list" association 2.4GHz guest deny' "mac-filter enable")
expect "console: nothing refused" "" "$(grep -v '^$' <<<"$out")"
expect "show mac-filter" "macfilter status:
	enabled
maclist in system:
	 staff
	 guest list
association in system:
	2.4GHz ssid:office-->staff in allow mode
	2.4GHz ssid:guest-->guest list in deny mode
	5GHz ssid:lab-->staff in allow mode" "$(console "show mac-filter" | sed '/^$/d')"
expect "show mac-filter mac-list all" "maclist staff info:
with 2 mac addresses in list
$A	$B	
maclist guest list info:
with 1 mac addresses in list
$C		" "$(console "show mac-filter mac-list all" | sed '/^$/d')"
expect "the chipset" "office: 2 $A $B
guest: 1 $C
lab: 2 $A $B" "$(chipset)"
expect "the saved lines" "mac-filter enable
mac-filter mac-list \"staff\"
mac-filter mac-list \"staff\" mac-rules $A
mac-filter mac-list \"staff\" mac-rules $B
mac-filter mac-list \"guest list\"
mac-filter mac-list \"guest list\" mac-rules $C" "$(filter_lines | grep -v association)"
expect "an association line per SSID, the factory ones too" "5 1 1 1" "$(filter_lines | grep -c association) \
$(filter_lines | grep -c '^mac-filter mac-list "staff" association 2.4GHz "office" allow$') \
$(filter_lines | grep -c '^mac-filter mac-list "guest list" association 2.4GHz "guest" deny$') \
$(filter_lines | grep -c '^mac-filter mac-list "staff" association 5GHz "lab" allow$')"
roundtrip "console"

# 2. Bad input at the console changes nothing.
before=$(filter_lines)
config "mac-filter mac-list staff mac-rules 02:00:00:00:00" "mac-filter mac-list nosuch mac-rules $A" \
  "mac-filter mac-list staff association 6GHz office allow" "mac-filter mac-list nosuch association 2.4GHz office allow" \
  "no mac-filter mac-list nosuch" "mac-filter mac-list staff mac-rules $A modify $B" >/dev/null
expect "console: bad input changed nothing" "$before" "$(filter_lines)"

# 3. The web pages from the LAN side.
webcall imi_HttpMacFilterGetMacList
expect "web: the lists" '0 true false 0 ["staff","guest list"] {"max_rules":8}' \
  "$(result) $(field .success) $(field .timeout) $(field .error) $(field '[.data[].listName]') $(field .others)"
for i in 3 4 5 6 7 8; do webcall imi_HttpMacFilterAddMacList newMacList="{\"maclistName\":\"w$i\"}"; done
expect "web: the eighth list" "17893 true 8" "$(result) $(field .success) $(field '.data|length')"
webcall imi_HttpMacFilterAddMacList newMacList='{"maclistName":"ninth"}'
expect "web: a ninth list is refused" "0 false -3 8 8" \
  "$(result) $(field .success) $(field .error) $(field '.data|length') $(field .others.max_rules)"
id=$(field '.data[] | select(.listName=="w8") | .listId')
webcall imi_HttpMacFilterDelMacList macListId="$id"
webcall imi_HttpMacFilterAddMacList newMacList="{\"maclistName\":\"$(printf 'x%.0s' {1..40})\"}"
expect "web: a 40-character name is stored as 32" "17893 \"$(printf 'x%.0s' {1..32})\"" \
  "$(result) $(field '.data[-1].listName')"
webcall imi_HttpMacFilterGetMacAddr macListName=
expect "web: an empty name answers an empty list" '0 [] 500' "$(result) $(field .data) $(field .others.max_rules)"
webcall imi_HttpMacFilterAddMacAddr newMacAddr="{\"listName\":\"w3\",\"mac_addr\":\"$C\"}"
expect "web: an address" '17893 ["02-00-00-00-0c-03"]' "$(result) $(field '[.data[].mac]')"
webcall imi_HttpMacFilterSetAssoc association=$'guest\nw3\n1\n2.4GHz\nlab\n++++\n0\n5GHz\noffice\n++++\n0\n2.4GHz'
expect "web: the records with their line feed" "17893" "$(result)"
expect "web: guest allow w3, lab unbound, office kept" \
  '[["2.4GHz","office","staff",1],["2.4GHz","guest","w3",1],["5GHz","lab","++++",0]]' \
  "$(field '[.data[] | select(.ssid=="office" or .ssid=="guest" or .ssid=="lab") | [.band,.ssid,.maclist,.action]]')"
expect "web: the chipset follows" "guest: 2 $C
lab: 0 " "$(chipset | grep -v office)"
webcall imi_HttpMacFilterSetAssoc association=$'lab\nw4\n0\n5GHz\n'
expect "web: 5GHz binds the 5 GHz radio's SSID" "17893 1" "$(result) $(restriction lab | cut -d' ' -f1)"

# Bad input on the web road: no reply, or success false; nothing changes.
before=$(filter_lines)
while IFS='|' read -r name param want; do
  webcall "$name" "$param"
  expect "web: $name $param" "$want" "$(result) $(if [ -s "$WORK/body" ]; then field .success; fi)"
done <<'EOF'
imi_HttpMacFilterAddMacList|newMacList={"maclistName":|-1 
imi_HttpMacFilterAddMacList|newMacList={"name":"x"}|-1 
imi_HttpMacFilterAddMacAddr|newMacAddr={"listName":"staff","mac_addr":"02:00:00:00:00"}|0 false
imi_HttpMacFilterAddMacAddr|newMacAddr={"listName":"nosuch","mac_addr":"02:00:00:00:00:01"}|-1 
imi_HttpMacFilterDelMacList|macListId=99|0 false
EOF
webcall imi_HttpMacFilterSetAssoc association=$'office\nstaff\n1\n6GHz\n'
expect "web: an unknown band" "0 false" "$(result) $(field .success)"
expect "web: bad input changed nothing" "$before" "$(filter_lines)"

# 4. The controller's names.
zor imi_KeltocsMacFilterAddMacList str:macListName=ctl int:macListId=0
expect "controller: a ninth list is refused" "-1" "$(result)"
webcall imi_HttpMacFilterGetMacList
webcall imi_HttpMacFilterDelMacList macListId="$(field '.data[] | select(.listName=="w5") | .listId')"
zor imi_KeltocsMacFilterAddMacList str:macListName=ctl int:macListId=0
expect "controller: a list" "17893" "$(result)"
zor imi_KeltocsMacFilterAddMacAddr str:macListName=ctl str:macAddr=$A int:macAddrId=0
expect "controller: an address" "17893" "$(result)"
zor imi_KeltocsMacFilterSetAssoc jumbo:association=$'office\nctl\n0\n2.4GHz\n'
expect "controller: a binding" "17893 office: 1 $A" "$(result) $(chipset | grep office)"
while read -r want args; do
  # shellcheck disable=SC2086
  zor $args
  expect "controller: $args" "$want" "$(result)"
done <<'EOF'
-1 imi_KeltocsMacFilterAddMacAddr str:macListName=ctl str:macAddr=02:00:00:00:00:zz
-1 imi_KeltocsMacFilterAddMacAddr str:macListName=nosuch str:macAddr=02:00:00:00:00:01
-1 imi_KeltocsMacFilterAddMacAddr str:macListName=ctl str:macAddr=02:00:00:00:0a:01
-1 imi_KeltocsMacFilterDelMacList str:macListName=nosuch
-1 imi_KeltocsMacFilterModifyMacList str:macListName=staff str:oldListName=ctl
EOF
roundtrip "web and controller"

e2e_finish
