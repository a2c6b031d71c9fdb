#!/usr/bin/env bash
# Rogue-AP detection end to end in a device with its daemons: neighbours
# injected into the simulated chipset, scans from the console, the web (curl
# from the LAN side, replies read with jq there) and the controller's names
# (imicall); the trusted list on all three roads; import of an uploaded file
# and export; the running configuration through a real reboot and a clear.
# Usage: rogueap_e2e.sh BUILD_DIR
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init rogueap-e2e "$1"

field() { "$APDEV" lan "$RUN" -- jq -c "$1" <"$WORK/body"; }
result() { cat "$WORK/result"; }
# Every reply is JSON and valid UTF-8.
json_ok() {
  "$APDEV" lan "$RUN" -- jq -e . <"$WORK/body" >/dev/null || fail "$1: reply is no JSON: $(head -c 300 "$WORK/body")"
  iconv -f UTF-8 -t UTF-8 <"$WORK/body" >/dev/null 2>&1 || fail "$1: reply is no UTF-8"
}
conf() { console "configure terminal" "$@" "end"; }
rogue_lines() { running | grep '^rogue-ap-detect'; }
# Polls the web scan state until "refresh" is true; then it must read false once more.
wait_refresh() {
  local name=$1 i
  for ((i = 0; i < 600; i++)); do
    webcall "$name"
    [ "$(field .data.refresh)" = true ] && return 0
    sleep 0.1
  done
  fail "$name: refresh never became true"
}

e2e_start

# Neighbours: 150 BSSIDs over both radios, a Chinese SSID (GBK D6 D0), control octets, an empty
# SSID, one BSSID heard on both radios.
radios=$(in_dev wlsim show | sed -n 's/^ifname=\(eth[0-9]\)$/\1/p' | sort -u | head -2)
set -- $radios
R1=$1 R2=$2
in_dev wlsim nb fill "$R1" 72 >/dev/null || fatal "wlsim fill"
in_dev wlsim nb fill "$R2" 72 >/dev/null || fatal "wlsim fill"
in_dev wlsim nb add "$R1" 02:0a:00:00:00:01 ssid=$'\xd6\xd0' rssi=-40 >/dev/null || fatal "wlsim add"
in_dev wlsim nb add "$R1" 02:0a:00:00:00:02 ssid=$'esc\x1b[2Jx\x07' >/dev/null
in_dev wlsim nb add "$R1" 02:0a:00:00:00:03 ssid= >/dev/null
in_dev wlsim nb add "$R1" 02:0a:00:00:00:04 ssid=twice >/dev/null
in_dev wlsim nb add "$R2" 02:0a:00:00:00:04 ssid=twice >/dev/null
in_dev wlsim nb add "$R2" 02:0a:00:00:00:05 ssid=$'\x80\x81' >/dev/null
in_dev wlsim nb add "$R2" 02:0a:00:00:00:06 ssid=plain >/dev/null

# 1. A fresh device: one line, detection off, an empty list on the web.
expect "fresh running configuration" "rogue-ap-detect enable 0" "$(rogue_lines)"
webcall imi_Http_RAD_getRATable
json_ok "ratable off"
expect "ratable while off" '0 true []' "$(field .error) $(field .success) $(field .data)"
expect "ratable while off, CLI" "	Current rogue ap detect is disable !!" "$(console 'show rogue-ap-detect ratable' | grep Current)"

# 2. Scans from the console and the web: 150 BSSIDs heard.
conf "rogue-ap-detect enable 1" "rogue-ap-detect scan" >/dev/null
webcall imi_Http_RAD_scan
json_ok scan
expect "web scan" '0 true "false" 15' "$(field .error) $(field .success) $(field .timeout) $(field .data.scanTime)"
wait_refresh imi_Http_RAD_scanState
webcall imi_Http_RAD_scanState
expect "scan state read twice" "false" "$(field .data.refresh)"
expect "scan state has no error member" "null" "$(field .error)"
webcall imi_Http_RAD_getRATable
json_ok ratable
expect "web rogue list holds 100" "100" "$(field '.data | length')"
expect "web rogue entry members" '["MAC","SSID","Channel","Security","bcnInvl","Signal"]' "$(field '.data[0] | keys_unsorted')"
expect "CLI rogue list holds 150" "150" "$(console 'show rogue-ap-detect ratable' | grep -c '^	rogue ap [0-9]* :')"
expect "CLI escapes control octets" "1" "$(console 'show rogue-ap-detect ratable' | grep -c 'ssid \[esc\\x1b\[2Jx\\x07\]')"
zor imi_keltocs_RaListlGet
json_ok "controller rogue list"
expect "controller rogue list holds 100" "100" "$(field 'length')"
expect "GBK D6 D0 reaches the controller as E4 B8 AD" "e4b8ad" \
  "$("$APDEV" lan "$RUN" -- jq -j '.[] | select(.mac == "02:0A:00:00:00:01") | .ssid' <"$WORK/body" | od -An -tx1 | tr -d ' \n')"
expect "signal is rssi minus noise" "52" \
  "$("$APDEV" lan "$RUN" -- jq '.[] | select(.mac == "02:0A:00:00:00:01") | .signal' <"$WORK/body")"

# 3. The trusted list on all three roads.
conf "rogue-ap-detect tatable add 02:0A:00:00:00:01" >/dev/null
webcall imi_Http_RAD_addTAEntry bssid_add=02:0a:00:00:00:06
expect "web add" '0 true 17893' "$(field .error) $(field .success) $(result)"
zor imi_keltocs_TrustApSet mem:bssid=020a00000099 int:trust=1
expect "controller add of one not heard" "0" "$(result)"
webcall imi_Http_RAD_getTATable
json_ok tatable
expect "trusted view: heard" '{"MAC":"02:0A:00:00:00:01","SSID":"中","Channel":'"$(field '.data[0].Channel')"',"Security":0}' "$(field '.data[0]')"
expect "trusted view: not heard" '{"MAC":"02:0A:00:00:00:99","SSID":"","Channel":-1,"Security":-1}' "$(field '.data[2]')"
webcall imi_Http_RAD_getRATable
expect "trusted BSSIDs leave the rogue list" "0" "$(field '[.data[] | select(.MAC == "02:0A:00:00:00:01" or .MAC == "02:0A:00:00:00:06")] | length')"
zor imi_keltocs_TaListlGet
json_ok "controller trusted list"
expect "controller trusted, not heard" '{"mac":"02:0A:00:00:00:99","ssid":"","channel":-1,"securityMode":-1}' "$(field '.[2]')"
zor imi_keltocs_TrustApSet mem:bssid=02aa00000077 int:trust=0
expect "controller delete of one not trusted fails" "-1" "$(result)"
zor imi_keltocs_TrustApSet mem:bssid=02aa0000 int:trust=1
expect "controller: a BSSID not 6 bytes" "-1" "$(result)"
webcall imi_Http_RAD_addTAEntry bssid_add=02:aa:00:00
expect "web: a MAC text that is none is refused" "" "$(result)"
# Fill to the profile's 128, then one more on each road.
max=$(in_dev sh -c 'sed -n "s/^trusted_ap_max_num=//p" /mnt/morvane/etc/profile' || echo 128)
[ -n "$max" ] || max=128
lines=("configure terminal")
for ((i = 3; i < max; i++)); do lines+=("rogue-ap-detect tatable add 02:bb:00:00:$(printf '%02x:%02x' $((i >> 8)) $((i & 255)))"); done
console "${lines[@]}" "end" >/dev/null
webcall imi_Http_RAD_getTATable
expect "list full" "$max" "$(field '.data | length')"
webcall imi_Http_RAD_addTAEntry bssid_add=02:cc:00:00:00:01
expect "web add to a full list" '4294967295 false 17893' "$(field .error) $(field .success) $(result)"
zor imi_keltocs_TrustApSet mem:bssid=02cc00000001 int:trust=1
expect "controller add to a full list" "-1" "$(result)"

# 4. Import from a file posted by curl from the LAN side.
import_case() { # what mode content(printf format or "-" for none) want_error want_count
  local what=$1 mode=$2 content=$3 want=$4 count=$5
  in_dev rm -f /tmp/httpUploadFile.bin
  if [ "$content" != - ]; then
    printf "$content" | web -F "file=@-" http://192.168.0.254/upload/imi_HttpFirmwareUpload >/dev/null
  fi
  webcall imi_Http_RAD_fileOp fileOpMode="$mode"
  expect "$what: fileOp" 'true 10' "$(field .success) $(field .data.importTime)"
  webcall imi_Http_RAD_import
  expect "$what: import" "$want" "$(field .error)"
  wait_refresh imi_Http_RAD_importState
  expect "$what: import state" "$want" "$(field .error)"
  webcall imi_Http_RAD_getTATable
  expect "$what: trusted count" "$count" "$(field '.data | length')"
}
long=$(printf 'a%.0s' $(seq 200))
import_case "a 14-character token" 1 '00:11:22:33:44\n' -3 "$max"
import_case "0g" 1 '0g:11:22:33:44:55\n' -3 "$max"
import_case "200 characters" 1 "$long" -3 "$max"
import_case "mode 3" 3 '00:11:22:33:44:55\n' -1 "$max"
import_case "missing file" 1 - -1 "$max"
import_case "binary data" 1 '\001\377\376\000\200' -3 "$max"
import_case "merge into a full list" 2 '00:11:22:33:44:55\n' 0 "$max"
import_case "mixed separators, a repeat" 1 '00:11:22:33:44:55 00-11-22-33-44-66\n00:11:22:33:44:55\n' 0 2
import_case "empty file, merge" 2 '' 0 2
import_case "empty file, replace" 1 '' 0 0

# 5. Export: seven entries, none, and a link planted at the file's path.
export_body() { web -o "$WORK/export" "http://192.168.0.254/imi/imi_Http_RAD_export"; }
export_body
expect "export of none" "0a" "$(od -An -tx1 <"$WORK/export" | tr -d ' \n')"
lines=("configure terminal")
for i in 1 2 3 4 5 6 7; do lines+=("rogue-ap-detect tatable add 02:dd:00:00:00:0$i"); done
console "${lines[@]}" "end" >/dev/null
in_dev sh -c 'echo keep >/tmp/victim; ln -sf /tmp/victim /tmp/rougeap'
export_body
expect "export of seven: size" "127" "$(wc -c <"$WORK/export")"
expect "export of seven: first line" "02:DD:00:00:00:01 02:DD:00:00:00:02 02:DD:00:00:00:03 02:DD:00:00:00:04 02:DD:00:00:00:05" "$(head -1 "$WORK/export")"
expect "export file gone" "gone" "$(in_dev sh -c '[ -e /tmp/rougeap ] || [ -L /tmp/rougeap ] || echo gone')"
expect "planted link not followed" "keep" "$(in_dev cat /tmp/victim)"

# 6. Round trip: detection on and five trusted entries set on the web, saved, rebooted.
webcall imi_Http_RAD_setStatus status=0
expect "web switch-off" '0 "off" 17893' "$(field .error) $(field .data.ra_status) $(result)"
lines=("configure terminal")
for i in 1 2 3 4 5 6 7; do lines+=("rogue-ap-detect tatable del 02:dd:00:00:00:0$i"); done
console "${lines[@]}" "end" >/dev/null
webcall imi_Http_RAD_setStatus status=1
for i in 1 2 3 4 5; do webcall imi_Http_RAD_addTAEntry bssid_add=02:ee:00:00:00:0$i; done
webcall imi_Http_RAD_getStatus
expect "web status" '"on"' "$(field .data.ra_status)"
zor imi_keltocs_RADGlobalGet
expect "controller status" 'true' "$(field .rogueApGlobal.enable)"
expect "saved lines" "rogue-ap-detect enable 1
rogue-ap-detect tatable add 02:ee:00:00:00:01
rogue-ap-detect tatable add 02:ee:00:00:00:02
rogue-ap-detect tatable add 02:ee:00:00:00:03
rogue-ap-detect tatable add 02:ee:00:00:00:04
rogue-ap-detect tatable add 02:ee:00:00:00:05" "$(rogue_lines)"
roundtrip "rogue-AP detection"
zor imi_clear_running_config
expect "after a clear" "rogue-ap-detect enable 0" "$(rogue_lines)"

e2e_finish
