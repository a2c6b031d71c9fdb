#!/usr/bin/env bash
# The monitoring replies end to end in a device with its daemons: two enabled
# SSIDs, stations in the simulated chipset, a seeded switch port and a client
# whose address and name DHCP snooping learnt. Every web name (curl from the
# LAN side) and every controller name (imicall) against its golden document,
# compared as text; the apMac checks of both roads; radio and port texts.
# Values that move on their own (clock, load, traffic) are masked first.
# Usage: monitoring_replies_e2e.sh BUILD_DIR    (MONREPLY_UPDATE=1 rewrites the goldens)
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
GOLDEN=$HERE/golden
. "$HERE/../support/device_e2e.sh"
e2e_init monreplies-e2e "$1"
export AP_MAC=02:00:00:00:AB:CD AP_REGION=DE276
MAC=02-00-00-00-ab-cd

# The body with moving values masked and per-CPU members taken out (their
# number follows the machine: counted apart).
masked() {
  sed -E -e '/^\s*"(sys_cpu|cpuUti)[0-9]+":/d' \
    -e 's/^(\s*"(sys_time|sys_uptime|upTime|ActiveTime|activeTime|duration)":\s)"[^"]*"/\1"~"/' \
    -e 's/^(\s*"(sys_cpu|cpuUti|sys_mem|memUti|[rt]x_[a-z_]+|[rt]x(Packets|Bytes|DroppedPackets|Errors)|downTh|upTh|downBytes|upBytes)":\s)[0-9.e+]+/\1~/' \
    "$WORK/body"
}
# Compares the masked body with the golden file of name $1 (or writes it when
# updating); the special-country name's file is imi_http_monitorCountry.json.
golden() {
  local file="$GOLDEN/${1/monitorSpecialCountry/monitorCountry}.json"
  if [ "${MONREPLY_UPDATE:-0}" = 1 ]; then
    mkdir -p "$GOLDEN" && masked >"$file"
    return
  fi
  expect "$1: golden document" "$(cat "$file")" "$(masked)"
  "$APDEV" lan "$RUN" -- jq -e . <"$WORK/body" >/dev/null || fail "$1: no JSON"
}
result() { cat "$WORK/result"; }
body() { cat "$WORK/body"; }
conf() { console "configure terminal" "$@" "end" >/dev/null; }
# The chipset interface of the BSS named $1.
bss_of() { in_dev wlsim show | awk -v s="ssid=$1" '/^ifname=/{i=substr($0, 8)} $0==s{print i; exit}'; }

e2e_start

# 1. The device: two SSIDs on the 2.4 GHz radio, stations on them, port 0 at 1000 full.
conf "ssid office dot11radio 1/0/1" "status enable" "exit" \
  "ssid guest dot11radio 1/0/1" "client-isolation enable" "status enable"
OFFICE=$(bss_of office) GUEST=$(bss_of guest)
[ -n "$OFFICE" ] && [ -n "$GUEST" ] || fatal "SSIDs not on the air: $(in_dev wlsim show | grep -E '^(ifname|ssid)=')"
in_dev wlsim sta add "$OFFICE" 02:11:00:00:00:01 tx_rate=144400 tx_bytes=1000 rx_bytes=500,0,0,0 secs=3725 >/dev/null
in_dev wlsim sta add "$GUEST" 02:11:00:00:00:02 tx_rate=6000 tx_bytes=7 rx_bytes=8,0,0,0 secs=61 >/dev/null
in_dev et sim-link 0 1 && in_dev et sim-speed 0 2 && in_dev et sim-duplex 0 1 || fatal "et"

# A client whose request for 192.168.77.20 with a name of a quote, a control character
# and a byte that is no UTF-8 crosses the guest VAP (the name reaches the replies
# with that byte as "?"):
# its peer sits in a namespace of its own, a DHCP server answers on the VAP's side.
# The server listens on the bridge that carries the VAP (or the VAP itself).
HOST_NAME=$'lap"top\x01\xff'
SEG=$(in_dev sh -c "basename \"\$(readlink /sys/class/net/$GUEST/master)\" 2>/dev/null")
[ -n "$SEG" ] && [ "$SEG" != . ] || SEG=$GUEST
in_dev sh -c "ip netns add moncl && ip link set x$GUEST netns moncl && ip netns exec moncl ip link set x$GUEST up &&
  ip link set $GUEST up && ip addr add 192.168.77.1/24 dev $SEG" || fatal "client namespace"
CLIENT_MAC=$(in_dev ip netns exec moncl cat "/sys/class/net/x$GUEST/address")
in_dev wlsim sta add "$GUEST" "$CLIENT_MAC" tx_rate=54000 tx_bytes=70 rx_bytes=80,0,0,0 secs=10 >/dev/null
in_dev sh -c "printf 'start 192.168.77.20\nend 192.168.77.20\ninterface $SEG\nlease_file /tmp/mr.leases\nopt subnet 255.255.255.0\n' >/tmp/mr.conf
  : >/tmp/mr.leases; busybox udhcpd -f /tmp/mr.conf >/dev/null 2>&1 & server=\$!
  ip netns exec moncl busybox udhcpc -q -n -i x$GUEST -x \"hostname:\$1\" -s /bin/true -t 20 -T 1 >/dev/null 2>&1
  kill \$server; ip addr del 192.168.77.1/24 dev $SEG" sh "$HOST_NAME" >/dev/null
CLIENT_TEXT=$(tr : - <<<"$CLIENT_MAC")
learnt() {
  zor imi_keltocs_monitorClientClientRpmHtmLoad
  "$APDEV" lan "$RUN" -- jq -r ".[] | select(.mac == \"$CLIENT_TEXT\") | .ip + \" \" + (.deviceName | @json)" <"$WORK/body"
}
want='192.168.77.20 "lap\"top\u0001?"'
expect "the DHCP-learnt client" "$want" "$(until_is "$want" learnt)"
webcall imi_http_monitorClientClientRpmHtmLoad
expect "the learnt client on the web" "$want" \
  "$("$APDEV" lan "$RUN" -- jq -r ".data[] | select(.MAC == \"$CLIENT_TEXT\") | .IP + \" \" + (.DeviceName | @json)" <"$WORK/body")"
# The golden lists hold the fixed stations; the learnt client leaves the air.
in_dev wlsim sta del "$GUEST" "$CLIENT_MAC" >/dev/null
no_client() { zor imi_keltocs_monitorClientClientRpmHtmLoad; "$APDEV" lan "$RUN" -- jq length <"$WORK/body"; }
until_is 2 no_client >/dev/null
in_dev wlsim set eth1 rate=601 >/dev/null

# 2. Every web name and every controller name against its golden document.
for name in imi_http_monitorApAplistRpmHtmLoad imi_http_monitorSsidRpmHtmLoad \
  imi_http_monitorClientClientRpmHtmLoad imi_http_monitorClientPortaluserRpmHtmLoad \
  imi_http_monitorSysmodRpmHtmLoad imi_http_monitorSpecialCountry; do
  webcall "$name"
  expect "$name: result" 0 "$(result)"
  golden "$name"
done
for name in imi_http_monitorApDevinfoRpmHtmRead imi_http_monitorApLaninfoRpmHtmRead imi_http_monitorApClientRpmHtmRead; do
  webcall "$name" "apMac=$MAC"
  expect "$name: result" 0 "$(result)"
  golden "$name"
done
webcall imi_http_monitorApDevinfoRpmHtmRead "apMac=$MAC"
expect "web CPU members follow the CPUs" "$(in_dev grep -c '^cpu[0-9]' /proc/stat)" "$(grep -c '"sys_cpu[0-9]' "$WORK/body")"
for group in LAN WIFI0 WIFI1 WIFI7; do
  webcall imi_http_monitorApInterfaceRpmHtmRead "apMac=$MAC" "interface=$group"
  golden "imi_http_monitorApInterfaceRpmHtmRead-$group"
done
for radio in 0 1 7; do
  webcall imi_http_monitorApWsettingRpmHtmRead "apMac=$MAC" "radioId=$radio"
  golden "imi_http_monitorApWsettingRpmHtmRead-$radio"
done
webcall imi_http_monitorApWsignalRpmHtmRead "apMac=$MAC" "radioId=0"
expect "web signal: result, no reply" "0 " "$(result) $(body)"

for name in imi_keltocs_monitorApAplistRpmHtmLoad imi_keltocs_monitorClientClientRpmHtmLoad \
  imi_keltocs_monitorClientPortaluserRpmHtmLoad imi_keltocs_monitorSysmodRpmHtmLoad; do
  zor "$name"
  expect "$name: result" 0 "$(result)"
  golden "$name"
done
for name in imi_keltocs_monitorApDevinfoRpmHtmRead imi_keltocs_monitorApDevmiscRpmHtmRead \
  imi_keltocs_monitorApLaninfoRpmHtmRead imi_keltocs_monitorApClientRpmHtmRead; do
  zor "$name" "str:apMac=$MAC"
  expect "$name: result" 0 "$(result)"
  golden "$name"
done
cpus=$(in_dev grep -c '^cpu[0-9]' /proc/stat)
zor imi_keltocs_monitorApDevinfoRpmHtmRead "str:apMac=$MAC"
expect "controller CPU members from two CPUs" "$([ "$cpus" -ge 2 ] && echo "$cpus" || echo 0)" \
  "$(grep -c '"cpuUti[0-9]' "$WORK/body")"
for radio in 0 1 2; do
  zor imi_keltocs_monitorSsidRpmHtmLoad "int:radioId=$radio"
  golden "imi_keltocs_monitorSsidRpmHtmLoad-$radio"
done
zor imi_keltocs_monitorSsidRpmHtmLoad
expect "controller SSIDs without radioId" "-1 " "$(result) $(body)"
for group in LAN WIFI0; do
  zor imi_keltocs_monitorApInterfaceRpmHtmRead "str:apMac=$MAC" "str:interface=$group"
  golden "imi_keltocs_monitorApInterfaceRpmHtmRead-$group"
done
for radio in 0 7; do
  zor imi_keltocs_monitorApWsettingRpmHtmRead "str:apMac=$MAC" "str:radioId=$radio"
  golden "imi_keltocs_monitorApWsettingRpmHtmRead-$radio"
done
zor imi_keltocs_monitorApWsignalRpmHtmRead "str:apMac=$MAC" "str:radioId=0"
golden imi_keltocs_monitorApWsignalRpmHtmRead
zor imi_keltocs_monitorChannelRpmHtmRead "str:channelWidth=20" "str:radioId=0"
golden imi_keltocs_monitorChannelRpmHtmRead

# 3. apMac on both roads: the controller wants exactly the 17 characters.
while IFS='|' read -r what value web controller; do
  args=() zargs=()
  [ "$value" = "-" ] || args=("apMac=$value") zargs=("str:apMac=$value")
  webcall imi_http_monitorApLaninfoRpmHtmRead "${args[@]}"
  expect "web apMac $what" "$web" "$(result)$([ -s "$WORK/body" ] && echo +reply)"
  zor imi_keltocs_monitorApLaninfoRpmHtmRead "${zargs[@]}"
  expect "controller apMac $what" "$controller" "$(result)$([ -s "$WORK/body" ] && echo +reply)"
done <<EOF
device MAC|$MAC|0+reply|0+reply
upper case|02-00-00-00-AB-CD|-1|-1
colons|02:00:00:00:ab:cd|-1|-1
16 characters|02-00-00-00-ab-c|-1|-1
18 characters|${MAC}0|0+reply|-1
missing|-|-1|-1
EOF

# 4. Port and radio texts from the simulated chips: a link down, a radio down.
in_dev et sim-link 0 0
zor imi_keltocs_monitorApLaninfoRpmHtmRead "str:apMac=$MAC"
expect "port without link" '"Down"' "$("$APDEV" lan "$RUN" -- jq -c .lanInfo.mode <"$WORK/body")"
in_dev wlsim set eth1 up=0 >/dev/null
webcall imi_http_monitorApWsettingRpmHtmRead "apMac=$MAC" "radioId=0"
expect "channel of a radio that is down" '"N/A"' "$("$APDEV" lan "$RUN" -- jq -c .data.channel <"$WORK/body")"

e2e_finish
