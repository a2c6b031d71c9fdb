#!/usr/bin/env bash
# WMM and band steering end to end in a device with its daemons: the web names
# by curl from the LAN side (replies read with jq there), the controller names
# by imicall inside the device, the chipset through nvram and the command log.
# Usage: qos_e2e.sh BUILD_DIR
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init qos-e2e "$1"

field() { "$APDEV" lan "$RUN" -- jq -c "$1" <"$WORK/body"; }
nv() { in_dev nvram get "$1"; }
steering_commands() { in_dev grep -c 'bs_\|probresp_sw' /tmp/log/commands.log; }

# The factory strings: access point voice, video, best effort, background, then the stations.
factory=(ap_vo_parameters="2 3 7 1504" ap_vi_parameters="1 7 15 3008" ap_be_parameters="3 15 63 0"
  ap_bk_parameters="7 15 1023 0" sta_vo_parameters="2 3 7 1504" sta_vi_parameters="2 7 15 3008"
  sta_be_parameters="3 15 1023 0" sta_bk_parameters="7 15 1023 0")
# The factory strings in $req, with the KEY=VALUE arguments in place of theirs ("KEY=": left out).
strings() {
  local kv k o
  req=()
  for kv in "${factory[@]}"; do
    k=${kv%%=*}
    for o in "$@"; do [ "${o%%=*}" = "$k" ] && kv=$o; done
    [ "$kv" = "$k=" ] || req+=("$kv")
  done
}

e2e_start

# 1. Web get of the first radio: the envelope, the keys in the Part's order.
webcall imi_http_qosGet radioIdx=0
expect "get: result" "0" "$(cat "$WORK/result")"
expect "get: envelope" '["error","success","data"] 0 true' \
  "$(field 'keys_unsorted') $(field '.error') $(field '.success')"
expect "get: first and last keys" '["ap_vo_aifs","ap_vo_cwmin","ap_vo_cwmax","ap_vo_maxBurst"] ["sta_bk_txopLimit","wmm_enable","noAck_enable","uapsd_enable"] 35' \
  "$(field '.data|keys_unsorted|.[0:4]') $(field '.data|keys_unsorted|.[31:]') $(field '.data|length')"
expect "get: values" '[63,1023,"on","off","on"]' \
  "$(field '[.data.ap_be_cwmax,.data.sta_be_cwmax,.data.wmm_enable,.data.noAck_enable,.data.uapsd_enable]')"

# 2. A whole record.
strings ap_be_parameters="3 15 127 0"
webcall imi_http_qosSet radioIdx=0 wmm_enable=1 noAck_enable=1 uapsd_enable=1 "${req[@]}"
expect "set: result" "17893" "$(cat "$WORK/result")"
expect "set: reply" '0 true 127 "on"' "$(field '.error') $(field '.success') $(field '.data.ap_be_cwmax') $(field '.data.noAck_enable')"
expect "set: driver" "15 127 3 0 0 off off|on" "$(nv wl0_wme_ap_be)|$(nv wl0_wme_no_ack)"

# 3. WMM off keeps every stored value and sends only the switch: a driver value
# the store does not know stays.
in_dev nvram set "wl0_wme_sta_bk=1 2 3 4 4 off off"
webcall imi_http_qosSet radioIdx=0 wmm_enable=0
expect "off: result" "17893" "$(cat "$WORK/result")"
expect "off: reply keeps the stored values" '"off" 127 "on"' \
  "$(field '.data.wmm_enable') $(field '.data.ap_be_cwmax') $(field '.data.noAck_enable')"
expect "off: driver" "off|1 2 3 4 4 off off|15 127 3 0 0 off off" \
  "$(nv wl0_wme)|$(nv wl0_wme_sta_bk)|$(nv wl0_wme_ap_be)"

# 4. Bad strings refuse the whole set: nothing reaches the driver or the store.
in_dev nvram set "wl0_wme_ap_bk=9 9 9 9 9 off off"
for bad in "1 2 3" "1 2 3 4 5" "a b c d" "70000 1 1 1" ""; do
  strings ap_bk_parameters="$bad"  # "": the string left out
  webcall imi_http_qosSet radioIdx=0 wmm_enable=1 noAck_enable=0 uapsd_enable=1 "${req[@]}"
  expect "bad '$bad': result" "0" "$(cat "$WORK/result")"
  expect "bad '$bad': reply" '{"error":-1,"success":false,"data":{}}' "$(field '.')"
  expect "bad '$bad': driver untouched" "9 9 9 9 9 off off" "$(nv wl0_wme_ap_bk)"
done
webcall imi_http_qosGet radioIdx=0
expect "after the bad sets: stored record" '"off" 127' "$(field '.data.wmm_enable') $(field '.data.ap_be_cwmax')"
webcall imi_http_qosGet radioIdx=5
expect "no such radio" '{"error":-1,"success":false,"data":{}}' "$(field '.')"

# 5. The controller's WMM names.
zor imi_keltocs_qosGet uint:radioIdx=0
expect "controller get: result" "0" "$(cat "$WORK/result")"
expect "controller get: keys" '36 ["radioId","apVoAifs","apVoCwMin","apVoCwMax","apVoMaxBurst"] ["wmmEnable","noAckEnable","uapsdEnable"]' \
  "$(field 'length') $(field 'keys_unsorted|.[0:5]') $(field 'keys_unsorted|.[33:]')"
expect "controller get: values" '0 127 false true true' \
  "$(field '.radioId') $(field '.apBeCwMax') $(field '.wmmEnable') $(field '.noAckEnable') $(field '.uapsdEnable')"
zor imi_keltocs_qosSet uint:radioIdx=0 uint:wmm_enable=1 "str:ap_vo_parameters=1 2 3"
expect "controller set refused" "-1" "$(cat "$WORK/result")"

# 6. The controller's band steering.
zor imi_zor_bandsteer_set int:status=1 int:threshold=50
expect "threshold 50: {} and 0" "0 {}" "$(cat "$WORK/result") $(field '.')"
zor imi_zor_bandsteer_set int:status=1 int:threshold=258
expect "threshold 258: {} and 0" "0 {}" "$(cat "$WORK/result") $(field '.')"
zor imi_zor_bandsteer_set int:status=1 int:threshold=30 int:gap=6 int:maxreject=50
expect "on: reply" '{"enable":true,"connectionThreshold":30,"differenceThreshold":6,"maxFailures":50}' "$(field '.')"
zor imi_zor_bandsteer_set int:status=0 int:threshold=2 int:gap=1 int:maxreject=0
expect "off keeps the thresholds" '{"enable":false,"connectionThreshold":30,"differenceThreshold":6,"maxFailures":50}' \
  "$(field '.')"
expect "chipset" "bs_enable=0 bs_threshold=30 bs_gap=6 bs_maxreject=50" \
  "$(in_dev wlsim show | grep -E '^bs_' | paste -sd' ')"
before=$(steering_commands)
zor imi_zor_bandsteer_set int:status=0
expect "same values: reply" '{"enable":false,"connectionThreshold":30,"differenceThreshold":6,"maxFailures":50}' \
  "$(field '.')"
expect "same values: nothing pushed" "$before" "$(steering_commands)"
zor imi_zor_bandsteer_get
expect "get" '{"enable":false,"connectionThreshold":30,"differenceThreshold":6,"maxFailures":50}' "$(field '.')"

e2e_finish
