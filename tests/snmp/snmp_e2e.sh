#!/usr/bin/env bash
# The SNMP agent in a device with its daemons, reached from the LAN side with
# net-snmp's tools: the agent's file, one agent after any number of changes,
# the firewall chain, the communities' rights, refused texts and the web road.
# Usage: snmp_e2e.sh BUILD_DIR
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init snmp "$1"

AP=192.168.0.254
SYSNAME=.1.3.6.1.2.1.1.5.0
SYSCONTACT=.1.3.6.1.2.1.1.4.0
SYSLOCATION=.1.3.6.1.2.1.1.6.0
CONF=/tmp/snmp/snmpd.conf

# Numeric OIDs only: Debian ships no MIB files.
# TOOL COMMUNITY ARGS...
lan_snmp() { "$APDEV" lan "$RUN" -- env MIBS= "$1" -v2c -c "$2" -t 2 -r 1 -Oqv "$AP" "${@:3}"; }
get() { lan_snmp snmpget "$1" "$2" 2>/dev/null | tr -d '"'; }
set_ok() { lan_snmp snmpset "$1" "$2" s "$3" >/dev/null 2>&1 && echo ok || echo refused; }
agents() { in_dev sh -c 'pgrep -xc snmpd || true'; }
rule_count() { in_dev iptables -S INPUT_SNMP | grep -c -x -- "-A INPUT_SNMP -p udp -m udp --dport 161 -j ACCEPT"; }
conf() { in_dev cat "$CONF" 2>/dev/null; }
# Waits (hang guard only) until $1 from the LAN reads $2 with community $3.
wait_get() {
  local i
  for ((i = 0; i < 100; i++)); do
    [ "$(get "$3" "$1")" = "$2" ] && return 0
    sleep 0.2
  done
  return 1
}

TAILPID=
e2e_cleanup_more() { [ -n "$TAILPID" ] && in_dev kill "$TAILPID" 2>/dev/null; }

e2e_start

cli "configure terminal" "snmp enable" 'snmp sys-name "ap-lab"' "snmp get-source 192.168.0.0/24" \
  'snmp set-community "w-secret"' "end" >/dev/null

golden=$(printf '%s\n' \
  $'com2sec\tlocal\t127.0.0.1\tpelzik' \
  $'com2sec\tgetsec\t192.168.0.0/24\tpelzik' \
  $'com2sec\tsetsec\tdefault\tw-secret' \
  '' \
  $'group\tlocalrw\tv1\tlocal' $'group\tlocalrw\tv2c\tlocal' $'group\tlocalrw\tusm\tlocal' \
  $'group\tgetgroup\tv1\tgetsec' $'group\tgetgroup\tv2c\tgetsec' $'group\tgetgroup\tusm\tgetsec' \
  $'group\tsetgroup\tv1\tsetsec' $'group\tsetgroup\tv2c\tsetsec' $'group\tsetgroup\tusm\tsetsec' \
  '' \
  $'view\tall\tincluded\t.1' \
  '' \
  $'access\tlocalrw\t""\tany\tnoauth\texact\tall\tall\tall' \
  $'access\tgetgroup\t""\tany\tnoauth\texact\tall\tnone\tnone' \
  $'access\tsetgroup\t""\tany\tnoauth\texact\tall\tall\tall' \
  '' \
  'sysName ap-lab')
expect "agent's file" "$golden" "$(conf)"
expect "file mode" "600" "$(in_dev stat -c %a "$CONF")"
expect "folder mode" "700" "$(in_dev stat -c %a /tmp/snmp)"
expect "one agent" 1 "$(agents)"
expect "port rule" 1 "$(rule_count)"
wait_get "$SYSNAME" ap-lab pelzik || fail "no answer to the read community"
expect "sysName from the LAN" "ap-lab" "$(get pelzik "$SYSNAME")"
expect "set with the write community" ok "$(set_ok w-secret "$SYSLOCATION" lab-2)"
expect "value written" "lab-2" "$(get pelzik "$SYSLOCATION")"
expect "set with the read community" refused "$(set_ok pelzik "$SYSLOCATION" lab-3)"
expect "unknown community" "" "$(get public "$SYSNAME")"

# Through the chain only: the test's own jump and a DROP behind it.
in_dev iptables -A INPUT -j INPUT_SNMP
in_dev iptables -A INPUT -p udp --dport 161 -j DROP
expect "answer through the chain" "ap-lab" "$(get pelzik "$SYSNAME")"
in_dev iptables -F INPUT_SNMP
expect "no answer without the chain's rule" "" "$(get pelzik "$SYSNAME")"

# A reader of the agent's file survives restarts; ten changes leave one agent.
TAILPID=$(in_dev sh -c "tail -f $CONF >/dev/null 2>&1 </dev/null & echo \$!")
lines=("configure terminal")
for i in $(seq 1 10); do lines+=("snmp sys-contact \"desk $i\""); done
cli "${lines[@]}" "end" >/dev/null
expect "one agent after ten changes" 1 "$(agents)"
expect "port rule after ten changes" 1 "$(rule_count)"
wait_get "$SYSCONTACT" "desk 10" pelzik || fail "no answer after ten changes"
expect "last contact" "desk 10" "$(get pelzik "$SYSCONTACT")"
expect "tail -f survives" 0 "$(in_dev kill -0 "$TAILPID" >/dev/null 2>&1; echo $?)"

# Refused texts: the line, the file as it was.
before=$(conf)
out=$(cli "configure terminal" 'snmp sys-name "ap\nextend x /bin/sh"' 'snmp get-community "two words"' "end")
expect "refusals printed" 2 "$(grep -o -F " Set snmp config failed." <<<"$out" | wc -l)"
expect "file unchanged" "$before" "$(conf)"
expect "still one agent" 1 "$(agents)"

# Shown and saved; communities are in neither the log nor the command log.
show=$(cli "show snmp")
expect "show: agent" 1 "$(grep -c -x " SNMP Agent:              Enabled" <<<"$show")"
expect "show: set community" 1 "$(grep -c -x " Set Community:           w-secret" <<<"$show")"
expect "no community in the command log" 0 "$(in_dev sh -c 'cat /tmp/log/commands.log /mnt/log/core.log 2>/dev/null' | grep -c w-secret)"

# Off: the agent ends and the chain is empty.
cli "configure terminal" "no snmp enable" "end" >/dev/null
expect "no agent when off" 0 "$(agents)"
expect "chain empty when off" "-N INPUT_SNMP" "$(in_dev iptables -S INPUT_SNMP)"

# The web road.
webcall imi_http_snmpSet snmpEnable=1 remoteEnable=0 sysContact=web sysName=ap-web sysLocation=hall \
  getCommunity=r-web getSource=0.0.0.0 setCommunity=w-web setSource=
expect "web set applied" 17893 "$(cat "$WORK/result")"
expect "web set success" 1 "$(grep -c '"success":[[:space:]]*true' "$WORK/body")"
wait_get "$SYSNAME" ap-web r-web || fail "no answer after the web set"
expect "old read community gone" "" "$(get pelzik "$SYSNAME")"
webcall imi_http_snmpGet
expect "web get" 1 "$(grep -c '"sysName":[[:space:]]*"ap-web"' "$WORK/body")"
webcall imi_http_snmpSet snmpEnable=1 sysName="a
b"
expect "web refusal" 1 "$(grep -c '"success":[[:space:]]*false' "$WORK/body")"
expect "web refusal keeps the name" "ap-web" "$(get r-web "$SYSNAME")"

e2e_finish
