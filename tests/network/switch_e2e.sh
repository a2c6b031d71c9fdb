#!/usr/bin/env bash
# The Ethernet ports and the trunk end to end in a device with its daemons:
# the port commands at the console against the simulated chip's registers and
# eth0's wire, the trunk by CLI, web (curl from the LAN side) and controller
# (imicall), and the running configuration through a save and a real reboot.
# Usage: switch_e2e.sh BUILD_DIR
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init switch-e2e "$1"

# The console, each argument a line after "enable"; CR taken out.
console() { { echo enable; printf '%s\n' "$@"; } | timeout 30 "$APDEV" exec "$RUN" -- "$BUILD/devbin/console" 2>/dev/null | tr -d '\r'; }
refusals() { grep -c '^% \|% Invalid\|% Incomplete\|% Ambiguous' <<<"$1"; }
phy0() { in_dev et sim-dump | sed -n 's/^0x10 0x00 //p'; }
reg() { in_dev et robord "$@"; }
row() { console "show interface gigabitEthernet 1/0/1 status" | grep -E '^ +1 ' | head -1; }
all_rows() { console "show interface status" | grep -E '^ +[0-9]+ '; }
# The status row once it reads $1 (the wire changes in its own time); the limit guards a hang.
row_becomes() {
  local i r
  for ((i = 0; i < 300; i++)); do
    r=$(row)
    [ "$r" = "$1" ] && break
    sleep 0.1
  done
  echo "$r"
}
# The web handler's result (the shared webcall keeps it in $WORK/result).
webresult() {
  webcall "$@"
  cat "$WORK/result"
}
field() { jq -c "$1" <"$WORK/body" 2>/dev/null; }
imicall() { in_dev imicall "$@" | sed -n 's/^result: //p'; }
log_count() { console "show logging buffer" | grep -c -F "$1"; }

UP100H="   1      Up            100      HALF"
UP1000F="   1      Up           1000      FULL"
DOWN="   1    Down"

e2e_start

# 1. The port commands at the console.
expect "factory status" "$UP1000F" "$(row)"
out=$(console "configure terminal" "interface gigabitEthernet 1/0/1" "speed 100" "duplex half" "flow-control" \
  "shutdown" "switchport mode trunk" "switchport access vlan 5" "switchport pvid 3" \
  "switchport trunk allowed vlan 1-3" "no switchport trunk allowed vlan 2" "no switchport access vlan" \
  "switchport mode access" "end")
expect "port commands accepted" "0" "$(refusals "$out")"
expect "PHY: 100 half, powered down" "0x2800" "$(phy0)"
expect "shut down" "$DOWN" "$(all_rows)"
console "configure terminal" "interface gigabitEthernet 1/0/1" "no shutdown" "end" >/dev/null
expect "PHY: powered up" "0x2000" "$(phy0)"
expect "up at 100 half" "$UP100H" "$(row_becomes "$UP100H")"
expect "all ports" "$UP100H" "$(all_rows)"
"$APDEV" lan "$RUN" -- ip link set lan0 down
expect "unplugged on the LAN side" "$DOWN" "$(row_becomes "$DOWN")"
"$APDEV" lan "$RUN" -- ip link set lan0 up
expect "plugged again" "$UP100H" "$(row_becomes "$UP100H")"
console "configure terminal" "interface gigabitEthernet 1/0/1" "no duplex" "no flow-control" "end" >/dev/null
expect "no duplex: full at 100" "0x2100" "$(phy0)"
console "configure terminal" "interface gigabitEthernet 1/0/1" "no speed" "end" >/dev/null
expect "no speed: auto-negotiation" "0x1000" "$(phy0)"
expect "port 1/0/2 unknown on one port" "" "$(console "show interface gigabitEthernet 1/0/2 status" | grep -E '^ +2 ')"

# 2. The trunk at the console: page 0x32, the display, the running configuration.
out=$(console "configure terminal" "trunk enable" "trunk mode mac_sa" "end")
expect "trunk commands accepted" "0" "$(refusals "$out")"
expect "trunk control: on, hash 2" "0xa" "$(reg 0x32 0 1)"
expect "trunk members" "0x3" "$(reg 0x32 0x10 2)"
expect "show trunk" " Trunk Enable:       Enabled
 Trunk Mode:         MAC_SA" "$(console "show trunk" | grep Trunk)"
expect "trunk lines" "trunk enable
trunk mode mac_sa" "$(console "show running-config" | grep '^trunk')"

# Ports run with their factory settings after a restart; the trunk is replayed.
console "configure terminal" "interface gigabitEthernet 1/0/1" "speed 10" "end" >/dev/null
console "write memory" >/dev/null
config_before=$(console "show running-config")
"$APDEV" reboot "$RUN" >/dev/null || fatal "reboot 2"
wait_booted 2
expect "running config after reboot" "$config_before" "$(console "show running-config")"
expect "trunk control after reboot" "0xa" "$(reg 0x32 0 1)"
expect "port back to auto-negotiation" "0x1000" "$(phy0)"
expect "status after reboot" "$UP1000F" "$(row_becomes "$UP1000F")"

# A mode changed while the trunk is off is stored, not saved.
console "configure terminal" "no trunk enable" "trunk mode mac_da" "end" >/dev/null
expect "trunk off, hash bits kept" "0x2" "$(reg 0x32 0 1)"
expect "show trunk off" " Trunk Enable:       Disabled
 Trunk Mode:         MAC_DA" "$(console "show trunk" | grep Trunk)"
expect "no trunk lines" "" "$(console "show running-config" | grep '^trunk')"

# 3. The web names from the LAN side.
expect "web set" "17893" "$(webresult imi_http_switchTrunkSet trunk-enable=1 trunk-mode=0)"
expect "web set reply" '{"errCode":0,"success":true,"data":{"trunkEnable":true,"trunkMode":0}}' "$(field .)"
expect "web set: chip" "0x8" "$(reg 0x32 0 1)"
expect "web get" "0" "$(webresult imi_http_switchTrunkGet)"
expect "web get reply" '{"errCode":0,"success":true,"data":{"trunkEnable":true,"trunkMode":0}}' "$(field .)"
expect "web port count" "0" "$(webresult imi_http_portNumGet)"
expect "web port count reply" '{"errCode":0,"success":true,"data":{"num":1}}' "$(field .)"
for bad in "trunk-enable=2 trunk-mode=0" "trunk-enable=1 trunk-mode=3" "trunk-enable=1"; do
  # shellcheck disable=SC2086
  expect "web set $bad: refused" "-1" "$(webresult imi_http_switchTrunkSet $bad)"
  expect "web set $bad: no reply" "0" "$(wc -c <"$WORK/body")"
done
expect "web refusals changed nothing" "0x8" "$(reg 0x32 0 1)"

# 4. The controller name and its logs.
expect "controller set" "0" "$(imicall imi_keltocs_switchTrunkSet uint:trunkEnable=1 uint:trunkMode=1)"
expect "controller set: chip" "0x9" "$(reg 0x32 0 1)"
expect "controller log" "1" "$(log_count "Set trunk control enable,mode 1.")"
for bad in "uint:trunkEnable=2 uint:trunkMode=0" "uint:trunkEnable=0 uint:trunkMode=3"; do
  # shellcheck disable=SC2086
  expect "controller $bad: refused" "-1" "$(imicall imi_keltocs_switchTrunkSet $bad)"
done
expect "refusals logged nothing" "0" "$(log_count "contrl disable")"
in_dev et sim-robowr fail
expect "controller set on a failing chip" "-1" "$(imicall imi_keltocs_switchTrunkSet uint:trunkEnable=0 uint:trunkMode=2)"
in_dev et sim-robowr ok
expect "failure logged" "1" "$(log_count "Set trunk contrl disable.")"
expect "show trunk after the controller" " Trunk Enable:       Enabled
 Trunk Mode:         MAC_DA" "$(console "show trunk" | grep Trunk)"

# The controller's setting through a save and a reboot, byte for byte.
console "write memory" >/dev/null
config_before=$(console "show running-config")
expect "saved trunk lines" "trunk enable
trunk mode mac_da" "$(grep '^trunk' <<<"$config_before")"
"$APDEV" reboot "$RUN" >/dev/null || fatal "reboot 3"
wait_booted 3
expect "running config after the second reboot" "$config_before" "$(console "show running-config")"
expect "trunk control after the second reboot" "0x9" "$(reg 0x32 0 1)"

e2e_finish
