#!/usr/bin/env bash
# The DHCP server end to end in an operator-edition device: the console's
# settings and reservations, the file the server reads, leases to LAN hosts
# with fixed MACs, the client list against busybox's own view of the lease
# file, the saved lines through real reboots, the web names, the pool that
# follows the management address, and refused domains.
# Usage: dhcps_e2e.sh BUILD_DIR
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init dhcps-e2e "$1"
e2e_cleanup_more() {
  [ "$failed" = 0 ] && return
  in_dev cat /tmp/udhcpd.conf
  in_dev ps ax | grep '[u]dhcpd'
  grep -a "dhcps\|udhcpd\|lan type" "$RUN/log/core.log" | tail -n 40
}

conf() { in_dev cat /tmp/udhcpd.conf 2>/dev/null; }
dlines() { cli "show running-config" | grep -E '^(addr-reserve|dhcp-server)'; }
servers() { in_dev pgrep -f "busybox udhcpd" | wc -l; }
pidfile() { in_dev test -e /tmp/udhcpd.pid && echo yes || echo no; }
field() { jq -c "$1" <"$WORK/body" 2>/dev/null; }
# The address LAN host $1 (MAC $2, host name $3) is offered, or nothing.
lease_of() {
  "$APDEV" lanhost "$RUN" "$1" --mac "$2" -- \
    busybox udhcpc -i eth0 -n -q -f -t 8 -T 2 -x "hostname:$3" -s /bin/true 2>&1 |
    sed -n 's/.*lease of \([0-9.]*\) obtained.*/\1/p' | tail -1
}
in_pool() {
  local last=${1##*.}
  [[ $1 == 192.168.0.* ]] && ((last >= 50 && last <= 199)) && echo yes || echo "no ($1)"
}

# An operator-edition device with a fixed MAC.
DEVMAC=02:aa:bb:cc:dd:01
mkdir -p "$RUN/flash"
"$BUILD/tools/mkflash/mkflash" -o "$RUN/flash/bcm_flash.img" --mac "$DEVMAC" --operator >/dev/null ||
  fatal "cannot make the operator edition's flash"
e2e_start

# 1. Static management address, settings, two reservations, then enable.
cli "configure terminal" "lan-cfg-set lantype 0" "end" >/dev/null
cli "configure terminal" "dhcp-server lease 60" "dhcp-server domain lan.example" "dhcp-server dns_fst 8.8.8.8" \
  "dhcp-server gateway 192.168.0.1" \
  "addr-reserve mac 02:00:00:00:00:21 ip 192.168.0.21 enable 1" \
  'addr-reserve mac 02:00:00:00:00:22 ip 192.168.0.22 desc "say \"hi\" now" enable 1' \
  "addr-reserve mac 02:00:00:00:00:23 ip 192.168.0.23 desc off enable 0" \
  "dhcp-server enable 1" "end" >/dev/null
golden="start  192.168.0.50
end    192.168.0.199
opt    lease   3600
opt    dns 8.8.8.8 
opt    domain  lan.example
opt    router  192.168.0.1
opt    subnet  255.255.255.0
static_lease   02:00:00:00:00:21 192.168.0.21
static_lease   02:00:00:00:00:22 192.168.0.22
static_lease   $DEVMAC 192.168.0.254
interface  br1
max_leases 150
auto_time  3600
lease_file /tmp/udhcpd.leases
pidfile    /tmp/udhcpd.pid"
expect "the server's file" "$golden" "$(conf)"
expect "one server" 1 "$(until_is 1 servers)"
expect "pid file" yes "$(pidfile)"

# 2. Leases: a reserved MAC its address, another one from the pool.
expect "reserved address" 192.168.0.21 "$(lease_of h21 02:00:00:00:00:21 pc21)"
expect "pool address" yes "$(in_pool "$(lease_of h31 02:00:00:00:00:31 pc31)")"
webcall imi_Http_get_dhcps_client
expect "client list" '2|["pc21","pc31"]|"02-00-00-00-00-21"|"192.168.0.21"|0' \
  "$(field '.data|length')|$(field '[.data[].name]|sort')|$(field '.data[]|select(.name=="pc21")|.macaddr')|$(field '.data[]|select(.name=="pc21")|.ipaddr')|$(cat "$WORK/result")"
expect "lease text" 1 "$(field '.data[0].leasetime' | grep -cE '^"0 days 0[01]:[0-9]{2}:[0-9]{2}"$')"
dump=$(in_dev busybox dumpleases -f /tmp/udhcpd.leases | awk 'NR > 1 {print $1, $2, $3}' | sort)
mine=$(jq -r '.data[] | "\(.macaddr|gsub("-";":")) \(.ipaddr) \(.name)"' <"$WORK/body" | sort)
expect "agrees with dumpleases" "$dump" "$mine"

# 3. Saved lines through a reboot, byte for byte; enable again adds none.
saved="addr-reserve mac 02:00:00:00:00:21 ip 192.168.0.21 enable 1
addr-reserve mac 02:00:00:00:00:22 ip 192.168.0.22 desc \"say \\\"hi\\\" now\" enable 1
addr-reserve mac 02:00:00:00:00:23 ip 192.168.0.23 desc \"off\" enable 0
dhcp-server ip_start 192.168.0.50
dhcp-server ip_end 192.168.0.199
dhcp-server ip_mask 255.255.255.0
dhcp-server lease 60
dhcp-server domain \"lan.example\"
dhcp-server dns_fst 8.8.8.8
dhcp-server gateway 192.168.0.1
dhcp-server enable 1"
expect "saved lines" "$saved" "$(dlines)"
cli "write memory" >/dev/null
"$APDEV" reboot "$RUN" >/dev/null
wait_booted 2
expect "lines after reboot" "$saved" "$(dlines)"
expect "file after reboot" "$golden" "$(conf)"
expect "server after reboot" 1 "$(until_is 1 servers)"
cli "configure terminal" "dhcp-server enable 1" "end" >/dev/null
expect "enable again adds none" "$saved" "$(dlines)"

# 4. Web: reservations inserted, edited, removed by the batch.
webcall imi_Http_insert_dhcps_address_reserve 'newDarEntry={"macaddr":"02-00-00-00-00-24","ipaddr":"192.168.0.24","enable":true}'
expect "insert: boolean enable gives a disabled entry" '17893|true|4|false|100' \
  "$(cat "$WORK/result")|$(field .success)|$(field '.data|length')|$(field '.data[3].enable')|$(field .others.max_rules)"
webcall imi_Http_insert_dhcps_address_reserve 'newDarEntry={"macaddr":"02-00-00-00-00-25","ipaddr":"192.168.0.25","description":"five","enable":"true"}'
webcall imi_Http_edit_dhcps_address_reserve index=3 'new={"macaddr":"02-00-00-00-00-26","ipaddr":"192.168.0.26","enable":"true"}'
expect "edit" '17893|true|"02-00-00-00-00-26"|true' \
  "$(cat "$WORK/result")|$(field .success)|$(field '.data[3].macaddr')|$(field '.data[3].enable')"
for bad in 'newDarEntry=not json' 'newDarEntry={"ipaddr":"192.168.0.9"}' 'newDarEntry={"macaddr":"02-00-00-00-00-09"}'; do
  webcall imi_Http_insert_dhcps_address_reserve "$bad"
  expect "refused: $bad" "-1|" "$(cat "$WORK/result")|$(cat "$WORK/body")"
done
webcall imi_Http_batch_op_dhcps_address_reserve type=1 cnt=2 index=3,0 isFinish=1
expect "descending list refused" "17893|false" "$(cat "$WORK/result")|$(field .success)"
before=$(in_dev grep -c udhcpd /tmp/log/commands.log)
webcall imi_Http_batch_op_dhcps_address_reserve type=1 cnt=2 index=0,3 isFinish=0
expect "isFinish 0: no reply, no restart" "17893||$before" "$(cat "$WORK/result")|$(cat "$WORK/body")|$(in_dev grep -c udhcpd /tmp/log/commands.log)"
webcall imi_Http_get_dhcps_address_reserve
expect "remove 0,3 of 5 leaves 1, 2, 4" '["192.168.0.22","192.168.0.23","192.168.0.25"]' "$(field '[.data[].ipaddr]')"
cli "write memory" >/dev/null
"$APDEV" reboot "$RUN" >/dev/null
wait_booted 3
expect "removed ones stay removed" 3 "$(dlines | grep -c '^addr-reserve')"
expect "no copies" 0 "$(dlines | grep '^addr-reserve' | sort | uniq -d | wc -l)"

# 5. Web settings: start above end stored swapped with the management mask.
webcall imi_Http_post_dhcps_settings_data enable=1 ip_start=192.168.0.180 ip_end=192.168.0.60 ip_mask=255.0.0.0 \
  lease=30 domain=web.example
expect "settings post" '17893|true|"192.168.0.60"|"192.168.0.180"|30|"web.example"' \
  "$(cat "$WORK/result")|$(field .success)|$(field .data.ipaddr_start)|$(field .data.ipaddr_end)|$(field .data.leasetime)|$(field .data.domain)"
expect "mask from the management address" "opt    subnet  255.255.255.0" "$(conf | grep subnet)"

# 6. Refused domains change nothing.
file=$(conf)
cli "configure terminal" 'dhcp-server domain "a\nnotify_file /bin/sh"' "dhcp-server domain $(printf 'd%.0s' {1..32})" "end" >/dev/null
webcall imi_Http_post_dhcps_settings_data enable=1 ip_start=192.168.0.60 ip_end=192.168.0.180 lease=30 'domain=a;b'
expect "web domain refused" "-1|false" "$(cat "$WORK/result")|$(field .success)"
expect "file unchanged" "$file" "$(conf)"
expect "domain unchanged" 'dhcp-server domain "web.example"' "$(dlines | grep domain)"

# 7. Dynamic stops the server (the fallback keeps the web reachable), static starts it.
cli "configure terminal" "lan-cfg-set lantype 1" "end" >/dev/null
expect "dynamic: no server" "0|no" "$(until_is 0 servers)|$(pidfile)"
webcall imi_Http_post_dhcps_settings_data enable=1 ip_start=192.168.0.60 ip_end=192.168.0.100 lease=30
expect "dynamic: post refused" "-1|false" "$(cat "$WORK/result")|$(field .success)"
cli "configure terminal" "lan-cfg-set lantype 0" "end" >/dev/null
expect "static again: server" "1|yes" "$(until_is 1 servers)|$(pidfile)"

# 8. The pool follows a new static address; reservations outside it are disabled.
cli "configure terminal" "lan-cfg-set ip 10.0.0.1" "lan-cfg-set mask 255.255.255.128" "end" >/dev/null
expect "pool of 10.0.0.1/25" "start  10.0.0.1|end    10.0.0.126" "$(conf | sed -n '1p;2p' | paste -sd'|')"
expect "reservations outside disabled" 0 "$(dlines | grep "^addr-reserve" | grep -c "enable 1$")"
expect "still one server" 1 "$(until_is 1 servers)"

# 9. Any other edition: the names do not exist and the server stays off.
"$APDEV" stop "$RUN" >/dev/null 2>&1
rm -rf "${RUN:?}"/*
e2e_start
cli "configure terminal" "lan-cfg-set lantype 0" "dhcp-server enable 1" "end" >/dev/null
webcall imi_Http_get_dhcps_settings_data
expect "no web name" "" "$(cat "$WORK/result")"
expect "no server, no lines" "0|0" "$(servers)|$(dlines | wc -l)"

e2e_finish
