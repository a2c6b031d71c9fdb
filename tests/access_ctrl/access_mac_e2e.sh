#!/usr/bin/env bash
# The management-access MAC list in a device with its daemons, from two LAN
# hosts with MACs of their own: only the listed host reaches the web server,
# the chains hold the list's rules, the web names tell the browser its MAC, a
# port change rebuilds the ports' chain, a fifth MAC changes nothing, and the
# list comes back from the saved configuration after a reboot.
# Usage: access_mac_e2e.sh BUILD_DIR
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init accessmac "$1"

AP=192.168.0.254
MAC_A=02:00:00:00:0a:01 MAC_B=02:00:00:00:0b:01
host() { local h=$1; shift; "$APDEV" lanhost "$RUN" "$h" -- "$@"; }
# "ok" when host $1 gets an answer of the web server, else curl's exit code.
reaches() {
  local code
  code=$(host "$1" curl -s --max-time 4 -o /dev/null -w '%{http_code}' "http://$AP/imi/imi_http_LoginDutInfo")
  local rc=$?
  [ "$code" = 200 ] && echo ok || echo "no($rc)"
}
console() { cli "$@" | sed 's/^\(ap[^ ]*[>#]\)*//'; }
conf() { cli "configure terminal" "$@" "end" >/dev/null; }
chain() { in_dev iptables -S "$1"; }
running() { console "show running-config" | grep '^access-mac'; }

e2e_start
"$APDEV" lanhost "$RUN" hosta --mac $MAC_A --addr 192.168.0.11/24 -- true || fatal "host A"
"$APDEV" lanhost "$RUN" hostb --mac $MAC_B --addr 192.168.0.12/24 -- true || fatal "host B"

# At the start the chains exist and judge nothing.
expect "start: INPUT_MAC empty" "-N INPUT_MAC" "$(chain INPUT_MAC)"
expect "start: portal exceptions" "$(printf '%s\n' '-N PORTAL_URL' \
  '-A PORTAL_URL -p tcp -m tcp --tcp-flags FIN,SYN,RST,PSH,ACK,URG ACK -j ACCEPT' \
  '-A PORTAL_URL -p tcp -m tcp --tcp-flags FIN,SYN,RST,PSH,ACK,URG SYN -j ACCEPT' \
  '-A PORTAL_URL -p tcp -m tcp --tcp-flags FIN,SYN,RST,PSH,ACK,URG SYN,ACK -j ACCEPT' \
  '-A PORTAL_URL -p tcp -m tcp --tcp-flags FIN,SYN,RST,PSH,ACK,URG FIN -j ACCEPT' \
  '-A PORTAL_URL -p tcp -m tcp --tcp-flags FIN,SYN,RST,PSH,ACK,URG FIN,ACK -j ACCEPT' \
  '-A PORTAL_URL -m string --string "portal" --algo bm -j ACCEPT' \
  '-A PORTAL_URL -m string --string "icons-01" --algo bm -j ACCEPT' \
  '-A PORTAL_URL -m string --string "favicon.ico" --algo bm -j ACCEPT' \
  '-A PORTAL_URL -m string --string "operation" --algo bm -j ACCEPT' \
  '-A PORTAL_URL -j RETURN')" "$(chain PORTAL_URL)"
expect "start: one jump from INPUT" 1 "$(chain INPUT | grep -c -- '-A INPUT -p tcp -j INPUT_LAN_HTTP_CLIENT')"
expect "start: A reaches" ok "$(reaches hosta)"
expect "start: B reaches" ok "$(reaches hostb)"

# On with A's MAC: only A gets through.
conf "access-mac enable" "access-mac mac-addr $MAC_A"
mac_chain=$(printf '%s\n' '-N INPUT_MAC' '-A INPUT_MAC -m mac --mac-source 02:00:00:00:0a:01 -j ACCEPT' \
  '-A INPUT_MAC -j PORTAL_URL' '-A INPUT_MAC -j DROP')
expect "on: INPUT_MAC" "$mac_chain" "$(chain INPUT_MAC)"
expect "on: A reaches" ok "$(reaches hosta)"
expect "on: B times out" "no(28)" "$(reaches hostb)"

# The browser's MAC in the web's answer (A logs in from its own address).
WEB_URL=http://$AP
web_raw() { host hosta curl -s -k --max-time 30 "$@"; }
webcall imi_HttpManagerAccessMacGet
expect "web: hostMac" 1 "$(grep -c '"hostMac":[[:space:]]*"02-00-00-00-0A-01"' "$WORK/body")"
expect "web: mac1" 1 "$(grep -c '"mac1":[[:space:]]*"02-00-00-00-0a-01"' "$WORK/body")"
expect "web: on" 1 "$(grep -c '"macAuthEnable":[[:space:]]*true' "$WORK/body")"

# The https port moves: the http rule stays first.
conf "web-control https-port 8443"
ports=$(printf '%s\n' '-N INPUT_LAN_HTTP_CLIENT' '-A INPUT_LAN_HTTP_CLIENT -p tcp -m tcp --dport 80 -j INPUT_MAC' \
  '-A INPUT_LAN_HTTP_CLIENT -p tcp -m tcp --dport 8443 -j INPUT_MAC')
expect "port change" "$ports" "$(until_is "$ports" chain INPUT_LAN_HTTP_CLIENT)"

# Four MACs fill the list; a fifth is refused and changes nothing.
conf "access-mac mac-addr 02:00:00:00:00:02" "access-mac mac-addr 02:00:00:00:00:03" "access-mac mac-addr 02:00:00:00:00:04"
full=$(chain INPUT_MAC)
conf "access-mac mac-addr 02:00:00:00:00:05"
expect "fifth: the console line" 1 "$(in_dev grep -c 'access mac address over max count 4' /mnt/log/core.log)"
expect "fifth: the chain" "$full" "$(chain INPUT_MAC)"
conf "no access-mac mac-addr 02:00:00:00:00:03"
expect "show" "$(printf 'Manager access control status:\n\tenabled\n\taccess mac0 : 02:00:00:00:0a:01\n\taccess mac1 : 02:00:00:00:00:02\n\taccess mac2 : empty\n\taccess mac3 : 02:00:00:00:00:04')" \
  "$(console "show access-mac" | grep -v '^$' | grep -v '#')"

# Saved and rebooted: the same lines, the same chain, the same hosts through.
lines=$(printf 'access-mac enable\naccess-mac mac-addr 02:00:00:00:0a:01\naccess-mac mac-addr 02:00:00:00:00:02\naccess-mac mac-addr 02:00:00:00:00:04')
expect "lines" "$lines" "$(running)"
before=$(chain INPUT_MAC)
console "write memory" >/dev/null
"$APDEV" reboot "$RUN" >/dev/null || fatal "reboot"
wait_booted 2
expect "lines after the reboot" "$lines" "$(running)"
expect "chain after the reboot" "$before" "$(chain INPUT_MAC)"
expect "reboot: A reaches" ok "$(reaches hosta)"
expect "reboot: B times out" "no(28)" "$(reaches hostb)"

# Off: everyone again.
conf "no access-mac enable"
expect "off: INPUT_MAC" "$(printf '%s\n' '-N INPUT_MAC' '-A INPUT_MAC -j RETURN')" "$(chain INPUT_MAC)"
expect "off: B reaches" ok "$(reaches hostb)"
expect "off: no lines" "" "$(running)"

e2e_finish
