#!/usr/bin/env bash
# The portal in a device with its daemons: every setting line typed at the
# console, saved and rebooted gives the same text byte for byte and the same
# state of the kernel module (free-rule ids aside); refused lines change
# nothing; the shows keep the secrets.
# Usage: portal_names_e2e.sh BUILD_DIR
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init portalnames "$1"

portal_lines() { running | grep '^portal '; }
cfg() { console "configure terminal" "$@" "end" >/dev/null; }
# The module's state without the free rules' ids (a replay allocates new ones).
kmod_state() {
  in_dev portalkmod show | "$PY" -c '
import json, sys
s = json.load(sys.stdin)
for r in s["freeRules"]:
    r.pop("id")
s["freeRules"].sort(key=lambda r: json.dumps(r, sort_keys=True))
for k in ("frames", "refused"):
    s.pop(k, None)
print(json.dumps(s, sort_keys=True))'
}

e2e_start

# Round 1: RADIUS with an external portal, the longest custom time, a
# redirect with blanks, quotes, backslashes and non-ASCII bytes, and 16 free
# rules, the first at every field's width.
# A text with a blank, a quote, a backslash and non-ASCII bytes, as the CLI quotes it.
odd='a b\"c\\d é'
lines=(
  "portal auth-type radius 10.0.0.2 1812 \"Se cret\\\"7\" \"http://ext.example/login?x=1&y=\\\"2\\\"\""
  "portal time-out custom 29/23/59"
  "portal redirect \"http://after.example/$odd\""
  "portal free-rule $(printf 'N%.0s' {1..32}) src-ip 192.168.100.200 src-mask 32 dst-ip 10.200.100.254 dst-mask 32 src-mac 02:1A:2B:3C:4D:5E dst-port 65535 status enable"
)
for i in $(seq 2 16); do
  l="portal free-rule \"rule $i $odd\""
  ((i % 2)) && l+=" src-ip 10.$i.0.0 src-mask 16"
  ((i % 3)) || l+=" dst-ip 172.16.$i.1 dst-mask 24"
  ((i % 4)) || l+=" src-mac 02:00:00:00:00:$(printf %02x "$i")"
  ((i % 5)) && l+=" dst-port $((1000 + i))"
  ((i % 2)) && l+=" status enable"
  lines+=("$l")
done
cfg "${lines[@]}"
got=$(portal_lines)
expect "round 1: 19 lines" 19 "$(printf '%s\n' "$got" | grep -c .)"
expect "round 1: 16 free rules" 16 "$(printf '%s\n' "$got" | grep -c '^portal free-rule ')"
expect "round 1: the 32-character rule at its widths" 1 "$(printf '%s\n' "$got" | grep -c "^portal free-rule \"$(printf 'N%.0s' {1..32})\" src-ip 192.168.100.200 src-mask 32 dst-ip 10.200.100.254 dst-mask 32 src-mac 02:1A:2B:3C:4D:5E dst-port 65535 status enable$")"
kmod1=$(kmod_state)
# A 17th rule and the Part's refused values change nothing.
refused=(
  "portal free-rule extra"
  "portal time-out custom 00/00/00"
  "portal time-out custom 30/00/00"
  "portal time-out custom 1/02/03"
  "portal time-out custom 01/24/00"
  "portal redirect \"$(printf 'u%.0s' {1..256})\""
  "portal local-web title \"$(printf 't%.0s' {1..32})\""
  "portal free-rule \"$(printf 'n%.0s' {1..33})\""
  "no portal free-rule nobody"
)
cfg "${refused[@]}"
expect "refused lines change nothing" "$got" "$(portal_lines)"
shows=$(console "show portal radius" "show portal local-account" "show portal config" "show running-config")
expect "shows: the secret only in the running configuration" 1 "$(printf '%s\n' "$shows" | grep -c 'Se cret')"
expect "shows: six asterisks" 1 "$(printf '%s\n' "$shows" | grep -c $'\tRadius Password:\t\\*\\*\\*\\*\\*\\*$')"
roundtrip "round 1"
expect "round 1: the module after the reboot" "$kmod1" "$(kmod_state)"

# Round 2: the local password, the local page with a long term of use, 24 hours.
term=$(printf 'Terms %.0s' {1..170})
cfg "no portal redirect" "portal auth-type local-account \"pw \\\"x\\\" \\\\ é\"" "portal time-out predefined 24HOURS" \
  "portal local-web title \"$odd\"" "portal local-web term \"$term\"" "portal local-web acceptterm enable" \
  "no portal free-rule \"rule 2 $odd\""
got=$(portal_lines)
expect "round 2: local page lines" 3 "$(printf '%s\n' "$got" | grep -c '^portal local-web ')"
expect "round 2: 15 free rules" 15 "$(printf '%s\n' "$got" | grep -c '^portal free-rule ')"
expect "round 2: the password hidden in the show" "$(printf '\tPassword:\t\t******')" "$(console "show portal local-account" | grep Password)"
kmod2=$(kmod_state)
roundtrip "round 2"
expect "round 2: the module after the reboot" "$kmod2" "$(kmod_state)"
expect "config file mode" 600 "$(in_dev stat -c %a /mnt/rwfs/data/conf/config.mz 2>/dev/null || echo missing)"

# ---- The client road: a LAN host that is a station of a portal SSID -------
GMAC=02:00:00:00:aa:01 GIP=192.168.0.60 SSID='Guest Net&Co'
guest() { "$APDEV" lanhost "$RUN" guest --mac "$GMAC" --addr "$GIP/24" -- "$@"; }
# The answer of client name $1 to the guest with form fields $2...
ask() {
  local name=$1 args=()
  shift
  for kv in "$@"; do args+=(--data-urlencode "$kv"); done
  guest curl -s --max-time 30 "${args[@]}" "http://192.168.0.254/imi/$name"
}
page() { ask imi_http_PortalEntryRpmHtm "clientMAC=${1:-$GMAC}"; }
errcode() { ask imi_http_PortalEntryRpmHtmLogin "username=$1" "password=$2" "clientMAC=$GMAC" | sed -n 's/.*"errCode":[[:space:]]*\([0-9]*\).*/\1/p'; }
unauth() { ask imi_http_portalUserUnauthRpmHtm "clientMac=$GMAC" | grep -c '"success":[[:space:]]*true'; }

cfg "ssid \"$SSID\" dot11radio 1/0/1" "portal enable" "status enable"
bss_of() { in_dev wlsim show | awk -v s="ssid=$1" '/^ifname=/{i=substr($0, 8)} $0 == s {print i; exit}'; }
for ((i = 0; i < 300; i++)); do BSS=$(bss_of "$SSID"); [ -n "$BSS" ] && break; sleep 0.1; done
[ -n "$BSS" ] || fatal "the portal SSID is not on the air"
in_dev wlsim sta add "$BSS" "$GMAC" >/dev/null || fatal "wlsim sta add"

cfg "no portal redirect" "portal auth-type local-account Guest-pw"
expect "local login page" 1 "$(page | grep -c 'top.location.href="http://192.168.0.254:80/pages/userrpm/portal_login.html?clientMAC=02:00:00:00:aa:01";')"
expect "the login page is served" 1 "$(guest curl -s --max-time 30 "http://192.168.0.254/pages/userrpm/portal_login.html?clientMAC=$GMAC" | grep -c 'imi_http_PortalAuthRpmHtmLogin')"
expect "a page outside the folder" 404 "$(guest curl -s -o /dev/null -w '%{http_code}' --max-time 30 'http://192.168.0.254/pages/userrpm/../../etc/web_names.tab')"
expect "another station's MAC: the error page" 1 "$(page 02:00:00:00:aa:09 | grep -c 'not available')"
expect "a MAC with script: the error page" 0 "$(page '02:00:00:00:aa:01";alert(1)//' | grep -c alert)"
expect "local: wrong password" 1 "$(errcode "" wrong)"
expect "local: right password" 0 "$(errcode "" Guest-pw)"
expect "local: the module holds the client" 1 "$(in_dev portalkmod show | "$PY" -c 'import json,sys; print(sum(1 for c in json.load(sys.stdin)["clients"] if c["mac"].lower() == "02:00:00:00:aa:01" and c["state"] == 1))')"
expect "welcome page" 1 "$(page | grep -c 'You are logged in')"
cfg "portal redirect \"http://after.example/a b\""
expect "redirect page" 1 "$(page | grep -c 'window.location.href="http://after.example/a b";')"
expect "logout" 1 "$(unauth)"

# The external portal and the controller's entry page.
cfg "no portal redirect" "portal auth-type radius 192.168.0.100 21812 radius-key-9 http://ext.example/login"
expect "external portal" 1 "$(page | grep -c 'top.location.href="http://ext.example/login?target=192.168.0.254:80&clientMAC=02:00:00:00:aa:01";')"
in_dev imicall imi_keltocs_PortalSetKeltocsManageMode int:keltocsManageMode=1 >/dev/null
in_dev imicall imi_keltocs_PortalSetKeltocsIpPort int:keltocsIp=0x0100000a int:keltocsHttpPort=8080 >/dev/null
expect "controller entry page" 1 "$(page | grep -c 'window.location.href="http://10.0.0.1:8080/portal/entry?cid=02:00:00:00:aa:01&ap=.*&ssid=Guest%20Net%26Co&t=[0-9]*&rid=0";')"
in_dev imicall imi_keltocs_PortalSetKeltocsManageMode int:keltocsManageMode=0 >/dev/null

# FreeRADIUS on the LAN side: accept, reject, and no answer with it stopped.
"$HERE/../radius/freeradius_conf.sh" "$WORK/fr" 192.168.0.100 21812 192.168.0.254 radius-key-9 >/dev/null ||
  fatal "FreeRADIUS configuration"
"$APDEV" lan "$RUN" -- sh -c "freeradius -f -X -d '$WORK/fr/raddb' >'$WORK/fr/out.log' 2>&1 & echo \$! >'$WORK/fr/pid'"
e2e_cleanup_more() { [ -s "$WORK/fr/pid" ] && "$APDEV" lan "$RUN" -- kill "$(cat "$WORK/fr/pid")" 2>/dev/null; }
until_is yes sh -c "grep -q 'Ready to process requests' '$WORK/fr/out.log' && echo yes" >/dev/null
expect "RADIUS: wrong password" 1 "$(errcode alice wrong)"
expect "RADIUS: right password" 0 "$(errcode alice wonderland)"
expect "RADIUS: logout" 1 "$(unauth)"
"$APDEV" lan "$RUN" -- kill "$(cat "$WORK/fr/pid")"
expect "RADIUS: no answer" 2 "$(errcode alice wonderland)"

# ---- The controller through imicall ----------------------------------------
zor imi_keltocs_PortalSet "str:portalConfig={\"authType\":1,\"password\":\"$(printf 'p%.0s' {1..32})\"}"
expect "controller: a 32-character password" -1 "$(cat "$WORK/result")"
zor imi_keltocs_PortalSetWaitAuthClient "str:clientMac=$GMAC" "str:ifName=$BSS"
expect "controller: a waiting client" 0 "$(cat "$WORK/result")"
expect "controller: type 6 state 0" 1 "$(in_dev portalkmod show | "$PY" -c 'import json,sys; print(sum(1 for c in json.load(sys.stdin)["clients"] if c["mac"].lower() == "02:00:00:00:aa:01" and c["state"] == 0))')"
zor imi_keltocs_PortalGetUsers
expect "controller: a waiting client is no user" 0 "$(grep -c "$GMAC" "$WORK/body")"
zor imi_keltocs_PortalSetKeltocsPid int:keltocsPid=4321
expect "controller: pid, mode, address and port in the module" "4321 0 10.0.0.1 8080" \
  "$(in_dev portalkmod show | "$PY" -c 'import json,sys; s=json.load(sys.stdin); print(s["keltocsPid"], s["managedMode"], s["controllerIp"], s["controllerPort"])')"

# ---- The subsystem's whole configuration -------------------------------------
# The console's enable asks the secret from here on.
console() {
  { printf 'enable\nEn-sec-1\n'; printf '%s\n' "$@"; } | timeout 60 "$APDEV" exec "$RUN" -- "$BUILD/devbin/console" 2>/dev/null |
    tr -d '\r' | sed 's/^\(ap[^ ]*[>#]\)*//' | sed '/^Password: *$/d'
}
cfg "service password-encryption" "user name \"quoted name\" privilege admin password Quoted-1" \
  "user name guest1 privilege guest password Guest-1 status disable" "user name op5 privilege admin secret Op-5" \
  "enable secret En-sec-1" "enable password En-pw-1" "web-control session-time 30" \
  "portal free-rule https dst-port 443 status enable"
whole=$(running)
for re in '^service password-encryption$' '^user name "quoted name" privilege admin ' \
  '^user name guest1 privilege guest .* status disable$' '^user name op5 privilege admin secret ' '^enable secret ' \
  '^enable password ' '^web-control session-time 30$' '^portal auth-type radius ' '^ssid "Guest Net&Co" dot11radio 1/0/1$'; do
  expect "the whole subsystem: $re" 1 "$(printf '%s\n' "$whole" | grep -c "$re")"
done
expect "the whole subsystem: 16 free rules" 16 "$(printf '%s\n' "$whole" | grep -c '^portal free-rule ')"
# Access control at its limits (16 entries of 16 subnets and 16 exceptions, one
# name quoted), the management-access list (on: from here the LAN host has no web,
# and the rest goes through the console) and the SSH server's lines.
acl=()
for e in $(seq 0 15); do
  n="e$e"
  [ "$e" = 15 ] && n='"two words"'
  acl+=("access-ctrl $n" "access-ctrl $n mode allow")
  for i in $(seq 0 15); do
    acl+=("access-ctrl $n subnet 10.$i.$i.9 $((16 + i))" "access-ctrl $n except-subnet 10.$i.$i.9 $((16 + i))")
  done
done
cfg "${acl[@]}" "access-mac enable" "access-mac mac-addr 02:00:00:00:0a:01" "ip ssh server" "ip ssh timeout 60" "ip ssh max-client 4" \
  "ip ssh port 2222"
whole=$(running)
expect "the whole subsystem: access-ctrl subnets" 256 "$(printf '%s\n' "$whole" | grep -c '^access-ctrl .* subnet ')"
expect "the whole subsystem: access-ctrl exceptions" 256 "$(printf '%s\n' "$whole" | grep -c '^access-ctrl .* except-subnet ')"
expect "the whole subsystem: a quoted entry" 1 "$(printf '%s\n' "$whole" | grep -c '^access-ctrl "two words" mode allow$')"
expect "the whole subsystem: access-mac" "$(printf 'access-mac enable\naccess-mac mac-addr 02:00:00:00:0a:01')" \
  "$(printf '%s\n' "$whole" | grep '^access-mac')"
expect "the whole subsystem: SSH" "$(printf 'ip ssh server \nip ssh timeout 60\nip ssh max-client 4\nip ssh port 2222')" \
  "$(printf '%s\n' "$whole" | grep '^ip ssh')"
roundtrip "the whole subsystem"

e2e_finish
