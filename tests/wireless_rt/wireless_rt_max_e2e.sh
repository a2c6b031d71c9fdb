#!/usr/bin/env bash
# A configuration at every limit of the radio and SSID modules, typed at the
# console of a device with its daemons: it saves whole, replays at boot with
# no line refused, comes back byte for byte with every SSID on the air, every
# bridge port and every filter list in the chipset; a second save writes
# nothing, and the shows and web gets answer while a change runs on another road.
# Usage: wireless_rt_max_e2e.sh BUILD_DIR
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
. "$HERE/wireless_rt_lib.sh"
e2e_init wireless-rt-max "$1"
CONFIG=/mnt/rwfs/data/conf/config.mz
# The end of the replay's session in the CLI server's log of the running boot.
replay_end() { sed -n '/^--- boot/h; /^--- boot/!H; ${x;p}' "$RUN/log/cliserver.log" | grep -o 'closed: .*' | tail -1; }

start_device

max_lines >"$WORK/max"
out=$(type_lines <"$WORK/max")
expect "maximal configuration: nothing refused" "" "$out"
size=$(running | wc -c)
[ "$size" -lt 1572864 ] && passed=$((passed + 1)) || fail "running configuration of $size bytes"

save_reboot_compare "maximal configuration"
expect "the replay parsed and ran every line" "0 not parsed, 0 failed" "$(replay_end | grep -o '[0-9]* not parsed, [0-9]* failed')"
expect "sixteen SSIDs on the air" "16" "$(grep -c '^ssid=max [01]-[1-8] "q"$' "$WORK/after/wlsim")"
expect "sixteen radio ports in their bridges" "16" "$(grep -c '^wl[01]\.[1-7]\|^eth[12]:.*master br' "$WORK/after/bridge")"
expect "sixteen MAC filters of 500 addresses in the chipset" "16" \
  "$(grep '^maclist=' "$WORK/after/wlsim-vaps" | awk '{print NF}' | grep -c '^500$')"
expect "500 blocked addresses" "500" "$(grep -c '^mac-block mac ' "$WORK/after/running")"

# A second save of the same configuration leaves the file alone.
file_id() { in_dev stat -c '%i %y' "$CONFIG"; }
before=$(file_id)
console "write memory" >/dev/null
expect "a second write memory writes nothing" "$before" "$(file_id)"

# The block list emptied and filled again at the console while the shows and
# the web gets are asked: each answers whole while the change runs.
blocks=$(grep '^mac-block mac ' "$WORK/max")
{ echo "mac-block clear"; echo "$blocks"; } | type_lines >"$WORK/change" &
change=$!
answered=0
for ((i = 0; i < 600 && answered < 3; i++)); do
  kill -0 "$change" 2>/dev/null || break
  webcall imi_http_mssid_get_config radioID=80
  web_ssids=$(field '[.data[].ssidname_5g]|length')
  text=$(running)
  if kill -0 "$change" 2>/dev/null; then
    expect "web get during the change" "8" "$web_ssids"
    expect "running configuration during the change ends" "end" "$(tail -1 <<<"$text")"
    answered=$((answered + 1))
  fi
done
wait "$change"
[ "$answered" -ge 1 ] && passed=$((passed + 1)) || fail "the change ended before any get was answered"
expect "the change: nothing refused" "" "$(cat "$WORK/change")"
running >"$WORK/changed"
if cmp -s "$WORK/after/running" "$WORK/changed"; then passed=$((passed + 1)); else
  fail "the configuration after the change differs"
  diff "$WORK/after/running" "$WORK/changed" | head -n 20
fi

e2e_finish
