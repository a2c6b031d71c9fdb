#!/usr/bin/env bash
# The controller's radio, region, WMM and SSID operations against the real
# core in a device with its daemons, run through zorop (the controller's
# session is not built yet): the changes reach the simulated chipset and the
# running configuration, survive "write memory" and a reboot, and no key the
# operations carried shows in a log or a world-readable file of the device.
# Usage: zor_ops_e2e.sh BUILD_DIR
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init zor-ops-e2e "$1"

ZOROP=$BUILD/tests/keltocs/zorop
PSK="Ctl-Psk-7f3a91"
SECRET="Ctl-Radius-c28e44"
WEPKEY="0a1b2c3d4e"
# One operation: "result: N" and "item: ..." of zorop in $WORK/zop.
zop() { in_dev "$ZOROP" "$@" >"$WORK/zop" 2>&1; }
zresult() { sed -n 's/^result: //p' "$WORK/zop"; }
zitem() { sed -n 's/^item: //p' "$WORK/zop"; }
zfield() { zitem | "$APDEV" lan "$RUN" -- jq -c "$1"; }
wlsim_of() { in_dev wlsim show | sed -n "/^ifname=$1\$/,/^\$/p"; }
onair() { in_dev wlsim show | awk -v s="ssid=$1" '/^ifname=/{blk=""} {blk=blk $0 "\n"} $0==s{found=1} /^$/{if(found){printf "%s", blk; exit} }'; }
# The names of the SSIDs the controller made, in the reply of the last operation.
ctl_names() { zfield '[.ssid[].ssidName|select(startswith("ctl-"))]'; }
names() { zop get ssid_5G '{"radioId":1}'; }

e2e_start

# 1. One controller configuration: region, both radios, WMM, two SSIDs.
zop set region 840
expect "region" '0 {"region":840}' "$(zresult) $(zitem)"
zop set wirelessBasic_2G '{"radioId":0,"wirelessMode":4,"chanWidth":2,"channel":6,"txPower":15,"radioEnable":true}'
expect "basic 2.4 GHz" "0 6 15" "$(zresult) $(zfield '.channel') $(zfield '.txPower // .power')"
zop set wirelessBasic_5G '{"radioId":1,"wirelessMode":10,"chanWidth":3,"channel":1,"txPower":17,"radioEnable":true}'
expect "basic 5 GHz: position 1" "0" "$(zresult)"
zop set wirelessAdv_2G '{"radioId":0,"beaconInterval":200,"dtimPeriod":2,"rtsThreshold":2000,"fragThreshold":2000,"airtimeFairness":false}'
expect "advanced 2.4 GHz" "0 200" "$(zresult) $(zfield '.beaconinter')"
zop set loadBalance_5G '{"radioId":1,"enable":true,"maxAssocClient":20}'
expect "load balance 5 GHz" "0 20" "$(zresult) $(zfield '.maxAssocClient')"
qos='{"radioId":0,"wmmEnable":true,"noAckEnable":false,"uapsdEnable":true,
 "apVoAifs":1,"apVoCwMin":3,"apVoCwMax":7,"apVoMaxBurst":0,"apViAifs":1,"apViCwMin":7,"apViCwMax":15,"apViMaxBurst":0,
 "apBeAifs":4,"apBeCwMin":15,"apBeCwMax":63,"apBeMaxBurst":0,"apBkAifs":7,"apBkCwMin":15,"apBkCwMax":1023,"apBkMaxBurst":0,
 "staVoAifs":2,"staVoCwMin":3,"staVoCwMax":7,"staVoTxopLimit":1504,"staViAifs":2,"staViCwMin":7,"staViCwMax":15,"staViTxopLimit":3008,
 "staBeAifs":3,"staBeCwMin":15,"staBeCwMax":1023,"staBeTxopLimit":0,"staBkAifs":7,"staBkCwMin":15,"staBkCwMax":1023,"staBkTxopLimit":0}'
zop set qosConfig_2G "$qos"
expect "WMM 2.4 GHz" '0 {"success":true}' "$(zresult) $(zitem)"
common='"ssidBcast":true,"ssidIsolation":false,"portal":false,"accessControlRuleName":""'
zop set ssid_5G '{"radioId":1,"ssid":[
 {"operation":1,"id":901,"ssidName":"ctl-psk","vlanId":1,'"$common"',"securityMode":3,"pskVer":2,"pskCipher":3,"pskKey":"'$PSK'","pskKeyUpdate":3600},
 {"operation":1,"id":902,"ssidName":"ctl-radius","vlanId":1,'"$common"',"securityMode":2,"wpaVer":2,"wpaCipher":3,"wpaServer":"10.0.0.9","wpaPort":1812,"wpaKey":"'$SECRET'","wpaKeyUpdate":0}]}'
expect "SSIDs added" '0 ["ctl-psk","ctl-radius"]' "$(zresult) $(ctl_names)"
zop set ssid_2G '{"radioId":0,"ssid":[
 {"operation":1,"id":903,"ssidName":"ctl-wep","vlanId":1,'"$common"',"securityMode":1,"wepMode":1,"wepKeyIndex":3,"wepKeyFormat3":1,"wepKeyType3":5,"wepKeyValue3":"'$WEPKEY'"}]}'
expect "WEP SSID added" '0 ["ctl-wep"]' "$(zresult) $(ctl_names)"
expect "RADIUS server" '"10.0.0.9"' "$(names >/dev/null; zfield '.ssid[]|select(.ssidName=="ctl-radius")|.wpaServer')"

# 2. Live in the chipset and in the running configuration.
expect "5 GHz on channel 36 at 17 dBm" "channel=36 qtxpower=68" "$(wlsim_of eth2 | grep -E '^(channel|qtxpower)=' | paste -sd' ')"
expect "2.4 GHz on channel 6 at 15 dBm" "channel=6 qtxpower=60" "$(wlsim_of eth1 | grep -E '^(channel|qtxpower)=' | paste -sd' ')"
expect "PSK SSID on the air" "ssid=ctl-psk" "$(onair ctl-psk | grep '^ssid=')"
expect "RADIUS SSID on the air" "ssid=ctl-radius" "$(onair ctl-radius | grep '^ssid=')"
expect "WEP SSID on the air, key 3" "wep=enabled key=3" "$(onair ctl-wep | grep -E '^(wep|key)=' | paste -sd' ')"
run=$(running)
for line in 'ssid "?ctl-psk"? dot11radio 1/1/1' 'ssid "?ctl-radius"? dot11radio 1/1/1' 'ssid "?ctl-wep"? dot11radio 1/0/1' \
  "security wpa-psk version" "security wpa-radius version" "security wep default-key 3" "beacon-period 200" \
  "channel 36" "power 17" "power 15"; do
  expect "running configuration: $line" "1" "$(grep -cE -- "$line" <<<"$run")"
done

# 3. Saved and replayed through a reboot; the list answers the same but for
# the keys ("id"), which core hands out afresh when it replays the SSIDs.
names
before=$(zfield 'del(.ssid[].id)')
roundtrip "controller settings"
names
expect "SSID list after the reboot" "$before" "$(zfield 'del(.ssid[].id)')"
expect "5 GHz after the reboot" "channel=36 qtxpower=68" "$(wlsim_of eth2 | grep -E '^(channel|qtxpower)=' | paste -sd' ')"

# 4. A second request: one renamed, the other deleted.
zop set ssid_5G '{"radioId":1,"ssid":[
 {"operation":3,"oldSsidName":"ctl-psk","ssidName":"ctl-psk2","vlanId":1,'"$common"',"securityMode":3,"pskVer":2,"pskCipher":3,"pskKey":"'$PSK'","pskKeyUpdate":3600},
 {"operation":2,"ssidName":"ctl-radius"}]}'
expect "edit and delete" '0 ["ctl-psk2"]' "$(zresult) $(ctl_names)"
expect "renamed on the air" "ssid=ctl-psk2" "$(onair ctl-psk2 | grep '^ssid=')"
expect "deleted from the air" "" "$(onair ctl-radius)"

# 5. No key in the logs, the console or a world-readable file.
console "write memory" >/dev/null
for s in "$PSK" "$SECRET" "$WEPKEY"; do
  expect "no key in the console log" "0" "$(grep -c -- "$s" "$RUN/console.log")"
  expect "no key in the daemons' logs" "" "$(grep -rl -- "$s" "$RUN/log")"
  expect "no key in /tmp/zor.log" "0" "$(in_dev cat /tmp/zor.log 2>/dev/null | grep -c -- "$s")"
  expect "no key in a world-readable file" "" \
    "$(in_dev find /tmp /mnt /var /etc -xdev -type f -perm -004 -exec grep -l -- "$s" {} + 2>/dev/null)"
done

e2e_finish
