#!/usr/bin/env bash
# End to end in a device with its daemons: the LED setting over HTTP from the
# LAN side, saved and kept across a real reboot, and factory resets from the
# CLI, the web and the controller's name bringing back factory settings; then
# the server as a hostile LAN host meets it: slow connections, bodies and
# request lines over the limits (answers all JSON).
# Usage: web_e2e.sh BUILD_DIR
set -uo pipefail

. "$(dirname "$0")/../support/device_e2e.sh"
e2e_init web-e2e "$1"

led_web() { web http://192.168.0.254/imi/imi_HttpLedGreenGet | tr -d '\t\n'; }
off='{"error":0,"success":true,"data":{"enable":"off"}}'
on='{"error":0,"success":true,"data":{"enable":"on"}}'

e2e_start

# LED off from the LAN side, saved, kept across a real reboot.
set_reply=$(web -i -d enable=0 http://192.168.0.254/imi/imi_HttpLedGreenSet | tr -d '\r')
expect "web set result" "X-Imi-Result: 17893" "$(grep '^X-Imi-Result' <<<"$set_reply")"
expect "web set reply" "$off" "$(sed '1,/^$/d' <<<"$set_reply" | tr -d '\t\n')"
expect "running config" "no led-on" "$(cli 'show running-config' | grep -x 'no led-on')"
cli 'write memory' >/dev/null
expect "web reboot reply" '{"success":true,"process":"reboot","wholeTime":50}' \
  "$(web http://192.168.0.254/imi/imi_http_rebootSys | tr -d '\t\n')"
wait_booted 2
expect "LED setting after reboot" "$off" "$(led_web)"
expect "LED after the boot blink" "led gre off param=2" \
  "$(in_dev grep -A1 -x 'led gre blink param=1' /tmp/log/sysmsg.log | tail -n 1)"

# Factory resets: each entry removes the saved files and the device comes back new.
n=2
for entry in cli web controller; do
  web -d enable=0 http://192.168.0.254/imi/imi_HttpLedGreenSet >/dev/null
  cli 'write memory' >/dev/null
  in_dev sh -c 'echo 3 >/mnt/rwfs/cs_cfg_version; echo 10.0.0.9 >/mnt/rwfs/controller_ip'
  case $entry in
    cli) cli factory-reset >/dev/null;;
    web) expect "web reset reply" "true" \
           "$(web http://192.168.0.254/imi/imi_http_resetSys | tr -d '\t\n' | sed -n 's/.*"success":\([a-z]*\).*/\1/p')";;
    controller) in_dev imicall -p 2 imi_keltocs_resetSys >/dev/null;;
  esac
  n=$((n + 1))
  wait_booted "$n"
  expect "$entry reset: saved files" "" \
    "$(in_dev ls /mnt/rwfs/data/conf/config.mz /mnt/rwfs/cs_cfg_version /mnt/rwfs/controller_ip 2>/dev/null)"
  expect "$entry reset: factory LED setting" "$on" "$(led_web)"
done

# A slow LAN host holds only its share of the workers: with 64 connections of
# 192.168.0.100 sending a header line a second, the device's own request is
# answered; the server closes every slow connection in the end.
"$APDEV" lan "$RUN" -- "$PY" "$(dirname "$0")/slow_clients.py" 192.168.0.254 80 64 >"$WORK/slow" 2>&1 &
slow_pid=$!
for ((i = 0; i < 300; i++)); do grep -qs "^open" "$WORK/slow" && break; sleep 0.1; done
expect "slow host: all connected" "open 64" "$(head -n 1 "$WORK/slow")"
expect "the device answered while a LAN host is slow" "$on" \
  "$(in_dev curl -s --max-time 30 -H "Cookie: $(web_cookie)" http://127.0.0.1/imi/imi_HttpLedGreenGet | tr -d '\t\n')"
wait "$slow_pid"
expect "slow host: every connection closed" "0" "$?"
expect "slow host: closed" "closed 64 of 64" "$(tail -n 1 "$WORK/slow" | cut -d, -f1)"

# Answers of the server itself are JSON errors; the body limit is 64 KiB.
json_error() {
  "$PY" -c 'import json, sys; d = json.load(sys.stdin); sys.exit(d.get("success") is not False or not isinstance(d.get("error"), str))' \
    <"$1" && echo json
}
http() { web -o "$WORK/body" -w '%{http_code}' "$@"; }
{ printf enable=; head -c $((60 * 1024 - 7)) /dev/zero | tr '\0' 0; } >"$WORK/60k"
{ printf enable=; head -c $((65 * 1024 - 7)) /dev/zero | tr '\0' 0; } >"$WORK/65k"
expect "60 KiB form body" "200" "$(http --data-binary @"$WORK/60k" http://192.168.0.254/imi/imi_HttpLedGreenSet)"
expect "60 KiB form body reply" "$off" "$(tr -d '\t\n' <"$WORK/body")"
while read -r what code args; do
  # shellcheck disable=SC2086
  expect "$what: status" "$code" "$(http $args)"
  expect "$what: JSON" "json" "$(json_error "$WORK/body")"
done <<EOF2
65KiB-body 413 --data-binary @$WORK/65k http://192.168.0.254/imi/imi_HttpLedGreenSet
unknown-path 404 http://192.168.0.254/index.html
unknown-name 404 http://192.168.0.254/imi/imi_NoSuchName
long-request-line 414 http://192.168.0.254/imi/imi_HttpLedGreenGet?x=$(head -c 9000 /dev/zero | tr '\0' a)
EOF2

e2e_finish
