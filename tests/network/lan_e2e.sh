#!/usr/bin/env bash
# The management address end to end in a device with its daemons: the
# fallback at boot, a lease from busybox's DHCP server on a LAN host, the link
# watch's renewal, a lease the bridge holds already, static sets by web, CLI
# and controller, the saved lines through a real reboot, and the management
# VLAN moving a dynamic address to br10 and back.
# Usage: lan_e2e.sh BUILD_DIR
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init lan-e2e "$1"
# On a failure, what the device held at the end.
e2e_cleanup_more() {
  [ "$failed" = 0 ] && return
  in_dev ip -4 -o addr
  in_dev ps ax | grep '[u]dhcpc'
  in_dev dhcpcdump
  grep -av broadcasting "$RUN/log/core.log" | tail -n 40
}

# The reply of web name $2 at address $1 with form keys $3...: body and result in $WORK.
webat() {
  local at=$1 name=$2
  shift 2
  local args=()
  for kv in "$@"; do args+=(-d "$kv"); done
  web -o "$WORK/body" -D "$WORK/head" "${args[@]}" "http://$at/imi/$name"
  tr -d '\r' <"$WORK/head" | sed -n 's/^X-Imi-Result: //p' >"$WORK/result"
}
field() { jq -c "$1" <"$WORK/body" 2>/dev/null; }
addrs() { in_dev ip -4 -o addr show dev "$1" 2>/dev/null | awk '{print $4}' | sort | tr '\n' ' ' | sed 's/ $//'; }
gw() { in_dev ip route show default | awk '{print $3}'; }
clients() { in_dev pgrep -f "udhcpc -i $1( |$)" | wc -l; }
table() { in_dev dhcpcdump 2>/dev/null | grep "intf=$1 " | sed 's/pid=[1-9][0-9]*/pid=P/'; }
lanlines() { cli "show running-config" | grep -E '^(lan-cfg-set|vlan-manage)'; }
# Waits until command $1... prints $2 (or the hang guard ends); prints the last output.
until_is() {
  local want=$1 i out
  shift
  for ((i = 0; i < 600; i++)); do
    out=$("$@")
    [ "$out" = "$want" ] && break
    sleep 0.1
  done
  echo "$out"
}
acks() { grep -c "sending ACK" "$WORK/$1.log" 2>/dev/null || echo 0; }

# A DHCP server on LAN host $1 (VLAN $2, address $3/24) leasing $4-$5 with router $6, extra lines after.
server() {
  local name=$1 vlan=$2 addr=$3 from=$4 to=$5 router=$6
  shift 6
  {
    printf 'start %s\nend %s\ninterface eth0\nlease_file %s\npidfile %s\nopt router %s\nopt subnet 255.255.255.0\n' \
      "$from" "$to" "$WORK/$name.leases" "$WORK/$name.pid" "$router"
    printf '%s\n' "$@"
  } >"$WORK/$name.conf"
  : >"$WORK/$name.leases"
  "$APDEV" lanhost "$RUN" "$name" --vlan "$vlan" --addr "$addr/24" -- \
    sh -c "busybox udhcpd -f '$WORK/$name.conf' >>'$WORK/$name.log' 2>&1 &"
}
server_stop() { "$APDEV" lanhost "$RUN" "$1" -- sh -c "kill \$(cat '$WORK/$1.pid')"; }

e2e_start

# 1. A factory device: the fallback address on br1, the client running there.
expect "fallback at boot" "192.168.0.254/24" "$(addrs br1)"
expect "no default route" "" "$(gw)"
webat 192.168.0.254 imi_Http_get_lan_date
expect "web get" '"dynamic"|"192.168.0.254"|true|0' \
  "$(field '.data.connType')|$(field '.data.fallbackIp')|$(field '.data.isUseFallback')|$(cat "$WORK/result")"
expect "the link watch started the client" 1 "$(until_is 1 clients br1)"

# 2. A lease from VLAN 1's server replaces the fallback and the route.
server srv 1 192.168.0.2 192.168.0.50 192.168.0.50 192.168.0.1
expect "leased address" "192.168.0.50/24" "$(until_is 192.168.0.50/24 addrs br1)"
expect "default through the router" "192.168.0.1" "$(until_is 192.168.0.1 gw)"
expect "table entry" "vid=1 pid=P intf=br1 status=- ipChk=1 ip=192.168.0.50 mask=255.255.255.0 gw=192.168.0.1" \
  "$(table br1)"

# 3. Unplugged and plugged again: the running client renews once.
before=$(acks srv)
"$APDEV" lan "$RUN" -- ip link set lan0 down
until_is 0 in_dev cat /sys/class/net/eth0/carrier >/dev/null
sleep 2
"$APDEV" lan "$RUN" -- ip link set lan0 up
expect "one renewal" $((before + 1)) "$(until_is $((before + 1)) acks srv)"
sleep 3
expect "only one" $((before + 1)) "$(acks srv)"
expect "still one client" 1 "$(clients br1)"

# 4. Static by the web: the lease released, the client gone, the address and route set.
# (The reply is lost with the address it was asked on.)
web --max-time 10 -o /dev/null -d connType=0 -d ip=192.168.0.253 -d mask=255.255.255.0 -d gateway=192.168.0.1 \
  http://192.168.0.50/imi/imi_Http_set_lan_date
expect "static address alone" "192.168.0.253/24" "$(until_is 192.168.0.253/24 addrs br1)"
expect "no client left" 0 "$(until_is 0 clients br1)"
expect "table empty" "" "$(table br1)"
expect "static route" "192.168.0.1" "$(gw)"
webat 192.168.0.253 imi_Http_set_lan_date connType=0 ip=192.168.0.253 mask=255.255.255.0 gateway=192.168.0.3
expect "web static reply" 'true|"static"|"192.168.0.253"|"192.168.0.3"|17893' \
  "$(field '.success')|$(field '.data.connType')|$(field '.data.ipAddress')|$(field '.data.gateWay')|$(cat "$WORK/result")"
expect "web gateway" "192.168.0.3" "$(gw)"

# 5. An out-of-subnet gateway is refused by the web and changes nothing.
webat 192.168.0.253 imi_Http_set_lan_date connType=0 ip=192.168.0.240 mask=255.255.255.0 gateway=10.0.0.1
expect "refused" 'false|-1' "$(field '.success')|$(field '.error')"
expect "address kept" "192.168.0.253/24" "$(addrs br1)"
expect "logged" 1 "$(cli 'show logging buffer' | grep -c 'Invalid ip address 192.168.0.240')"
webat 192.168.0.253 imi_Http_set_lan_date lan_cfg=x
expect "a record is never a field of its own" 400 "$(head -1 "$WORK/head" | awk '{print $2}')"

# 6. A lease equal to the static address is refused: ipChk 0, no route change.
server_stop srv
mac=$(in_dev cat /sys/class/net/br1/address)
server srv2 1 192.168.0.3 192.168.0.60 192.168.0.60 192.168.0.9 "static_lease $mac 192.168.0.253"
cli "configure terminal" "interface vlan 1" "ip dhcp-client" "end" >/dev/null
expect "server acked the static address" 1 "$(until_is 1 acks srv2)"
sleep 1
expect "verdict 0" "vid=1 pid=P intf=br1 status=- ipChk=0 ip=0.0.0.0 mask=0.0.0.0 gw=0.0.0.0" "$(table br1)"
expect "route unchanged" "192.168.0.3" "$(gw)"
cli "configure terminal" "interface vlan 1" "no ip dhcp-client" "end" >/dev/null
expect "client stopped" 0 "$(until_is 0 clients br1)"
expect "static address stays" "192.168.0.253/24" "$(addrs br1)"
server_stop srv2

# 7. CLI and controller sets.
cli "configure terminal" "lan-cfg-set gateway 192.168.0.4" "end" >/dev/null
expect "CLI gateway" "192.168.0.4" "$(until_is 192.168.0.4 gw)"
zor imi_keltocs_LanCfgSet 'str:lanConfig={"connType":0,"ipAddr":"192.168.0.252","netMask":"255.255.255.0"}'
expect "controller static" "0|192.168.0.252/24|" "$(cat "$WORK/result")|$(addrs br1)|$(gw)"
zor imi_keltocs_LanCfgSet 'str:lanConfig={"connType":0,"gateway":"192.168.0.1"}'
expect "controller without address refused" "-1|192.168.0.252/24" "$(cat "$WORK/result")|$(addrs br1)"
zor imi_keltocs_LanCfgGet
expect "controller get" '0|"192.168.0.252"|"255.255.255.0"|null' \
  "$(jq -c '.connType' <"$WORK/body")|$(jq -c '.ipAddr' <"$WORK/body")|$(jq -c '.netMask' <"$WORK/body")|$(jq -c '.gateway' <"$WORK/body")"
cli "configure terminal" "lan-cfg-set gateway 192.168.0.1" "end" >/dev/null

# 8. Saved and rebooted: the same lines, address and route, no client.
lines=$(lanlines)
expect "static lines" "lan-cfg-set lantype 0
lan-cfg-set ip 192.168.0.252" "$lines"
cli "write memory" >/dev/null
before_addr=$(addrs br1) before_gw=$(gw)
"$APDEV" reboot "$RUN" >/dev/null
wait_booted 2
expect "lines after reboot" "$lines" "$(lanlines)"
expect "address after reboot" "$before_addr" "$(addrs br1)"
expect "route after reboot" "$before_gw" "$(until_is "$before_gw" gw)"
sleep 2
expect "no client after reboot" 0 "$(clients br1)"

# 9. Management VLAN on a dynamic configuration.
cli "configure terminal" "lan-cfg-set lantype 1" "end" >/dev/null
expect "dynamic: the static address is the fallback" "192.168.0.252/24|192.168.0.1" "$(addrs br1)|$(gw)"
expect "client on br1" 1 "$(until_is 1 clients br1)"
server srv10 10 10.10.0.2 10.10.0.50 10.10.0.50 10.10.0.1
out=$(cli "configure terminal" "vlan-manage vid 0" "vlan-manage vid 10" "vlan-manage enable" "end")
expect "bad id" 1 "$(grep -c 'Invalid VLAN id. It should be 1-4094.' <<<"$out")"
expect "br10 and eth0.10" "2" "$(in_dev ip -o link show | grep -cE ' (br10|eth0\.10)[:@]')"
expect "lease on br10" "10.10.0.50/24" "$(until_is 10.10.0.50/24 addrs br10)"
expect "nothing left on br1" "" "$(addrs br1)"
expect "client on br10 only" "1|0" "$(clients br10)|$(clients br1)"
expect "route through VLAN 10's router" "10.10.0.1" "$(until_is 10.10.0.1 gw)"
zor imi_cli_VlanMamage_VidGet
expect "vid get" 10 "$(jq -c '.vlanId' <"$WORK/body")"
expect "show vlan-manage" " VlanManage Enable:  Enabled
 VlanManage VID:     10" "$(cli 'show vlan-manage' | grep VlanManage)"
expect "dynamic lines with the management VLAN" "lan-cfg-set fallback_ip 192.168.0.252
lan-cfg-set fallback_gateway 192.168.0.1
vlan-manage vid 10
vlan-manage enable" "$(lanlines)"
cli "write memory" >/dev/null
"$APDEV" reboot "$RUN" >/dev/null
wait_booted 3
expect "round trip: lease on br10" "10.10.0.50/24" "$(until_is 10.10.0.50/24 addrs br10)"
expect "round trip: br1 empty" "" "$(addrs br1)"
cli "configure terminal" "no vlan-manage enable" "end" >/dev/null
expect "disabled: the interim address back on br1" "192.168.0.252/24" "$(until_is 192.168.0.252/24 addrs br1)"
expect "br10 gone" 0 "$(in_dev ip -o link show | grep -c ' br10[:@]')"
out=$(cli "configure terminal" "vlan-manage enable" "vlan-manage enable" "end")
expect "enable twice: no message" 0 "$(grep -c 'Invalid' <<<"$out")"

e2e_finish
