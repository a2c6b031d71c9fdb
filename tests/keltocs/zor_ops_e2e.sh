#!/usr/bin/env bash
# The controller's device-wide, account and log operations through zorop
# against the real core and log daemon of a device: each change shows in the
# running configuration or the daemon's own reads; the LED survives a save and
# a real reboot; "system" reboots and factory-resets the device; no password
# or digest reaches a log.
# Usage: zor_ops_e2e.sh BUILD_DIR ZOROP SYSLOG_SEND
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init zor-ops-e2e "$1"
ZOROP=$2
SYSLOG_SEND=$3
CRITICAL=0x20300003  # "Failed to find partition %s ."

# "result: N" and "item: JSON" of one operation.
zorop() { in_dev "$ZOROP" "$@"; }
# The configuration's lines, from the model line (glued to the prompts) to "end".
running() { cli "show running-config" | sed -n '/#!/,/^end$/p' | sed '1s/^.*#!/!/'; }
md5up() { printf '%s' "$1" | md5sum | cut -c1-32 | tr a-f A-F; }
OLD_DIGEST=$(md5up admin)
NEW_DIGEST=$(md5up "Zor-n3w-pass")
MAIL_SECRET="zor-mail-s3cret"

e2e_start

# 1. The LED through a save and a real reboot.
expect "led off" "result: 0
item: {\"success\":true}" "$(zorop set led '{"enable":"off"}')"
expect "running configuration" 1 "$(running | grep -cx 'no led-on')"
cli "write memory" >/dev/null
running >"$WORK/running.before"
"$APDEV" reboot "$RUN" >/dev/null || fatal "reboot failed"
wait_booted 2
expect "the same running configuration after a reboot" "$(cat "$WORK/running.before")" "$(running)"
expect "led on" "result: 0
item: {\"success\":true}" "$(zorop set led '{"enable":"on"}')"
expect "no led line" 0 "$(running | grep -c 'led-on')"

# 2. The management VLAN: set, read back, off again.
expect "management VLAN 20" "result: 0
item: {\"success\":true}" "$(zorop set managementVlan '{"managementVlanEnable":"on","managementVlanId":20}')"
expect "get gives 20" "result: 0
item: {\"vlanId\":20}" "$(zorop get managementVlan)"
expect "running configuration" "vlan-manage vid 20
vlan-manage enable" "$(running | grep '^vlan-manage')"
expect "id 4095 refused" "result: 0
item: {\"success\":false}" "$(zorop set managementVlan '{"managementVlanEnable":"on","managementVlanId":4095}')"
expect "{}: VLAN 1, off" "result: 0
item: {\"success\":true}" "$(zorop set managementVlan '{}')"
expect "get gives 1" "result: 0
item: {\"vlanId\":1}" "$(zorop get managementVlan)"

# 3. The account: a wrong current password changes nothing; the right one does.
bad="{\"curUserName\":\"admin\",\"curPassword\":\"$NEW_DIGEST\",\"newUserName\":\"boss\",\"newPassword\":\"$NEW_DIGEST\"}"
expect "wrong current password" "result: -1
item: none" "$(zorop set userAccount "$bad")"
good="{\"curUserName\":\"admin\",\"curPassword\":\"$OLD_DIGEST\",\"newUserName\":\"boss\",\"newPassword\":\"$NEW_DIGEST\"}"
expect "account changed" "result: 0
item: {\"success\":true}" "$(zorop set userAccount "$good")"
expect "the new pair logs in" "result: 0" "$(in_dev imicall imi_keltocs_LoginCheck str:name=boss "str:password=$NEW_DIGEST" | grep '^result')"
expect "the old pair does not" "result: -1" "$(in_dev imicall imi_keltocs_LoginCheck str:name=admin "str:password=$OLD_DIGEST" | grep '^result')"
expect "the web login takes the new password" "result: 1" \
  "$(in_dev imicall imi_http_LoginCheck str:name=boss "str:password=$NEW_DIGEST" | grep '^result')"
# The web road logs in with the new account from here on.
WEB_NAME=boss WEB_PASSWORD=Zor-n3w-pass
rm -f "$WORK/cookies"

# 4. The clock.
expect "time set" "result: 0
item: {\"success\":true}" "$(zorop set timeSetting '{"timeZone":720,"date":"2031/02/03","time":"04:05:06"}')"
expect "the device clock" 1 "$(cli "show system-time" | grep -c '2031')"
expect "daylight saving on refused" "result: -1
item: {\"success\":false}" "$(zorop set daylightSaving '{"dstEnable":true}')"

# 5. The log: a record shows once in the controller's list; settings arrive whole.
zorop get logShow >/dev/null
in_dev "$SYSLOG_SEND" "$CRITICAL" zor-marker-1 || fatal "record not sent"
for ((i = 0; i < 300; i++)); do cli "show logging buffer" | grep -q zor-marker-1 && break; sleep 0.1; done
expect "in the first list" 1 "$(zorop get logShow | grep -o 'zor-marker-1' | wc -l)"
expect "not in the next" 0 "$(zorop get logShow | grep -c 'zor-marker-1')"
pad=$(head -c 1500 /dev/zero | tr '\0' p)
doc="{\"note\":\"$pad\",\"mailEnable\":1,\"mailPassword\":\"$MAIL_SECRET\",\"TimeMode\":1,\"fixationTimeHour\":7,\"logServerEnable\":0,\"nvramEnable\":0}"
expect "log settings" "result: 0
item: {\"success\":true}" "$(zorop set logSetting "$doc")"
webcall imi_HttpSyslogGetCfg
expect "the hour after 1500 bytes" 7 "$(jq -r .data.mailDayHour "$WORK/body")"

# 6. No secret in keltocs's log, the console or the command log.
for s in "$OLD_DIGEST" "$NEW_DIGEST" "$MAIL_SECRET"; do
  expect "no $s in the logs" 0 "$( { in_dev cat /tmp/zor.log; cat "$RUN/console.log"; in_dev sh -c 'cat /tmp/log/*'; } 2>/dev/null | grep -c "$s")"
done

# 7. "system": a reboot, then a factory reset that takes the controller's files.
# A save removes the version, so it comes after the save, as the session does it.
cli "write memory" >/dev/null
expect "version" "result: 0
item: {\"success\":true}" "$(zorop set 56 7)"
expect "controller address" "result: 0
item: none" "$(zorop set controllerInfo '{"ip":"192.168.0.10"}')"
expect "reboot" "result: 0
item: {\"action\":0,\"success\":true}" "$(zorop set system '{"action":0}')"
wait_booted 3
expect "the reboot keeps the controller address" "192.168.0.10" "$(in_dev cat /mnt/rwfs/controller_ip | tr -d '\0')"
expect "action 2 does nothing" "result: -1
item: none" "$(zorop set system '{"action":2}')"
# config.mz holds the saved configuration until the reset.
in_dev test -e /mnt/rwfs/data/conf/config.mz || fail "no config.mz before the reset"
expect "the reboot keeps the version" "result: 0
item: {\"configVersion\":7}" "$(zorop get 56)"
expect "factory reset" "result: 0
item: {\"action\":1,\"success\":true}" "$(zorop set system '{"action":1}')"
wait_booted 4
for f in data/conf/config.mz cs_cfg_version controller_ip; do
  expect "$f gone" "no" "$(in_dev test -e "/mnt/rwfs/$f" && echo yes || echo no)"
done
expect "version 0 after the reset" "result: 0
item: {\"configVersion\":0}" "$(zorop get 56)"
expect "factory account" "result: 0" "$(in_dev imicall imi_keltocs_LoginCheck str:name=admin "str:password=$OLD_DIGEST" | grep '^result')"

e2e_finish
