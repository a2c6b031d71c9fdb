#!/usr/bin/env bash
# Every radio and SSID module's settings together, end to end in a device with
# its daemons: set away from the factory values on the console, the web pages
# (curl from the LAN side) and the controller's names (imicall), saved, and
# compared after a real reboot: the running configuration byte for byte, every
# show text, every web and controller get, the chipset and the bridges. The
# cases are those where the modules' replay order matters.
# Usage: wireless_rt_e2e.sh BUILD_DIR
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
. "$HERE/wireless_rt_lib.sh"
e2e_init wireless-rt "$1"

start_device

apply_rows <<'EOF'
# WMM off, then mode 2 on the web: "no wmm enable" replays before the mode.
web|17893|imi_http_qosSet radioIdx=0 wmm_enable=0
web|17893|imi_http_radio_set_basic radioID=32 mode=2 channel=6 chanwidth=2 power=17 enable=1
cli||"interface dot11radio 1/0/1" "beacon-period 300" "beacon-dtim-period 4" "rts-threshold 1500" "frag-threshold 1800" "max-stations 30" "atf enable" 'description front "hall"  radio'
# A region change with power 20 and a channel the new region lacks (JP has no 149).
zor|17893|imi_zor_region_set_code uint:regionCode=841
web|17893|imi_http_radio_set_basic radioID=80 mode=10 channel=149 chanwidth=2 power=20 enable=1
zor|17893|imi_zor_region_set_code uint:regionCode=393
cli||"interface dot11radio 1/1/1" "wmm ap-edca voice aifs 3" "wmm sta-edca video cw cwmin 3 cwmax 31" "wmm ap-edca background maxburst 2048" "wmm sta-edca best-effort txoplimit 1024" "wmm no-ack" "no wmm uapsd" "rssi-filter enable" "rssi-filter threshold -80"
# Band steering "status" 5 and an RSSI threshold below the console's range, from the controller.
zor|0|imi_zor_bandsteer_set int:status=5 int:threshold=30 int:gap=6 int:maxreject=50
zor|0|imi_keltocs_rssiFilterSet uint:radioId=0 uint:enable=1 int:threshold=-150
cli||"mac-block mac 02:00:00:00:0b:01" "mac-block mac 02:00:00:00:0b:02"
zor|0|imi_keltocs_macblock_set int:operation=0 str:mac=02:00:00:00:0b:03
# SSIDs whose names carry quotes, blanks, control and non-ASCII bytes; a RADIUS secret with blanks.
web|17893|imi_http_mssid_add_config radioID=32 'essid=a "q"  b' vlan=20 broadcast=0 isolation=1 portal=0 authType=2 wpaVersion=2 cipherSuit=3 radiusIp=167772165 radiusPort=1812 'secret=my radius secret' gtkReky=3600
# Access control: an entry whose name has a blank, bound on the controller's add and at the console.
cli||"access-ctrl \"lan only\"" "access-ctrl \"lan only\" mode allow" "access-ctrl \"lan only\" subnet 192.168.0.0 24"
zor|0|imi_zor_mssid_add_config int:radioID=80 int:key=0 $'str:essid=ctl\x01\ttab' int:vlan=30 int:broadcast=1 int:isolation=0 int:portal=0 'str:accCtrlName=lan only' int:authType=3 int:wpaVersion=3 int:cipherSuit=1 'str:pskKey=psk with "quotes"' int:gtkReky=0
cli||$'ssid "caf\xc3\xa9 \\"x\\"" dot11radio 1/1/1' 'security wep default-key 2 wep128 ascii "abc def\"ghijk" authentication shared-key' "client-isolation enable" "access-ctrl lan only" "bandwidth enable up 1000 down 3000" "status enable"
# MAC filter lists on each road, bound to those SSIDs.
web|17893|imi_HttpMacFilterAddMacList 'newMacList={"maclistName":"staff list"}'
zor|17893|imi_KeltocsMacFilterAddMacList str:macListName=guests int:macListId=0
web|17893|imi_HttpMacFilterAddMacAddr 'newMacAddr={"listName":"staff list","mac_addr":"02:00:00:00:0a:01"}'
zor|17893|imi_KeltocsMacFilterAddMacAddr str:macListName=guests str:macAddr=02:00:00:00:0a:02 int:macAddrId=0
cli||'mac-filter mac-list "guests" mac-rules 02:00:00:00:0a:03' 'mac-filter enable'
web|17893|imi_HttpMacFilterSetAssoc $'association=a "q"  b\nstaff list\n1\n2.4GHz\n'
zor|17893|imi_KeltocsMacFilterSetAssoc $'jumbo:association=ctl\x01\ttab\nguests\n0\n5GHz\n'
cli||$'mac-filter mac-list "guests" association 5GHz "caf\xc3\xa9 \\"x\\"" allow'
EOF

save_reboot_compare "the table"
# What came back is what was set, not only what was saved.
expect "mode 2 with WMM off" '2 "off"' "$(after web-basic2 .data.wirelessmode) $(after web-wmm2 .data.wmm_enable)"
expect "the new region, its automatic channel and power 20" "393 0 20" \
  "$(after zor-region .region) $(after web-basic5 .data.channel) $(after web-basic5 .data.txpower)"
expect "description and its quotes" 'front "hall"  radio' "$(sed -n 's/^  description //p' "$WORK/after/running")"
expect "band steering on" "true" "$(after zor-steer .enable)"
expect "RSSI threshold -150" "1" "$(grep -c '^rssi-filter threshold -150$' "$WORK/after/running")"
expect "a RADIUS secret with blanks" '"my radius secret"' "$(after web-mssid2 '.data[]|select(.ssidname=="a \"q\"  b")|.wpa_key')"
expect "both 5 GHz bindings to the entry" 2 "$(after zor-mssid5 '[.ssid[]|select(.accessCtrl=="lan only")]|length')"
expect "a pass phrase with quotes" '"psk with \"quotes\""' "$(after zor-mssid5 '.ssid[]|select(.ssidName=="ctl\u0001\ttab")|.pskKey')"
# Each SSID on the air with its settings and the MAC filter of its binding.
while IFS='|' read -r name want; do
  ifname=$(onair "$name" | sed -n 's/^ifname=//p')
  expect "on the air: $name" "$want" "$(onair "$name" | grep -E '^(closed|wep|key|ap_isolate)=' | paste -sd' ') \
$(awk -v i="$ifname" '$0==i{on=1; next} on && /^macmode=/{m=substr($0, 9)} on && /^maclist=/{print m, substr($0, 9); exit}' "$WORK/after/wlsim-vaps")"
done <<EOF
a "q"  b|closed=1 ap_isolate=1 wep=disabled key=1 2 02:00:00:00:0a:01
$(printf 'ctl\x01\ttab')|closed=0 ap_isolate=0 wep=disabled key=1 1 02:00:00:00:0a:02 02:00:00:00:0a:03
café "x"|closed=0 ap_isolate=1 wep=enabled key=2 2 02:00:00:00:0a:02 02:00:00:00:0a:03
EOF

# An enable whose radio restart does not run (the chipset's next "wlconf up"
# runs fail): after one, the restart again puts the SSID on the air; after
# two, the enable fails and the SSID stays stored off, never stored as on.
for row in "1|once|enable|1" "2|twice|disable|0"; do
  IFS='|' read -r fails name status air <<<"$row"
  in_dev wlsim fault "wlconf_up=$fails" >/dev/null
  config "ssid \"$name\" dot11radio 1/1/1" "status enable" "exit" >/dev/null
  in_dev wlsim fault clear >/dev/null
  expect "$fails failed restart(s): stored" "$status" "$(console "show ssid \"$name\"" | sed -n 's/^status: //p')"
  expect "$fails failed restart(s): on the air" "$air" "$(in_dev wlsim show | grep -c "^ssid=$name$")"
done

e2e_finish
