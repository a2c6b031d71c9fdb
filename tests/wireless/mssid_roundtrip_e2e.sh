#!/usr/bin/env bash
# SSIDs end to end in a device with its daemons: typed at the console, saved
# and replayed through a real reboot (on the air in the simulated chipset and
# in their bridges), the handlers' message table typed, a rename followed by
# its mode, the web pages from the LAN side (curl, replies read with jq there)
# and the controller's names through imicall.
# Usage: mssid_roundtrip_e2e.sh BUILD_DIR
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init mssid-e2e "$1"

field() { "$APDEV" lan "$RUN" -- jq -c "$1" <"$WORK/body"; }
result() { cat "$WORK/result"; }
# Lines typed in the SSID mode of $1 on port $2; the text they print.
in_ssid() { console "configure terminal" "ssid $1 dot11radio $2" "${@:3}" "end"; }
# The SSID blocks of the running configuration.
blocks() { running | sed -n '/^ssid /,/^#/p'; }
# The chipset's lines of the BSS named $1: ssid, closed, wsec, ap_isolate.
onair() { in_dev wlsim show | awk -v s="ssid=$1" '/^ifname=/{blk=""} {blk=blk $0 "\n"} $0==s{found=1} /^$/{if(found){printf "%s", blk; exit} }'; }
# The bridge of an SSID's BSS, by the chipset's interface of that name.
bridge_of() {
  local ifname
  ifname=$(onair "$1" | sed -n 's/^ifname=//p')
  in_dev bridge link show dev "$ifname" | grep -o 'master [^ ]*' | cut -d' ' -f2
}

e2e_start

# 1. The console session of a fresh device.
out=$(in_ssid office 1/0/1 "security wpa-psk version wpa2 encryption aes \"office pass\" gtk-rekey 0" "vlan 20" \
  "hide-ssid" "client-isolation enable" "bandwidth enable up 2000 down 4000" "status enable")
expect "office: nothing refused" "" "$(grep -v '^$' <<<"$out")"
out=$(in_ssid lab 1/1/1 "security wep default-key 2 wep128 hex 0102030405060708090a0b0c0d authentication open-system" \
  "status enable")
expect "lab: nothing refused" "" "$(grep -v '^$' <<<"$out")"
out=$(in_ssid radius 1/0/1 'security wpa-radius version wpa2 encryption aes ip 10.0.0.5 port 0 secret "my \"big\" secret" gtk-rekey 3600' \
  "status enable")
expect "radius: nothing refused" "" "$(grep -v '^$' <<<"$out")"
expect "show ssid office" "ssid: office
interface: dot11radio 1/0/1
status: enable
vlan: 20
broadcast: disable
isolation: enable
portal: disable
rate limit: enable
	up:2000kbps	down:4000kbps
security information: 
	security type: WPA-PSK
	WPA version: WPA2
	encryption: AES
	group rekey time: no upgrade" "$(console "show ssid office" | sed '/^$/d')"
expect "show ssid lab: the keys" "	key[1]
	key[2] (default)
	key[3]
	key[4]" "$(console "show ssid lab" | grep 'key\[')"
expect "show ssid radius" "	radius server ip: 10.0.0.5
	radius port: 1812(default)
	group rekey time: 3600 seconds" "$(console "show ssid radius" | grep -E 'radius server|radius port|rekey')"
expect "show: no key, pass phrase or secret" "0" "$(console "show ssid" | grep -c 'office pass\|0102030405\|big')"
roundtrip "console"
expect "office on the air, hidden and isolated" "ssid=office closed=1 ap_isolate=1" \
  "$(onair office | grep -E '^(ssid|closed|ap_isolate)=' | paste -sd' ')"
expect "lab on the air with WEP, key 2" "wep=enabled key=2" "$(onair lab | grep -E '^(wep|key)=' | paste -sd' ')"
expect "radius on the air" "ssid=radius" "$(onair radius | grep '^ssid=')"
expect "office in the bridge of VLAN 20" "br20" "$(bridge_of office)"
[ -n "$(bridge_of lab)" ] || fail "lab in no bridge"
[ -n "$(bridge_of radius)" ] || fail "radius in no bridge"

# 2. The message table: each line prints its text and changes nothing.
in_ssid table 1/0/1 >/dev/null
before=$(blocks)
while IFS='|' read -r line want; do
  expect "message of '$line'" "$want" "$(in_ssid table 1/0/1 "$line" | grep -v '^$')"
done <<'EOF'
vlan 4097|Invalid vlan range(0-4096)
vlan -1|Invalid vlan range(0-4096)
vlan 4095|
vlan 4096|
security wpa-psk version wpa2 encryption aes 1234567 gtk-rekey 0|invaild PSK key
security wpa-psk version wpa2 encryption aes 12345678 gtk-rekey 29|invaild group key update period
security wep default-key 1 wep152 ascii abcdefghijklmnop authentication auto|invaild key type
security wep default-key 1 wep64 ascii abcdefghijklm authentication auto|key len is not match
security wpa-radius version wpa encryption tkip ip 10.0.0.300 port 0 secret s gtk-rekey 0|invaild radius ip
ssid 123456789012345678901234567890123 dot11radio 1/0/1|invalid essid name
EOF
expect "refused lines changed nothing" "$before" "$(blocks)"
in_ssid table 1/0/1 "status enable" >/dev/null
expect "an enabled SSID refuses vlan" "ssid is enable, please disable it first" "$(in_ssid table 1/0/1 "vlan 10" | grep -v '^$')"
expect "an enabled SSID takes a description" "" "$(in_ssid table 1/0/1 "description front desk" | grep -v '^$')"
expect "no ssid of a name the radio lacks" "can not delete non-exist ssid: nosuch" \
  "$(console "configure terminal" "no ssid nosuch dot11radio 1/0/1" | grep -v '^$')"

# 3. A rename, then a setting in the same mode; the saved file replays the new name.
in_ssid old 1/1/1 "rename renamed" "vlan 30" >/dev/null
expect "the renamed SSID took the VLAN" "vlan: 30" "$(console "show ssid renamed" | grep '^vlan:')"
expect "the old name is gone" "" "$(console "show ssid old")"
roundtrip "rename"
expect "replayed under the new name" "1 0" "$(running | grep -c '^ssid "renamed" ') $(running | grep -c '^ssid "old" ')"

# 4. The web pages, from the LAN side; the 5 GHz radio emptied by its own deletes.
webcall imi_http_mssid_get_config radioID=33
expect "no reply for a radio the device lacks" "0 " "$(result) $(cat "$WORK/body")"
webcall imi_http_mssid_get_config radioID=80
for k in $(field '.data[].key'); do webcall imi_http_mssid_del_config radioID=80 key="$k"; done
webcall imi_http_mssid_get_config radioID=80
expect "get of a radio without SSIDs" '0 true false true [] {"max_rules":8}' \
  "$(result) $(field .success) $(field .timeout) $(field .error) $(field .data) $(field .others)"
webcall imi_http_mssid_add_config radioID=80 essid=web5 vlan=0 broadcast=1 isolation=0 portal=0 authType=3 wpaVersion=2 \
  cipherSuit=3 pskKey=web5pass gtkReky=0
expect "add answers the list" '17893 true ["web5"]' "$(result) $(field .success) $(field '[.data[].ssidname_5g]')"
expect "5 GHz names: '_5g', key unsuffixed" 'true true true false' \
  "$(field '.data[0]|has("psk_key_update_5g"), has("key"), has("wep_key4_5g"), has("key_5g")' | paste -sd" ")" 
expect "every object carries the keys" '"web5pass" "" "qalin"' \
  "$(field '.data[0]|.psk_key_5g, .wpa_key_5g, .wep_key1_5g' | paste -sd' ')"
key=$(field '.data[0].key')
webcall imi_http_mssid_add_config radioID=80 essid=web5 authType=0
expect "adding a name the radio has" "0 false" "$(result) $(field .success)"
webcall imi_http_mssid_set_config radioID=80 key=0 essid=x authType=0
expect "set with key 0: the list" '0 false ["web5"]' "$(result) $(field .success) $(field '[.data[].ssidname_5g]')"
webcall imi_http_mssid_set_config radioID=80 key="$key" essid=web5 authType=4
expect "authType 4 fails" "0 3" "$(result) $(field '.data[0].securityMode_5g')"
webcall imi_http_mssid_set_config radioID=80 key="$key" essid=web5 authType=259
expect "authType 259 is not 3" "0" "$(result)"
webcall imi_http_mssid_set_config radioID=80 key="$key" essid=web5 vlan=65556
expect "vlan 65556 is not 20" "0 0" "$(result) $(field '.data[0].vlanid_5g')"
webcall imi_http_mssid_set_config radioID=80 key="$key" essid=web5 broadcast=2
expect "broadcast 2 refused" "0" "$(result)"
webcall imi_http_mssid_set_config radioID=80 key="$key" essid=web5 authType=1 wepSubType=1 wepDefKey=0 wepKeyFormat=2 wepKeyType=5
expect "WEP without a key refused" "0" "$(result)"
in_ssid web5 1/1/1 "status disable" >/dev/null
webcall imi_http_mssid_set_config radioID=80 key="$key" essid=web5 vlan=7 authType=0
expect "a set enables a disabled SSID" "17893 7" "$(result) $(field '.data[0].vlanid_5g')"
expect "enabled at the console too" "status: enable" "$(console "show ssid web5" | grep '^status:')"
long64=0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef  # 64 characters pass only as hex
name32=$(printf 'n%.0s' {1..32})
webcall imi_http_mssid_add_config radioID=32 essid="$name32" vlan=4094 broadcast=1 isolation=1 portal=1 authType=2 \
  wpaVersion=3 cipherSuit=1 radiusIp=167772165 radiusPort=65535 secret="$long64" gtkReky=86400 \
  wepSubType=3 wepDefKey=3 wepKeyFormat=1 wepKeyType=16 wepKey="${long64:0:32}" pskKey="$long64"
expect "the largest request fits the block" "17893" "$(result)"
webcall imi_http_mssid_add_config radioID=32 essid=big authType=2 secret="$(printf 's%.0s' {1..500})" \
  pskKey="$(printf 'p%.0s' {1..500})"
expect "a larger one is refused with its reason" "1" "$(grep -c 'too long' "$WORK/body")"
webcall imi_http_mssid_add_config radioID=32 essid=cut authType=2 secret="${long64}x" wpaVersion=2 cipherSuit=3 radiusIp=1
expect "a 65-character secret is refused, not cut" "0" "$(result)"
webcall imi_http_mssid_del_config radioID=80 key="$key"
expect "delete: 17893, gone" "17893 []" "$(result) $(field .data)"

# 5. The controller through imicall.
zor imi_zor_mssid_add_config int:radioID=32 int:key=700 str:essid=ctl int:vlan=0 int:broadcast=1 int:isolation=0 \
  int:portal=0 str:accCtrlName=None int:authType=0
expect "controller add" "0" "$(result)"
zor imi_zor_mssid_get_config int:radioID=32
expect "vlan 0 stored as 1, binding named accessCtrlName" '1 "None"' \
  "$("$APDEV" lan "$RUN" -- jq -c '.ssid[]|select(.ssidName=="ctl")|.vlanId, .accessCtrlName' <"$WORK/body" | paste -sd' ')"
zor imi_zor_mssid_set_config int:radioID=80 str:oldEssid=ctl str:essid=ctl2 str:accCtrlName=None int:authType=0
expect "oldEssid of the other radio" "-1" "$(result)"
zor imi_zor_mssid_set_config int:radioID=32 str:oldEssid=ctl str:essid=ctl2 int:authType=0
expect "no accCtrlName" "-1" "$(result)"
zor imi_zor_mssid_set_config int:radioID=32 str:oldEssid=ctl str:essid=ctl2 str:accCtrlName=None int:authType=0
zor imi_zor_mssid_get_config int:radioID=32
expect "a rename keeps the id" "700" "$("$APDEV" lan "$RUN" -- jq -c '.ssid[]|select(.ssidName=="ctl2")|.id' <"$WORK/body")"
zor imi_zor_mssid_add_config int:radioID=32 int:key=700 str:essid=again str:accCtrlName=None int:authType=0
expect "a reused key" "-1" "$(result)"
zor imi_zor_mssid_del_config int:radioID=48 str:essid=ctl2
expect "delete with band 0x30" "0" "$(result)"
zor imi_zor_mssid_add_config int:radioID=80 int:key=0 str:essid=ctl5 str:accCtrlName=None int:authType=0
zor imi_zor_mssid_get_config int:radioID=80
expect "5 GHz names the binding accessCtrl" '"None"' "$("$APDEV" lan "$RUN" -- jq -c '.ssid[0].accessCtrl' <"$WORK/body")"
zor imi_zor_mssid_del_config int:radioID=32 str:essid=nosuch
expect "delete of a name the radio lacks" "-1" "$(result)"

e2e_finish
