#!/usr/bin/env bash
# The controller's rogue-AP, client-action and band-steering operations
# against the real core in a device with its daemons, run through zorop: a
# full rogue list with long and control-octet SSIDs arrives whole, trust,
# block and unblock of a station in the simulated chipset, band steering in
# the chipset, then the running configuration through "write memory" and a
# reboot.
# Usage: zor_ops_c3_e2e.sh BUILD_DIR
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init zor-c3-e2e "$1"

ZOROP=$BUILD/tests/keltocs/zorop
zop() { in_dev "$ZOROP" "$@" >"$WORK/zop" 2>&1; }
zresult() { sed -n 's/^result: //p' "$WORK/zop"; }
zitem() { sed -n 's/^item: //p' "$WORK/zop"; }
zfield() { zitem | "$APDEV" lan "$RUN" -- jq -c "$1"; }
steering() { in_dev wlsim show | grep -E '^bs_' | paste -sd' '; }

e2e_start

radios=$(in_dev wlsim show | sed -n 's/^ifname=\(eth[0-9]\)$/\1/p' | sort -u | head -2)
set -- $radios
R1=$1 R2=$2
[ -n "$R2" ] || fatal "two radios expected: $radios"

# 1. 100 neighbours: 25 plain ones, 25 whose SSIDs are 32 octets and 50 of
# 32 control octets (six characters each once escaped in JSON).
in_dev wlsim nb fill "$R1" 25 >/dev/null || fatal "wlsim fill"
long=ABCDEFGHIJKLMNOPQRSTUVWXYZ012345
ctl=$'\x01\x02\x03\x04\x05\x06\x07\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x01\x02\x03\x04\x05\x06\x07'
[ ${#long} = 32 ] && [ ${#ctl} = 32 ] || fatal "SSID lengths"
for ((i = 0; i < 50; i++)); do
  ((i < 25)) && { in_dev wlsim nb add "$R2" "$(printf '02:0a:00:00:01:%02x' "$i")" "ssid=$long" >/dev/null || fatal "wlsim add"; }
  in_dev wlsim nb add "$R2" "$(printf '02:0a:00:00:02:%02x' "$i")" "ssid=$ctl" >/dev/null || fatal "wlsim add"
done

zop set rogueApGlobal '{"enable":true}'
expect "detection on" '0 {"success":true}' "$(zresult) $(zitem)"
zop set rogueApScan
expect "scan" "0 none" "$(zresult) $(zitem)"
# The scan runs in core's thread: wait (hang guard only) for the full list.
for ((i = 0; i < 600; i++)); do
  zop get rogueApList
  [ "$(zfield 'length' 2>/dev/null)" = 100 ] && break
  sleep 0.2
done
expect "rogue list: 100 entries, valid JSON" "0 100" "$(zresult) $(zfield 'length')"
in_dev imicall imi_keltocs_RaListlGet >"$WORK/core_reply"
expect "core's reply is past 20480 bytes" "1" "$(($(wc -c <"$WORK/core_reply") > 20480))"
expect "32-octet SSIDs whole" "25" "$(zfield "[.[] | select(.ssid == \"$long\")] | length")"
hex_ctl=$(printf %s "$ctl" | od -An -tx1 | tr -d ' \n')
expect "control-octet SSIDs whole" "$hex_ctl" \
  "$(zitem | "$APDEV" lan "$RUN" -- jq -j '[.[] | select(.mac == "02:0A:00:00:02:07")][0].ssid' | od -An -tx1 | tr -d ' \n')"

# 2. Trust one of them: it moves to the trusted list.
zop set rogueApSetting '[{"mac":"02:0a:00:00:02:07","trust":true}]'
expect "trust" '0 {"success":true}' "$(zresult) $(zitem)"
zop get trustApList
expect "trusted list" '["02:0A:00:00:02:07"]' "$(zfield '[.[].mac]')"
zop get rogueApList
expect "gone from the rogue list" "0" "$(zfield '[.[] | select(.mac == "02:0A:00:00:02:07")] | length')"
zop set rogueApSetting '[{"mac":"02:0a:00:00:02:08","trust":1}]'
expect "trust 1 (a number) does not trust" '0 {"success":false}' "$(zresult) $(zitem)"

# 3. A station blocked: deauthenticated and refused; then released.
STA=02:aa:00:00:c3:01
vap=$(in_dev wlsim show | sed -n 's/^ifname=//p' | head -1)
in_dev wlsim sta add "$vap" "$STA" >/dev/null || fatal "wlsim sta add on $vap"
zop set clientOperation "[{\"operation\":0,\"clientMac\":\"$STA\"}]"
expect "block" "0 none" "$(zresult) $(zitem)"
expect "deauthenticated" "0" "$(in_dev wlsim vap "$vap" | grep -c "$STA")"
expect "on the chipset's block list" "macblocklist=$STA" "$(in_dev wlsim show | grep '^macblocklist=')"
in_dev wlsim sta add "$vap" "$STA" >"$WORK/sta" 2>&1
expect "association refused" "1" "$(grep -c 'MAC block list' "$WORK/sta")"
zop set clientOperation "[{\"operation\":1,\"clientMac\":\"$STA\"}]"
expect "unblock" "0 none" "$(zresult) $(zitem)"
expect "block list empty" "macblocklist=" "$(in_dev wlsim show | grep '^macblocklist=')"
in_dev wlsim sta add "$vap" "$STA" >/dev/null
expect "associates again" "1" "$(in_dev wlsim vap "$vap" | grep -c "$STA")"
zop set clientOperation "[{\"operation\":0,\"clientMac\":\"02:aa:00:00:c3:02\"}]"

# 4. Band steering reaches the chipset; core answers what it holds.
zop set bandSteering '{"enable":true,"connectionThreshold":30,"differenceThreshold":4,"maxFailures":5}'
expect "band steering" '0 {"enable":true,"connectionThreshold":30,"differenceThreshold":4,"maxFailures":5}' \
  "$(zresult) $(zitem)"
expect "band steering in the chipset" "bs_enable=1 bs_threshold=30 bs_gap=4 bs_maxreject=5" "$(steering)"

# 5. Saved and replayed through a reboot.
roundtrip "controller settings"
expect "band steering after the reboot" "bs_enable=1 bs_threshold=30 bs_gap=4 bs_maxreject=5" "$(steering)"
zop get trustApList
expect "trusted list after the reboot" '["02:0A:00:00:02:07"]' "$(zfield '[.[].mac]')"
expect "block list after the reboot" "macblocklist=02:aa:00:00:c3:02" "$(in_dev wlsim show | grep '^macblocklist=')"

e2e_finish
