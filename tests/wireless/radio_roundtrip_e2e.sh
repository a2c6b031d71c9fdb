#!/usr/bin/env bash
# Region and radio settings end to end in a device with its daemons: typed at
# the console, set through the web pages from the LAN side (curl, replies read
# with jq there) and through the controller's names (imicall), each saved and
# replayed through a real reboot, and the bad input of every road refused with
# nothing changed.
# Usage: radio_roundtrip_e2e.sh BUILD_DIR
# AP_REGION=RE runs it on a device without a fixed region.
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init radio-e2e "$1"
FIXED=1
[ "${AP_REGION:-}" = RE ] && FIXED=0

field() { "$APDEV" lan "$RUN" -- jq -c "$1" <"$WORK/body"; }
result() { cat "$WORK/result"; }
refusals() { grep -c '^% \|^ Invalid\|^ The radio refused' <<<"$1"; }
radio() { console "configure terminal" "interface dot11radio $1" "${@:2}" "end"; }
show5() { console "show interface dot11radio 1/1/1"; }
wlsim_of() { in_dev wlsim show | sed -n "/^ifname=$1\$/,/^\$/p"; }
# The lowest power of the 5 GHz section of region $1 in the device's file: the
# largest first offset plus 1, and the largest second offset for 276.
region_min() {
  in_dev awk -F, -v code="$1" '$0 ~ "^[A-Z0-9]+:" code "$" {on = 1; next} /^[A-Z0-9]+:[0-9]+$/ {on = 0}
    on && NF >= 6 {if ($5 > a) a = $5; if ($6 > b) b = $6} END {print a + 1 + (code == 276 ? b : 0)}' \
    /mnt/morvane/etc/region/REG_DOMAIN5
}
# Basic web set of the 5 GHz radio: mode channel width power [enable].
basic5() { webcall imi_http_radio_set_basic radioID=80 mode="$1" channel="$2" chanwidth="$3" power="$4" enable="${5:-1}"; }
# The stored basic settings and the whole show text.
state() { webcall imi_http_radio_get_basic radioID="$1"; field '.data'; console "show interface dot11radio"; running; }

e2e_start

# 1. The console: the acceptance session on a fresh device.
out=$(radio 1/1/1 "channel 36" "channel-width ht40" "power 17" "beacon-period 200" "description lab radio")
expect "console: no refusal" "0" "$(refusals "$out")"
expect "show both radios" "interface: dot11radio 1/0/1
band: 2.4G
status: enable" "$(console "show interface dot11radio" | grep -A2 '^interface: dot11radio 1/0/1')"
expect "show: each block ends with an empty line" "2" "$(console "show interface dot11radio" | grep -A1 '^wmm: ' | grep -c '^$')"
expect "show 5 GHz" "interface: dot11radio 1/1/1
band: 5G
status: enable
radio mode: 802.11a/n/ac mixed
channel: 36
channel width: 40MHz
transmit power: 17 dBm
beacon period: 200 ms" "$(show5 | grep -A7 '^interface:')"
roundtrip "console"
expect "chipset after the reboot" "channel=36 bw_cap=3 qtxpower=68 bcn=200" \
  "$(wlsim_of eth2 | grep -E '^(channel|bw_cap|qtxpower|bcn)=' | paste -sd' ')"
expect "description replayed whole" "description lab radio" "$(running | grep -o 'description lab radio')"

# 2. Help lists and the radio port of another band.
help24=$(radio 1/0/1 'radio-mode ?')
expect "help of radio-mode, 2.4 GHz" "1 1 1 0" "$(grep -cw dot11n <<<"$help24") $(grep -cw dot11bg <<<"$help24") $(grep -cw dot11bgn <<<"$help24") $(grep -cw dot11ac <<<"$help24")"
help5=$(radio 1/1/1 'radio-mode ?')
expect "help of radio-mode, 5 GHz" "1 1 1 0" "$(grep -cw dot11ac <<<"$help5") $(grep -cw dot11nac <<<"$help5") $(grep -cw dot11naac <<<"$help5") $(grep -cw dot11bgn <<<"$help5")"
expect "help of channel-width, 5 GHz" "1 1 1 1" "$(for w in ht20 ht40 ht80 auto; do radio 1/1/1 'channel-width ?' | grep -cw $w; done | paste -sd' ')"
zor imi_cli_helpChannel int:radioPort=48
expect "help of another band" "-1 Ivalid radio port" "$(result) $(tr -d '\n' <"$WORK/body")"

# 3. Web edge cases: power range, kept values, a bad radio id, the lists.
webcall imi_http_radio_get_basic radioID=80
expect "basic get" '0 true 1' "$(result) $(field '.success') $(field '.error')"
expect "power keys of the 5 GHz band" '["minPower5G","maxPower5G"]' "$(field '.data|keys_unsorted|.[6:8]')"
max5=$(field '.data.maxPower5G')
[ "$FIXED" = 1 ] && expect "region 276: the offsets of both columns" "276 $(region_min 276)" "$(field '.data.regionCode') $(field '.data.minPower5G')"
webcall imi_http_radio_set_advance radioID=80 beacon=100 dtim=1 rts=2347 frag=0 atf=0
expect "frag 0 keeps the threshold" "17893 2346" "$(result) $(field '.data.fragshreshold')"
webcall imi_http_radio_set_lb radioID=80 enable=1 maxsta=12
webcall imi_http_radio_set_lb radioID=80 enable=0 maxsta=-1
expect "maxsta -1 keeps the limit" "17893 \"off\" 12" "$(result) $(field '.data.lb_enable') $(field '.data.max_client')"
webcall imi_http_radio_set_basic radioID=48 mode=4 channel=1 chanwidth=2 power=20 enable=1
expect "radio id 0x30" '0 false 0' "$(result) $(field '.success') $(field '.error')"
webcall imi_http_region_get_channel radioID=80 chanwidth=3
expect "channel list: Auto first" '"Auto" 0' "$(field '.data[0].name') $(field '.data[0].value')"
expect "channel list: Auto has the band's largest power" "$max5" "$(field '.data[0].txPower')"
expect "channel list: 40 MHz channels without DFS" "[]" "$(field '[.data[1:][]|select(.value>=52 and .value<=144)]')"
expect "channel list: channel 36" '"36  / 5180MHz"' "$(field '.data[]|select(.value==36).name')"
webcall imi_http_region_get_chanwidth radioID=32 mode=4
expect "widths of mode 4" '["20/40MHz","20MHz","40MHz"]' "$(field '[.data[].name]')"
webcall imi_http_region_get_chanwidth radioID=80 mode=10
expect "widths of mode 10" '["20/40/80MHz","20MHz","40MHz","80MHz"]' "$(field '[.data[].name]')"
webcall imi_http_region_get_chanwidth radioID=80 mode=5
expect "widths of mode 5" '["20MHz"]' "$(field '[.data[].name]')"
webcall imi_http_region_get_code
expect "region get" 'true 1' "$(field '.success') $(field '.error')"

# 4. The controller: channel positions, results, a bad band.
zor imi_zor_radio_set_basic int:radioID=32 int:mode=4 int:channel=1 int:chanwidth=4 int:power=20 int:enable=1
expect "position 1 is the first channel" "0 1" "$(result) $(field '.channel')"
zor imi_zor_radio_set_basic int:radioID=32 int:mode=4 int:channel=0 int:chanwidth=4 int:power=20 int:enable=1
expect "position 0 is automatic" "0 0" "$(result) $(field '.channel')"
zor imi_zor_radio_set_basic int:radioID=32 int:mode=4 int:channel=99 int:chanwidth=4 int:power=20 int:enable=1
expect "position past the table" "-1 " "$(result) $(cat "$WORK/body")"
zor imi_zor_radio_set_advance int:radioID=80 int:beacon=100 int:dtim=1 int:rts=2347 int:frag=2346 int:atf=0
expect "set_advance" "17893" "$(result)"
zor imi_zor_radio_set_advance int:radioID=80 int:beacon=100 int:dtim=1 int:rts=2347 int:frag=0 int:atf=0
expect "controller frag 0 refused" "-1" "$(result)"
zor imi_zor_radio_get_basic int:radioID=48
expect "bad band: -1 and no reply" "-1 " "$(result) $(cat "$WORK/body")"

# 5. Bad input on the three roads: refused, and nothing changes.
before=$(state 80)
chip=$(wlsim_of eth2)
bad_cli=("beacon-dtim-period 0" "beacon-dtim-period 256" "beacon-period 39" "beacon-period 1001"
  "radio-mode dot11bgn" "power 276" "power 0")
for line in "${bad_cli[@]}"; do
  out=$(radio 1/1/1 "$line")
  expect "console '$line' refused" "1" "$(refusals "$out")"
done
for req in "dtim=0" "dtim=256" "beacon=39" "beacon=1001"; do
  args=()
  for kv in beacon=100 dtim=1 rts=2347 frag=2346 atf=0; do
    [ "${kv%%=*}" = "${req%%=*}" ] && kv=$req
    args+=("$kv")
  done
  webcall imi_http_radio_set_advance radioID=80 "${args[@]}"
  expect "web advance $req refused" "0 false" "$(result) $(field '.success')"
  zor imi_zor_radio_set_advance int:radioID=80 "${args[@]/#/int:}"
  expect "controller advance $req refused" "-1" "$(result)"
done
for req in "mode=4 power=20" "mode=10 power=276" "mode=10 power=0" "mode=266 power=20"; do
  read -r m p <<<"$req"
  webcall imi_http_radio_set_basic radioID=80 "$m" channel=36 chanwidth=3 "$p" enable=1
  expect "web basic $req refused" "0 false 0" "$(result) $(field '.success') $(field '.error')"
  zor imi_zor_radio_set_basic int:radioID=80 "int:$m" int:channel=0 int:chanwidth=3 "int:$p" int:enable=1
  expect "controller basic $req refused" "-1" "$(result)"
done
webcall imi_http_radio_set_basic radioID=80 mode=10 channel=36 chanwidth=3 power=17 enable=2
expect "web switch 2 refused" "0" "$(result)"
webcall imi_http_radio_set_lb radioID=80 enable=2 maxsta=10
expect "web load-balance switch 2 refused" "0" "$(result)"
webcall imi_http_radio_set_basic radioID=80 mode=ten channel=36 chanwidth=3 power=17 enable=1
expect "web wrong type refused" "false" "$(field '.success' 2>/dev/null || echo false)"
zor imi_cli_radio_txpower int:radioPort=81 int:txpower=17
expect "radio port 0x51" "-1" "$(result)"
expect "nothing changed" "$before" "$(state 80)"
expect "chipset untouched" "$chip" "$(wlsim_of eth2)"

# 6. Round trips of the web and the controller.
# Every pair validation and the chipset take (the chipset has no b, g, a or
# n/a only mode), each saved and replayed.
pairs5=("10 2" "10 3" "10 5" "10 6" "9 2" "9 3" "9 5" "9 6" "8 2" "8 3" "8 5" "8 6")
pairs2=("2 2" "2 3" "2 4" "3 2" "4 2" "4 3" "4 4")
for i in "${!pairs5[@]}"; do
  read -r m w <<<"${pairs5[$i]}"
  basic5 "$m" 36 "$w" 17
  expect "web 5 GHz mode $m width $w" "17893" "$(result)"
  read -r m2 w2 <<<"${pairs2[$((i % ${#pairs2[@]}))]}"
  webcall imi_http_radio_set_basic radioID=32 mode="$m2" channel=0 chanwidth="$w2" power=20 enable=1
  expect "web 2.4 GHz mode $m2 width $w2" "17893" "$(result)"
  [ "$i" -lt 2 ] || [ "$i" -ge 10 ] || [ $((i % 3)) = 0 ] || continue  # a reboot is slow: some pairs only
  roundtrip "5 GHz $m/$w, 2.4 GHz $m2/$w2"
  webcall imi_http_radio_get_basic radioID=80
  expect "5 GHz $m/$w came back" "$m $w" "$(field '.data.wirelessmode') $(field '.data.chwidth')"
  webcall imi_http_radio_get_basic radioID=32
  expect "2.4 GHz $m2/$w2 came back" "$m2 $w2" "$(field '.data.wirelessmode') $(field '.data.chwidth')"
done
webcall imi_http_qosSet radioIdx=0 wmm_enable=0
webcall imi_http_radio_set_basic radioID=32 mode=2 channel=0 chanwidth=3 power=20 enable=1
expect "mode 2 with WMM off through the web" "17893" "$(result)"
basic5 10 0 6 20 0
webcall imi_http_radio_set_lb radioID=80 enable=1 maxsta=12
roundtrip "mode 2 with WMM off, power 20, shutdown, max-stations"
webcall imi_http_radio_get_basic radioID=32
expect "mode 2 came back" "2" "$(field '.data.wirelessmode')"
webcall imi_http_radio_get_basic radioID=80
expect "power 20 and shutdown came back" '20 "off"' "$(field '.data.txpower') $(field '.data.status')"

# 7. The region on every road.
console "configure terminal" "wlan-country-code US" "end" >/dev/null
webcall imi_http_region_get_code
if [ "$FIXED" = 1 ]; then
  expect "fixed: typed code ignored" "276" "$(field '.data.region')"
  webcall imi_http_region_set_code regionCode=840
  expect "fixed: web set answers nothing" "0 " "$(result) $(cat "$WORK/body")"
else
  expect "unfixed: typed code applied" "841" "$(field '.data.region')"
  webcall imi_http_region_set_code regionCode=250
  expect "unfixed: web set" "17893 250" "$(result) $(field '.data.region')"
fi
zor imi_zor_region_set_code uint:regionCode=643
webcall imi_http_region_get_chanwidth radioID=80 mode=10
expect "widths of mode 10 in region 643 (RU)" '["20/40MHz","20MHz","40MHz"]' "$(field '[.data[].name]')"
for code in 393 4006 412 530 841; do
  zor imi_zor_region_set_code uint:regionCode=$code
  expect "controller sets $code" "17893 $code" "$(result) $(field '.region')"
  roundtrip "region $code"
  zor imi_zor_region_get_code
  expect "region $code came back" "$code" "$(field '.region')"
done
console "configure terminal" "wlan-country-code de" "end" >/dev/null
zor imi_zor_region_get_code
if [ "$FIXED" = 1 ]; then
  expect "fixed: typed code still ignored" "841" "$(field '.region')"
else
  expect "unfixed: alpha-2 in lower case" "276" "$(field '.region')"
fi

e2e_finish
