# Sourced by the wireless round-trip scripts: settings applied on the three
# roads from a table, and the device's whole wireless state (running
# configuration, show texts, web and controller gets, the chipset and the
# bridges) taken before a save and reboot and compared after it.
#
#   apply_rows            reads rows "road|want|arguments" from stdin and
#                         applies each: road cli (each argument a console line
#                         after "configure terminal"; want: the refusals
#                         printed, empty for none), web (a web name and its
#                         KEY=VALUE), zor (an IMI name and its TYPE:KEY=VALUE);
#                         want is the handler's result there. Arguments are
#                         shell words ($'..' for control bytes); "#" starts a
#                         comment line.
#   start_device          starts the device and logs in on the web
#   snapshot DIR          writes every probe's text into DIR
#   compare NAME A B      one check per probe of the two snapshots
#   save_reboot_compare NAME   write memory, snapshot, reboot, snapshot, compare;
#                         the second snapshot stays in $WORK/after
# shellcheck shell=bash

field() { "$APDEV" lan "$RUN" -- jq -c "$1" <"$WORK/body"; }
result() { cat "$WORK/result"; }
config() { console "configure terminal" "$@" "end"; }

apply_rows() {
  local road want rest n=0 out
  while IFS='|' read -r road want rest; do
    [[ -z "$road" || "$road" == \#* ]] && continue
    n=$((n + 1))
    eval "set -- $rest"
    case $road in
      cli)
        out=$(config "$@" | grep -v '^$')
        expect "row $n ($road $1)" "$want" "$out"
        ;;
      web)
        webcall "$@" </dev/null
        expect "row $n ($road $1)" "$want" "$(result)"
        ;;
      zor)
        zor "$@" </dev/null
        expect "row $n ($road $1)" "$want" "$(result)"
        ;;
      *) fail "row $n: no road '$road'" ;;
    esac
  done
}

# The web and controller gets: "label|road|arguments".
GETS='web-region|web|imi_http_region_get_code
web-basic2|web|imi_http_radio_get_basic radioID=32
web-basic5|web|imi_http_radio_get_basic radioID=80
web-advance2|web|imi_http_radio_get_advance radioID=32
web-advance5|web|imi_http_radio_get_advance radioID=80
web-lb2|web|imi_http_radio_get_lb radioID=32
web-lb5|web|imi_http_radio_get_lb radioID=80
web-mssid2|web|imi_http_mssid_get_config radioID=32
web-mssid5|web|imi_http_mssid_get_config radioID=80
web-wmm2|web|imi_http_qosGet radioIdx=0
web-wmm5|web|imi_http_qosGet radioIdx=1
web-filter|web|imi_HttpMacFilterGetEnable
web-lists|web|imi_HttpMacFilterGetMacList
web-assoc|web|imi_HttpMacFilterGetAssoc
zor-region|zor|imi_zor_region_get_code
zor-basic2|zor|imi_zor_radio_get_basic int:radioID=32
zor-basic5|zor|imi_zor_radio_get_basic int:radioID=80
zor-advance2|zor|imi_zor_radio_get_advance int:radioID=32
zor-advance5|zor|imi_zor_radio_get_advance int:radioID=80
zor-lb2|zor|imi_zor_radio_get_lb int:radioID=32
zor-lb5|zor|imi_zor_radio_get_lb int:radioID=80
zor-steer|zor|imi_zor_bandsteer_get
zor-mssid2|zor|imi_zor_mssid_get_config int:radioID=32
zor-mssid5|zor|imi_zor_mssid_get_config int:radioID=80
zor-wmm2|zor|imi_keltocs_qosGet uint:radioIdx=0
zor-wmm5|zor|imi_keltocs_qosGet uint:radioIdx=1'

SHOWS=("show interface dot11radio" "show ssid" "show bandsteer" "show mac-block" "show wmm radio 0"
  "show wmm radio 1" "show rssi-filter" "show mac-filter" "show mac-filter mac-list all")

# The body of get $1 as compared. An SSID's key is the store's next free one
# when the saved line replays (its lines carry none), and the bindings are
# listed in key order; a controller's binding "None" is no binding and prints
# no line, so it comes back empty.
normal() {
  local filter=.
  case $1 in
    web-mssid*) filter='del(.data[].key)' ;;
    zor-mssid*) filter='.ssid[] |= (del(.id) | (.accessCtrl, .accessCtrlName) |= (if . == "None" then "" else . end))' ;;
    web-assoc) filter='.data |= sort_by(.band, .ssid)' ;;
  esac
  if [ "$filter" = . ] || [ ! -s "$WORK/body" ]; then
    cat "$WORK/body"
  else
    "$APDEV" lan "$RUN" -- jq "$filter" <"$WORK/body"
  fi
}

# The device with its daemons, logged in on the web: the first login changes
# the factory password, a change of the configuration that is saved with the rest.
start_device() {
  e2e_start
  web_login || fatal "web login"
}

snapshot() {
  local dir=$1 label road rest
  mkdir -p "$dir"
  running >"$dir/running"
  console "configure terminal" "${SHOWS[@]}" >"$dir/shows"
  while IFS='|' read -r label road rest; do
    # shellcheck disable=SC2086
    case $road in
      web) webcall $rest </dev/null ;;
      zor) zor $rest </dev/null ;;
    esac
    { result; normal "$label"; } >"$dir/$label"
  done <<<"$GETS"
  # The addresses of every list, by the list names of the web's reply.
  webcall imi_HttpMacFilterGetMacList
  "$APDEV" lan "$RUN" -- jq -r '.data[].listName' <"$WORK/body" >"$WORK/lists"
  while read -r name; do
    webcall imi_HttpMacFilterGetMacAddr "macListName=$name" </dev/null
    cat "$WORK/body"
  done <"$WORK/lists" >"$dir/web-addresses"
  # The restart counters of the radios and daemons count restarts, not settings; the CCA
  # threshold is pushed only in the US region and stays until the next power-up.
  in_dev wlsim show | grep -v '^wlconf_up=\|^wlconf_start=\|^phy_ed_thresh=' | sed -E 's/ starts [0-9]+$//' >"$dir/wlsim"
  # The MAC filter of each BSS.
  for i in $(in_dev wlsim show | sed -n 's/^ifname=//p' | awk '!seen[$0]++'); do
    echo "$i"
    in_dev wlsim vap "$i" | grep '^macmode=\|^maclist='
  done >"$dir/wlsim-vaps"
  # Interface numbers (and the peers named by them) follow the order the links
  # were made in, not the settings.
  in_dev bridge link show | sed -E 's/^[0-9]+: //; s/@[^:]*:/:/' | sort >"$dir/bridge"
}

compare() {
  local name=$1 a=$2 b=$3 f
  for f in "$a"/*; do
    f=$(basename "$f")
    if cmp -s "$a/$f" "$b/$f"; then
      passed=$((passed + 1))
    else
      fail "$name: $f differs after the reboot"
      diff "$a/$f" "$b/$f" | head -n 20
    fi
  done
}

# wait_booted, after core's start has ended: a large saved configuration
# replays for minutes on a loaded machine. The limit only guards a hang.
wait_replayed() {
  local i
  for ((i = 0; i < 9000; i++)); do
    [ "$(boots)" -ge "$1" ] 2>/dev/null && in_dev grep -q system-init-finished /tmp/log/core-start.log 2>/dev/null && break
    sleep 0.1
  done
  wait_booted "$1"
}

save_reboot_compare() {
  local name=$1 next
  console "write memory" >/dev/null
  snapshot "$WORK/before"
  next=$(($(boots) + 1))
  "$APDEV" reboot "$RUN" >/dev/null || fatal "reboot"
  wait_replayed "$next"
  snapshot "$WORK/after"
  compare "$name" "$WORK/before" "$WORK/after"
  rm -rf "$WORK/before"
}

# jq FILTER over the body of get $1 of the snapshot after the reboot.
after() { tail -n +2 "$WORK/after/$1" | "$APDEV" lan "$RUN" -- jq -c "$2"; }
# The chipset's lines KEY=... of the BSS named $1 after the reboot.
onair() { awk -v s="ssid=$1" '/^ifname=/{blk=""} {blk=blk $0 "\n"} $0==s{found=1} /^$/{if(found){printf "%s", blk; exit}}' "$WORK/after/wlsim"; }

# The console lines (configuration mode) of a configuration at every limit:
# both radios with every line, every WMM line, eight SSIDs a radio with every
# saved line, 500 blocked addresses, eight lists of 500 addresses and sixteen
# bindings, both RSSI filters. The factory SSIDs go first to make room.
# Values differ from the factory ones so that each line is printed.
max_lines() {
  local b i l q word port
  console "show ssid" | awk '/^ssid: /{n=substr($0, 7)} /^interface: /{print "no ssid \"" n "\" " substr($0, 12)}'
  printf '%s\n' "interface dot11radio 1/0/1" "no wmm enable" "channel-width ht20" "radio-mode dot11bg" "channel 11" \
    "power 15" "beacon-period 1000" "beacon-dtim-period 255" "rts-threshold 1" "frag-threshold 256" \
    "max-stations 128" "atf enable" "description $(printf 'd%.0s' {1..32})" "no wmm uapsd" "wmm no-ack" \
    "rssi-filter enable" "rssi-filter threshold -95" "exit"
  printf '%s\n' "interface dot11radio 1/1/1" "radio-mode dot11nac" "channel 44" "channel-width ht40" "power 12" \
    "beacon-period 40" "beacon-dtim-period 2" "rts-threshold 2346" "frag-threshold 2345" "max-stations 1" \
    "atf enable" "description both radios, every line" "wmm no-ack" "no wmm uapsd" "rssi-filter enable" \
    "rssi-filter threshold 0" "exit"
  for port in 1/0/1 1/1/1; do
    echo "interface dot11radio $port"
    for q in best-effort background video voice; do
      for word in ap-edca sta-edca; do
        echo "wmm $word $q aifs 5"
        echo "wmm $word $q cw cwmin 1 cwmax 511"
      done
      echo "wmm ap-edca $q maxburst 2016"
      echo "wmm sta-edca $q txoplimit 992"
    done
    echo "exit"
  done
  for i in $(seq 0 499); do printf 'mac-block mac 02:00:00:00:%02x:%02x\n' $((i / 256)) $((i % 256)); done
  for l in 1 2 3 4 5 6 7 8; do
    echo "mac-filter mac-list \"list $l\""
    for i in $(seq 0 499); do printf 'mac-filter mac-list "list %d" mac-rules 02:00:%02x:00:%02x:%02x\n' "$l" "$l" $((i / 256)) $((i % 256)); done
  done
  for b in 0 1; do
    for i in 1 2 3 4 5 6 7 8; do
      echo "ssid \"max $b-$i \\\"q\\\"\" dot11radio 1/$b/1"
      printf '%s\n' "hide-ssid" "vlan $((100 * b + i + 1))" "client-isolation enable" "bandwidth enable up $((1000 * i)) down $((2000 * i))"
      [ $((i % 2)) = 1 ] && echo "portal enable"
      # One WEP SSID a radio (the four keys are the radio's), none in an 802.11n mode.
      if [ "$i" = 2 ] && [ "$b" = 0 ]; then
        echo "security wep default-key 4 wep128 hex 0102030405060708090a0b0c0d authentication auto"
      elif [ $((i % 2)) = 0 ]; then
        echo "security wpa-psk version wpa2 encryption aes \"pass phrase $b-$i\" gtk-rekey 86400"
      else
        echo "security wpa-radius version auto encryption auto ip 10.0.$b.$i port 1645 secret radius-$b-$i gtk-rekey 30"
      fi
      echo "status enable"
      echo "exit"
      echo "mac-filter mac-list \"list $i\" association $([ $b = 0 ] && echo 2.4GHz || echo 5GHz) \"max $b-$i \\\"q\\\"\" $([ $((i % 2)) = 0 ] && echo allow || echo deny)"
    done
  done
  echo "mac-filter enable"
}

# The lines of stdin typed in configuration mode of one console session, for
# texts that take longer than console's limit; what they print, blank lines out.
type_lines() {
  { echo enable; echo "configure terminal"; cat; echo end; } |
    timeout 1200 "$APDEV" exec "$RUN" -- "$BUILD/devbin/console" 2>/dev/null | tr -d '\r' |
    sed 's/^\(ap[^ ]*[>#]\)*//' | grep -v '^$'
}
