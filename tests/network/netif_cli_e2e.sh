#!/usr/bin/env bash
# The interface commands end to end in a device with its daemons: a VLAN with
# its port and VLAN interface made at the console, checked with iproute2, the
# simulated chip and a LAN host on that VLAN that pings the new address; the
# three shows byte for byte; the delete refused while the port is in, then the
# removal in order. Usage: netif_cli_e2e.sh BUILD_DIR
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init netif-cli-e2e "$1"

# The console, each argument a line after "enable"; CR taken out.
console() { { echo enable; printf '%s\n' "$@"; } | timeout 30 "$APDEV" exec "$RUN" -- "$BUILD/devbin/console" 2>/dev/null | tr -d '\r'; }
refusals() { grep -c '^% \|% Invalid\|% Incomplete\|% Ambiguous' <<<"$1"; }
# What a show prints: the lines after its prompt up to the next prompt.
show() { console "$1" | sed -E 's/^(ap(\([a-z-]+\))?[>#])+//; /^$/d'; }
chip_vlan() { in_dev et sim-vlan "$1"; }
core_log() { cat "$RUN/log/core.log" 2>/dev/null; }
mac_of() { in_dev cat "/sys/class/net/$1/address"; }

e2e_start

# 1. The start: br1 with eth0.1 as its port, both up with one MAC.
expect "eth0.1 is a port of br1" "br1" "$(in_dev sh -c 'basename $(readlink /sys/class/net/eth0.1/master)')"
expect "br1 and eth0.1 share the MAC" "$(mac_of eth0.1)" "$(mac_of br1)"
expect "br1 up" "1" "$(in_dev sh -c 'echo $(( $(cat /sys/class/net/br1/flags) & 1 ))')"

# 2. A VLAN, its port and its VLAN interface.
out=$(console "configure terminal" "vlan 10" "port gigabitEthernet 1/0/1" "exit" "interface vlan 10" \
  "ip address 192.168.10.1 24" "mtu 1400" "end")
expect "commands accepted" "0" "$(refusals "$out")"
expect "address on br10" "1" "$(in_dev ip -4 addr show dev br10 | grep -c 'inet 192.168.10.1/24 ')"
expect "eth0.10 is a port of br10" "1" "$(in_dev bridge link | grep -c 'eth0.10.* master br10 ')"
expect "br10 MTU" "1400" "$(in_dev cat /sys/class/net/br10/mtu)"
expect "chip VLAN 10: members 33, nothing untagged" "0x21" "$(chip_vlan 10)"
pinged=no
for ((i = 0; i < 10; i++)); do
  if "$APDEV" lanhost "$RUN" h10 --vlan 10 --addr 192.168.10.50/24 -- busybox ping -c 1 -W 3 192.168.10.1 \
    >/dev/null 2>&1; then
    pinged=yes
    break
  fi
done
expect "a LAN host on VLAN 10 pings 192.168.10.1" "yes" "$pinged"
expect "VLAN 1's host does not reach it" "no" \
  "$("$APDEV" lanhost "$RUN" h1 --addr 192.168.10.51/24 -- busybox ping -c 1 -W 2 192.168.10.1 >/dev/null 2>&1 &&
    echo yes || echo no)"

# 3. The shows.
hw=$(mac_of br10 | tr : -)
expect "show vlan 10" "------------
Description:        VLAN0010
Members:            gigabitEthernet 1/0/1
Linkers:            N/A" "$(show "show vlan 10")"
expect "show interface vlan 10" "------------
Description:        Vlan-interface10
Device:             br10
State:              UP
MTU:                1400
HWaddr:             $hw
IPv4 address:       192.168.10.1/24" "$(show "show interface vlan 10")"
expect "show interface vlan: br1 and br10" "br1 br10" \
  "$(show "show interface vlan" | sed -n 's/^Device: *//p' | tr '\n' ' ' | sed 's/ $//')"
all=$(show "show interface all")
expect "show interface all: the kernel's interfaces in order" \
  "$(in_dev cat /proc/net/dev | sed -n '3,$s/^ *\([^:]*\):.*/\1/p')" "$(sed -n 's/^device-name: //p' <<<"$all")"
expect "show interface all: name then device, in pairs" "" \
  "$(awk 'NR % 2 == 1 && !/^interface-name: / || NR % 2 == 0 && !/^device-name: /' <<<"$all")"
for pair in "Loopback0/lo" "gigabitEthernet 1/0/1/eth0" "gigabitEthernet 1/0/1-10/eth0.10" "Vlan-interface10/br10"; do
  expect "show interface all: ${pair%/*}" "1" \
    "$(grep -c -x -F -e "interface-name: ${pair%/*}" <<<"$(grep -B1 -x -F "device-name: ${pair##*/}" <<<"$all")")"
done
expect "a bad list shows nothing" "" "$(show "show vlan 1,,2")"

# 4. The delete while eth0.10 is still its port: refused, record kept, chip VLAN dropped.
console "configure terminal" "no vlan 10" "end" >/dev/null
expect "refusal line" "1" "$(core_log | grep -c 'vlan assert failed: !!!VLAN0010 is being referenced!!!')"
expect "handler line with -2" "1" "$(core_log | grep -c 'netif cli assert failed: !!!delete vlan10 failed, -2!!!')"
expect "record kept" "Description:        VLAN0010" "$(show "show vlan 10" | grep Description)"
expect "chip VLAN 10 dropped" "0x0" "$(chip_vlan 10)"

# 5. The removal in order.
out=$(console "configure terminal" "vlan 10" "no port gigabitEthernet 1/0/1" "exit" "no interface vlan 10" \
  "no vlan 10" "end")
expect "removal accepted" "0" "$(refusals "$out")"
expect "no eth0.10" "0" "$(in_dev cat /proc/net/dev | grep -c 'eth0.10:')"
expect "no br10" "0" "$(in_dev cat /proc/net/dev | grep -c 'br10:')"
expect "no record" "" "$(show "show vlan 10")"
expect "VLAN 1 alone" "Description:        VLAN0001" "$(show "show vlan" | grep Description)"

# 6. A refused line at the console changes nothing.
console "configure terminal" "interface vlan 1" "mtu 44" "ip address 10.1.1.1 255.255.255.255" "end" >/dev/null
expect "mtu 44 refused" "1" "$(core_log | grep -c 'netif cli assert failed: !!!no valid mtu, 44!!!')"
expect "all-ones mask refused" "1" "$(core_log | grep -c '!!!convert 255.255.255.255 to inet failed!!!')"
# (br1 holds the management address's fallback and nothing else.)
expect "br1 unchanged" "1500 192.168.0.254/24" "$(in_dev cat /sys/class/net/br1/mtu) $(in_dev ip -4 -o addr show dev br1 | awk '{print $4}' | tr '\n' ' ' | sed 's/ $//')"

e2e_finish
