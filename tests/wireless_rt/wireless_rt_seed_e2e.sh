#!/usr/bin/env bash
# The radio and SSID settings round trip with values a seed picks within each
# module's valid ranges, each setting on a road the seed picks, in one device
# with its daemons: for each seed the device is emptied, set, saved, rebooted
# and compared whole. A failing check names its seed; run that seed alone with
#   wireless_rt_seed_e2e.sh BUILD_DIR SEED
# Usage: wireless_rt_seed_e2e.sh BUILD_DIR SEED...
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
. "$HERE/wireless_rt_lib.sh"
e2e_init wireless-rt-seed "$1"
shift

# The seed's own generator: bash gives each subshell a new $RANDOM, so the
# values come from this one, advanced in the shell itself (results in R, P, T, M).
next() { S=$(((S * 6364136223846793005 + 1442695040888963407) & 0x7fffffffffffffff)); }
between() { next; R=$(($1 + (S >> 20) % ($2 - $1 + 1))); }
pick() { between 1 $#; P=${!R}; }
# The variable $1 set to a number from $2 to $3.
draw() { between "$2" "$3"; printf -v "$1" %d "$R"; }
# A text of $1 to $2 characters from $3.
text() {
  local set=$3 n
  between "$1" "$2"
  n=$R T=""
  while [ ${#T} -lt "$n" ]; do between 0 $((${#set} - 1)); T+=${set:R:1}; done
}
mac() {
  local i
  M=$(printf '02:%02x' "$1")
  for i in 1 2 3 4; do between 0 255; M+=$(printf ':%02x' "$R"); done
}
NAME_SET='abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 "#!?_-.'\''\'
PLAIN_SET='abcdefghijklmnopqrstuvwxyz0123456789_-'
# One row: road, want, then each argument as one shell word.
row() {
  printf '%s|%s|' "$1" "$2"
  shift 2
  printf '%q ' "$@"
  echo
}
# A text in the console's quotes.
quoted() { local s=${1//\\/\\\\}; echo "\"${s//\"/\\\"}\""; }
yes_no() { [ "$1" = 1 ] && echo "$2" || echo "$3"; }

# The rows of seed $1: radios, WMM, band steering, RSSI, MAC block, SSIDs and
# their MAC filter bindings, each through the console, the web or the controller.
seed_rows() {
  S=$1
  local id port b mode width channel power i k n name list beacon dtim rts frag atf maxsta q a c1 c2 t g r
  local vlan hide iso auth key secret rekey ver cipher ip sec rport
  local words=(x x dot11n dot11bg dot11bgn x x x dot11ac dot11nac dot11naac) widths=(x x ht20 ht40 ht20-40 ht80 ht20-40-80)
  local vw=(x wpa wpa2 auto) cw=(x auto tkip aes) ssids=() bands=() lists=() macs=() v=()
  for b in 0 1; do
    id=$((b == 0 ? 32 : 80)) port=1/$b/1
    if [ "$b" = 0 ]; then
      pick "2 2" "2 3" "3 2" "4 2" "4 3" "4 4"
      read -r mode width <<<"$P"
      between 1 11
    else
      pick "10 2" "10 3" "10 5" "10 6" "9 2" "9 3" "9 5" "8 2" "8 3" "8 6"
      read -r mode width <<<"$P"
      pick 36 40 44 48
      R=$P
    fi
    channel=$R
    [ "$width" = 2 ] || channel=0
    draw power 5 20
    pick web cli
    case $P in
      web) row web 17893 imi_http_radio_set_basic "radioID=$id" "mode=$mode" "channel=$channel" "chanwidth=$width" "power=$power" enable=1 ;;
      cli) row cli "" "interface dot11radio $port" "channel-width ${widths[$width]}" "radio-mode ${words[$mode]}" \
        "channel $([ "$channel" = 0 ] && echo auto || echo "$channel")" "power $power" ;;
    esac
    draw beacon 40 1000
    draw dtim 1 255
    draw rts 1 2347
    draw frag 256 2346
    draw atf 0 1
    pick web zor cli
    case $P in
      web) row web 17893 imi_http_radio_set_advance "radioID=$id" "beacon=$beacon" "dtim=$dtim" "rts=$rts" "frag=$frag" "atf=$atf" ;;
      zor) row zor 17893 imi_zor_radio_set_advance "int:radioID=$id" "int:beacon=$beacon" "int:dtim=$dtim" "int:rts=$rts" "int:frag=$frag" "int:atf=$atf" ;;
      cli) row cli "" "interface dot11radio $port" "beacon-period $beacon" "beacon-dtim-period $dtim" "rts-threshold $rts" \
        "frag-threshold $frag" "$(yes_no "$atf" "atf enable" "no atf")" ;;
    esac
    draw maxsta 1 128
    text 1 32 "$PLAIN_SET"
    pick web zor cli
    case $P in
      web) row web 17893 imi_http_radio_set_lb "radioID=$id" enable=1 "maxsta=$maxsta" ;;
      zor) row zor 0 imi_zor_radio_set_lb "int:radioID=$id" int:enable=1 "int:maxsta=$maxsta" ;;
      cli) row cli "" "interface dot11radio $port" "max-stations $maxsta" "description $T" ;;
    esac
    # WMM: one access category on the console, or the whole record on the web.
    v=()
    for k in 1 2 3 4 5 6 7 8; do
      draw a 1 15
      draw c1 0 1023
      draw c2 0 1023
      draw t 0 8192
      v+=("$a $c1 $c2 $t")
    done
    draw a 0 1
    draw c1 0 1
    pick web cli
    case $P in
      web) row web 17893 imi_http_qosSet "radioIdx=$b" wmm_enable=1 "noAck_enable=$a" "uapsd_enable=$c1" \
        "ap_vo_parameters=${v[0]}" "ap_vi_parameters=${v[1]}" "ap_be_parameters=${v[2]}" "ap_bk_parameters=${v[3]}" \
        "sta_vo_parameters=${v[4]}" "sta_vi_parameters=${v[5]}" "sta_be_parameters=${v[6]}" "sta_bk_parameters=${v[7]}" ;;
      cli)
        pick best-effort background video voice
        q=$P
        read -r a c1 c2 t <<<"${v[0]}"
        pick "wmm no-ack" "no wmm uapsd"
        row cli "" "interface dot11radio $port" "wmm ap-edca $q aifs $a" "wmm ap-edca $q cw cwmin $c1 cwmax $c2" \
          "wmm sta-edca $q txoplimit $t" "$P" ;;
    esac
    pick zor cli
    case $P in
      zor) between -200 0; row zor 0 imi_keltocs_rssiFilterSet "uint:radioId=$b" uint:enable=1 "int:threshold=$R" ;;
      cli) between -95 0; row cli "" "interface dot11radio $port" "rssi-filter enable" "rssi-filter threshold $R" ;;
    esac
  done
  draw t 2 40
  draw g 1 8
  draw r 0 100
  pick 1 5; a=$P
  pick zor cli
  case $P in
    zor) row zor 0 imi_zor_bandsteer_set "int:status=$a" "int:threshold=$t" "int:gap=$g" "int:maxreject=$r" ;;
    cli) row cli "" "bandsteer enable" "bandsteer threshold $t" "bandsteer gap $g" "bandsteer max-reject $r" ;;
  esac
  draw n 1 20
  for ((i = 0; i < n; i++)); do
    mac 11
    pick zor cli
    case $P in
      zor) row zor 0 imi_keltocs_macblock_set int:operation=0 "str:mac=$M" ;;
      cli) row cli "" "mac-block mac $M" ;;
    esac
  done
  # SSIDs: one to three a radio, names with quotes, blanks and backslashes.
  for b in 0 1; do
    id=$((b == 0 ? 32 : 80)) port=1/$b/1
    draw n 1 3
    for ((i = 0; i < n; i++)); do
      text 0 28 "$NAME_SET"; name="s$b$i $T"
      ssids+=("$name") bands+=("$([ "$b" = 0 ] && echo 2.4GHz || echo 5GHz)")
      draw vlan 1 4094
      draw hide 0 1
      draw iso 0 1
      pick 0 2 3; auth=$P
      text 8 63 "$NAME_SET"; key=$T
      text 1 64 "$NAME_SET"; secret=$T
      between 30 86400; pick 0 "$R"; rekey=$P
      draw ver 1 3
      pick 1 3; cipher=$P
      draw ip 1 254
      draw rport 1 65535
      pick web zor cli
      case $P in
        web) row web 17893 imi_http_mssid_add_config "radioID=$id" "essid=$name" "vlan=$vlan" "broadcast=$((1 - hide))" \
          "isolation=$iso" portal=0 "authType=$auth" "wpaVersion=$ver" "cipherSuit=$cipher" "pskKey=$key" \
          "radiusIp=$((167772160 + ip))" "radiusPort=$rport" "secret=$secret" "gtkReky=$rekey" ;;
        zor) row zor 0 imi_zor_mssid_add_config "int:radioID=$id" int:key=0 "str:essid=$name" "int:vlan=$vlan" \
          "int:broadcast=$((1 - hide))" "int:isolation=$iso" int:portal=0 str:accCtrlName=None "int:authType=$auth" \
          "int:wpaVersion=$ver" "int:cipherSuit=$cipher" "str:pskKey=$key" "uint:radiusIp=$((167772160 + ip))" \
          "int:radiusPort=$rport" "str:secret=$secret" "int:gtkReky=$rekey" ;;
        cli)
          sec="security none"
          [ "$auth" = 3 ] && sec="security wpa-psk version ${vw[$ver]} encryption ${cw[$cipher]} $(quoted "$key") gtk-rekey $rekey"
          [ "$auth" = 2 ] && sec="security wpa-radius version ${vw[$ver]} encryption ${cw[$cipher]} ip 10.0.0.$ip port $rport secret $(quoted "$secret") gtk-rekey $rekey"
          draw a 1 100000
          between 1 100000
          row cli "" "ssid $(quoted "$name") dot11radio $port" "vlan $vlan" "$(yes_no "$hide" hide-ssid "no hide-ssid")" \
            "client-isolation $(yes_no "$iso" enable disable)" "bandwidth enable up $a down $R" "$sec" "status enable" ;;
      esac
    done
  done
  # Access control: its binding joins the seeds once that module lands.
  # MAC filter lists of a few addresses, each SSID bound to one of them.
  draw n 1 8
  for ((i = 0; i < n; i++)); do
    text 0 20 "$PLAIN_SET "
    list="l$i $T"
    list=${list%"${list##*[! ]}"}
    lists+=("$list")
    macs=()
    between 1 10
    for ((k = R; k > 0; k--)); do mac $((20 + i)); macs+=("$M"); done
    pick web zor cli
    case $P in
      web) row web 17893 imi_HttpMacFilterAddMacList "newMacList={\"maclistName\":\"$list\"}"
        for M in "${macs[@]}"; do row web 17893 imi_HttpMacFilterAddMacAddr "newMacAddr={\"listName\":\"$list\",\"mac_addr\":\"$M\"}"; done ;;
      zor) row zor 17893 imi_KeltocsMacFilterAddMacList "str:macListName=$list" int:macListId=0
        for M in "${macs[@]}"; do row zor 17893 imi_KeltocsMacFilterAddMacAddr "str:macListName=$list" "str:macAddr=$M" int:macAddrId=0; done ;;
      cli) row cli "" "mac-filter mac-list \"$list\""
        for M in "${macs[@]}"; do row cli "" "mac-filter mac-list \"$list\" mac-rules $M"; done ;;
    esac
  done
  for i in "${!ssids[@]}"; do
    between 0 $((${#lists[@]} - 1)); list=${lists[R]}
    draw a 0 1
    pick web zor cli
    case $P in
      web) row web 17893 imi_HttpMacFilterSetAssoc "association=${ssids[i]}"$'\n'"$list"$'\n'"$a"$'\n'"${bands[i]}"$'\n' ;;
      zor) row zor 17893 imi_KeltocsMacFilterSetAssoc "jumbo:association=${ssids[i]}"$'\n'"$list"$'\n'"$a"$'\n'"${bands[i]}"$'\n' ;;
      cli) row cli "" "mac-filter mac-list \"$list\" association ${bands[i]} $(quoted "${ssids[i]}") $(yes_no "$a" allow deny)" ;;
    esac
  done
  pick zor cli
  case $P in
    zor) row zor 17893 imi_KeltocsMacFilterSetEnable int:enable=1 ;;
    cli) row cli "" "mac-filter enable" ;;
  esac
}

start_device
first=1
for seed in "$@"; do
  echo "seed $seed"
  # The previous seed's SSIDs, lists and blocked addresses removed, saved and
  # rebooted: a deleted SSID's values stay in its BSS of the chipset until power-up.
  if [ "$first" = 0 ]; then
    { console "show ssid" | while IFS= read -r line; do
        case $line in
          "ssid: "*) name=${line#ssid: } ;;
          "interface: "*) echo "no ssid $(quoted "$name") ${line#interface: }" ;;
        esac
      done
      echo "mac-filter clear"; echo "no mac-filter enable"; echo "mac-block clear"; } >"$WORK/empty"
    console "configure terminal" "$(cat "$WORK/empty")" "end" >/dev/null
    console "write memory" >/dev/null
    next=$(($(boots) + 1))
    "$APDEV" reboot "$RUN" >/dev/null || fatal "reboot"
    wait_booted "$next"
  fi
  first=0
  seed_rows "$seed" >"$WORK/rows"
  before_failed=$failed
  apply_rows <"$WORK/rows"
  save_reboot_compare "seed $seed"
  [ "$failed" = "$before_failed" ] || echo "FAIL: seed $seed failed; again: $0 BUILD_DIR $seed"
done

e2e_finish
