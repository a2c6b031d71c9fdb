#!/usr/bin/env bash
# A whole controller configuration (c10_fullconfig.json: every body key that
# carries a setting, "configVersion" 42) pushed by ctlsim at the adoption of a
# fresh device with the real core: every item applied in body order and saved
# with its version; after a reboot the same running configuration byte for
# byte, config.mz holding it and one NUL, and the next key message naming
# version 42; a forget order resets the device, and adopted again with the
# same configuration it shows the same running configuration. The informs
# report the SSIDs and radio settings the configuration gave, and a station
# on its MAC list is refused on the SSID the list is bound to.
# Usage: zor_c10_fullconfig_e2e.sh BUILD_DIR
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init zor-c10-full "$1"

. "$HERE/ctl_e2e.sh"
DOC=$HERE/c10_fullconfig.json
# The account password the document sets (its MD5 is the document's "newPassword").
NEW_PASSWORD=Ctl-admin-42
export AP_KELTOCS_TIME_DIV=20
# The AP's own MAC, which the access-point binding of the schedule names.
export AP_MAC=02:00:00:00:0a:01
CTL_WAIT_TENTHS=3000
# Waits for $1 informs in the transcript.
await_informs() {
  until_true "[.[] | select(.conn==\"mngr\" and .dir==\"in\" and (.text|fromjson?|.header.type)==256)] | length >= $1"
}
# The configuration text alone: from the model line to "end".
running() { console "show running-config" | sed -n '/^!/,/^end$/p'; }
# The saved configuration: its bytes without the last, which must be the one NUL.
saved() {
  in_dev cat /mnt/rwfs/data/conf/config.mz >"$WORK/mz"
  expect "$1: config.mz ends with one NUL" "00 0" \
    "$(tail -c 1 "$WORK/mz" | od -An -tx1 | tr -d ' ') $(head -c -1 "$WORK/mz" | tr -cd '\0' | wc -c)"
  head -c -1 "$WORK/mz" | tr -d '\r'
}
# The key message's version in the transcript, once there is one.
key_version() {
  until_true '[.[] | select(.conn=="adopt" and .dir=="in")] | length >= 2' || return
  frames adopt in | jq -r '.[1].body.configVersion'
}

ctl_keys
echo '{}' >"$WORK/nothing.json"
expect "38 setting keys and the version" "39 42" "$(jq -r '"\(length) \(.configVersion)"' "$DOC")"

# 1. A fresh device adopted with the document: applied, saved, version 42.
e2e_start
ctl_start adopt --password admin --config "$DOC"
await_informs 2 || fatal "no managed session: $(in_dev tail -5 /tmp/zor.log)"
expect "the configuration sent whole" "$(jq -c . "$DOC")" "$(frames adopt out | jq -c '.[] | select(.header.type==4096) | .body')"
expect "version file 2a 00" "2a 00" "$(version_file)"
before=$(running)
[ -n "${C10_DUMP:-}" ] && printf "%s\n" "$before" >"$C10_DUMP"  # for a look by hand
expect "saved configuration = running configuration" "$before" "$(saved "adopted")"
# A few lines of each group; the round trips below compare the rest.
for line in '^wlan-country-code US$' '^ssid "ctl-office" dot11radio 1/0/1$' '^ssid "ctl-guest" dot11radio 1/0/1$' \
  '^ssid "ctl-lab" dot11radio 1/1/1$' '^access-ctrl acl-office mode allow$' '^portal free-rule "dns"' '^bandsteer gap 6$' \
  '^mac-filter mac-list "blocked" association 2.4GHz "ctl-office" deny$' '^scheduler association-ap ap-mac 02:00:00:00:0A:01 ' \
  '^rogue-ap-detect tatable add 02:0a:00:00:02:07$' '^logging host_index 1 192.168.0.100 ' '^no led-on$' '^ip ssh port 2222$' \
  '^trunk enable$' '^vlan-manage enable$' '^user name admin privilege admin secret 5 4BBF42D3740F6F2D91C4BD3C4E9D1D48$' \
  '^  channel 36$' '^  beacon-period 150$' '^  max-stations 30$'; do
  expect "running configuration: $line" "1" "$(grep -cE -- "$line" <<<"$before")"
done
expect "controller address" "192.168.0.100" "$(in_dev cat /mnt/rwfs/controller_ip | tr -d '\0')"
# The MAC filter in the chipset: a listed station is refused on ctl-office, another joins.
office=$(in_dev wlsim show | awk '/^ifname=/{i=substr($0, 8)} $0=="ssid=ctl-office"{print i; exit}')
for sta in 02:00:00:00:0b:01 02:00:00:00:0c:03; do
  in_dev wlsim sta add "$office" "$sta" >/dev/null 2>"$WORK/join" && echo joins || grep -c "MAC restriction refuses" "$WORK/join"
done >"$WORK/joins"
expect "listed station refused, another joins" "1 joins" "$(paste -sd' ' "$WORK/joins")"

# The informs report what the configuration gave.
inform=$(frames mngr in | jq -c '[.[] | select(.header.type==256)] | last | .body')
[ -n "${C10_DUMP:-}" ] && printf "%s\n" "$inform" >"$C10_DUMP.inform"
expect "inform: SSIDs" "ctl-office ctl-guest | ctl-lab" \
  "$(jq -r '"\([.ssidStats_2G[].ssidName] | join(" ")) | \([.ssidStats_5G[].ssidName] | join(" "))"' <<<"$inform")"
expect "inform: 2.4 GHz settings" '{"region":841,"channel":"6/2437MHz","bandWidth":"20MHz","txPower":"15dBm"}' \
  "$(jq -c '.wSettings_2G | {region, channel, bandWidth, txPower}' <<<"$inform")"
expect "inform: 5 GHz settings" '{"region":841,"channel":"36/5180MHz","bandWidth":"40MHz","txPower":"17dBm"}' \
  "$(jq -c '.wSettings_5G | {region, channel, bandWidth, txPower}' <<<"$inform")"
expect "inform: the trusted AP" '["02:0A:00:00:02:07"]' "$(jq -c '[.trustApList[].mac]' <<<"$inform")"

# 2. A reboot replays it whole; the next adoption's key message names 42.
next=$(($(boots) + 1))
ctl_start reboot --password "$NEW_PASSWORD" --config "$WORK/nothing.json"
"$APDEV" reboot "$RUN" >/dev/null || fatal "reboot"
wait_booted "$next"
expect "running configuration after the reboot" "$before" "$(running)"
expect "saved configuration after the reboot" "$before" "$(saved "rebooted")"
expect "version file after the reboot" "2a 00" "$(version_file)"
expect "key message after the reboot: version 42" "42" "$(key_version)"
await_informs 1 || fatal "no managed session after the reboot"

# 3. A forget order resets the device; adopted again with the document, it
# shows the same running configuration.
next=$(($(boots) + 1))
echo forget >"$FIFO"
wait_booted "$next"
expect "forget: no version, no controller address" "no no" \
  "$(in_dev sh -c 'for f in cs_cfg_version controller_ip; do test -e /mnt/rwfs/$f && echo yes || echo no; done' | paste -sd' ')"
ctl_start again --password admin --config "$DOC"
await_informs 1 || fatal "not adopted again: $(in_dev tail -5 /tmp/zor.log)"
expect "version file after the second adoption" "2a 00" "$(version_file)"
expect "running configuration after the second adoption" "$before" "$(running)"

e2e_finish
