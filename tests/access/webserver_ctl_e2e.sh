#!/usr/bin/env bash
# The web server's settings in a device with its daemons, from the LAN side:
# the web server listens where the settings say, after every change on the CLI
# and the web, moves through the factory ports when two ports swap, and comes
# back on the saved ports after a reboot.
# Usage: webserver_ctl_e2e.sh BUILD_DIR
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init webctl "$1"

AP=192.168.0.254
# "ok" when http(s) port $2 of the device answers the open web name, else curl's code.
answers() {
  local url="$1://$AP:$2/imi/imi_http_LoginDutInfo" code
  code=$("$APDEV" lan "$RUN" -- curl -s -k --max-time 10 -o /dev/null -w '%{http_code}' "$url")
  local rc=$?
  [ "$code" = 200 ] && echo ok || echo "refused($rc/$code)"
}
# Waits (hang guard only) until `answers $1 $2` says $3; prints the last answer.
until_answers() { until_is "$3" answers "$1" "$2"; }
console() { cli "$@" | sed 's/^\(ap[^ ]*[>#]\)*//'; }
webctl() { cli "configure terminal" "$@" "end" >/dev/null; }
running() { console "show running-config" | grep '^.*web-control'; }
moves() { in_dev sed -n 's/^webserver: \(https\{0,1\}\) on port \([0-9]*\)$/\1 \2/p; s/^webserver: https off$/https off/p' /mnt/log/webserver.log; }

e2e_start

# Factory: http 80, https 443 with a key of the device's own.
expect "http 80" ok "$(answers http 80)"
expect "https 443" ok "$(answers https 443)"
expect "key mode" 600 "$(in_dev stat -c %a /mnt/rwfs/data/ssl/server.key)"
expect "key folder mode" 700 "$(in_dev stat -c %a /mnt/rwfs/data/ssl)"
expect "factory settings give no line" "" "$(running)"
expect "show" "$(printf 'https status:\n\tenabled\nhttp port:\n\t80\nhttps port:\n\t443\nsession timeout(minute):\n\t15')" \
  "$(console "show web-control" | grep -v '^$' | grep -v '#')"

webctl "web-control http-port 8080"
expect "8080 answers" ok "$(until_answers http 8080 ok)"
expect "80 refused" "refused(7/000)" "$(answers http 80)"
webctl "no web-control https-enable"
expect "443 refused" "refused(7/000)" "$(until_answers https 443 "refused(7/000)")"
webctl "web-control https-enable" "web-control https-port 8443"
expect "8443 answers" ok "$(until_answers https 8443 ok)"

# Swapped on the web: through 80 and 443 to the new ports; both answer.
before=$(moves | wc -l)
WEB_URL=http://$AP:8080 webcall imi_HttpWebServerCtlSet httpsEnable=1 httpsPort=8080 httpPort=8443 \
  sessionTimeout=15 newportIsHttps=1
expect "swap: result" 17893 "$(cat "$WORK/result")"
expect "swap: relogin" 1 "$(grep -c '"relogin":[[:space:]]*true' "$WORK/body")"
expect "swap: new port" 1 "$(grep -c '"newport":[[:space:]]*8080' "$WORK/body")"
expect "swap: the moves" "$(printf 'http 80\nhttps 443\nhttp 8443\nhttps 8080')" "$(moves | tail -n +$((before + 1)))"
expect "swap: http 8443" ok "$(answers http 8443)"
expect "swap: https 8080" ok "$(answers https 8080)"

# Refused and dropped values change nothing.
webctl "web-control http-port 65616" "web-control session-time 0" "web-control session-time 61"
expect "65616 is cut to 80" ok "$(until_answers http 80 ok)"
webctl "web-control session-time 30"
webcall imi_HttpWebServerCtlSet httpsEnable=1 httpsPort=8080 httpPort=8080 sessionTimeout=30
expect "same ports refused" 1 "$(grep -c '"errCode":[[:space:]]*40008' "$WORK/body")"

# Saved, rebooted: the same lines, the same ports.
lines=$(printf 'web-control https-port 8080\nweb-control session-time 30')
expect "lines" "$lines" "$(running)"
console "write memory" >/dev/null
"$APDEV" reboot "$RUN" >/dev/null || fatal "reboot"
wait_booted 2
expect "lines after the reboot" "$lines" "$(running)"
expect "http 80 after the reboot" ok "$(until_answers http 80 ok)"
expect "https 8080 after the reboot" ok "$(until_answers https 8080 ok)"
expect "443 refused after the reboot" "refused(7/000)" "$(answers https 443)"

e2e_finish
