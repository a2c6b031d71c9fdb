#!/usr/bin/env bash
# The "scheduler" commands at the console of a device with its daemons: the rule
# edge cases, the five show texts, names that could add command lines refused,
# and the running configuration through "write memory" and a real reboot.
# Usage: schedule_e2e.sh BUILD_DIR
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init schedule-e2e "$1"

# The console's text without the prompts at the start of the lines.
console() {
  { echo enable; printf '%s\n' "$@"; } | timeout 30 "$APDEV" exec "$RUN" -- "$BUILD/devbin/console" 2>/dev/null |
    tr -d '\r' | sed 's/^\(ap[^ ]*[>#]\)*//'
}
config() { console "configure terminal" "$@" "end"; }
running() { console "show running-config" | sed -n '/^Building\|^Current/d;p'; }
# The rows of a show table: lines with tabs, the header left out.
rows() { awk -F'\t' 'NF > 1' | sed 1d; }
scheduler_lines() { running | grep '^scheduler'; }
days() { printf 'day Monday %s Tuesday %s Wednesday %s Thursday %s Friday %s Saturday %s Sunday %s' "$@"; }
rule() { echo "scheduler profile rule add profile-name $1 $(days $2) start-time $3 end-time $4"; }
WEEKDAY="1 1 1 1 1 0 0" WEEKEND="0 0 0 0 0 1 1" CUSTOM="1 0 1 0 0 0 1"

e2e_start

# 1. A fresh device prints no "scheduler" line.
expect "fresh: no scheduler line" "" "$(scheduler_lines)"

# 2. Profile names that could add command lines, or do not fit, are refused with nothing stored.
for name in '"a\"b"' '"cr\rx"' '"lf\nscheduler enable"' '"back\\slash"' "$(printf 'n%.0s' {1..32})" '"++++"'; do
  out=$(config "scheduler profile add name $name")
  expect "refused name $name" " Add schedule profile failed." "$(grep '^ ' <<<"$out")"
done
expect "refused names: nothing stored" "" "$(scheduler_lines)"

# 3. Rules: what is refused and what is stored.
p='"office hours"'
out=$(config "scheduler profile add name $p" 'scheduler profile add name "café 日本"' 'scheduler profile add name spare' \
  "$(rule "$p" "$WEEKDAY" 08:00 18:00)" "$(rule "$p" "$WEEKEND" 18:00 08:00)" "$(rule "$p" "$WEEKEND" 24:00 24:00)" \
  "$(rule "$p" "0 0 0 0 0 0 0" 08:00 09:00)" "$(rule "$p" "$WEEKEND" 08:00 24:00)" \
  "$(rule "$p" "$WEEKEND" 10:30 10:30)" "$(rule '"café 日本"' "$WEEKEND" 00:00 23:59)" \
  "$(rule '"café 日本"' "$CUSTOM" 07:05 09:45)" "$(rule '"café 日本"' "1 1 1 1 1 1 1" 00:00 23:59)")
expect "rule refusals" " End time must be later than start time.| Time value error.| Day value error.| Time value error." \
  "$(grep '^ ' <<<"$out" | paste -sd'|')"

# 4. The show texts.
mac=$(console "show scheduler association-ap" | rows | awk -F'\t' '{sub(/ +$/, "", $2); print $2; exit}')
[[ $mac =~ ^([0-9A-F]{2}-){5}[0-9A-F]{2}$ ]] || fail "device MAC in the AP table: '$mac'"
ssid2=$(console "show scheduler association-ssid" | rows | awk -F'\t' '$2 ~ /^2.4GHz/ {sub(/ +$/, "", $1); print $1; exit}')
ssid5=$(console "show scheduler association-ssid" | rows | awk -F'\t' '$2 ~ /^5GHz/ {sub(/ +$/, "", $1); print $1; exit}')
[ -n "$ssid2" ] && [ -n "$ssid5" ] || fail "factory SSIDs in the association table"
# SSIDs whose names only a quoted text carries: a quote, a backslash, blanks.
lobby='lobby "guest" 2G' slash='back\slash 5G'
q_lobby='"lobby \"guest\" 2G"' q_slash='"back\\slash 5G"'
config "ssid $q_lobby dot11radio 1/0/1" >/dev/null
config "ssid $q_slash dot11radio 1/1/1" >/dev/null
out=$(config 'scheduler enable' 'scheduler type asso-ap' "scheduler association-ssid ssid-name $ssid2 band 2GHz profile-name $p action radio-on" \
  "scheduler association-ssid ssid-name $ssid5 band 5GHz profile-name \"café 日本\" action radio-off" \
  "scheduler association-ssid ssid-name $q_lobby band 2GHz profile-name \"café 日本\" action radio-on" \
  "scheduler association-ssid ssid-name $q_slash band 5GHz profile-name $p action radio-off" \
  "scheduler association-ap ap-mac ${mac//-/:} profile-name spare action radio-on")
expect "associations set" "" "$(grep '^ ' <<<"$out")"
tab=$'\t'
expect "show basic" " Schedule Status:         Enabled
 Schedule Type:           Associated with AP" "$(console "show scheduler basic" | sed '/^$/d')"
row() { printf '%-10s\t%-20s\t%-12s\t%-10s\t%-8s\n' "$@"; }
expect "show profile all" "$(row "Rule ID" "Profile Name" "Day of Week" "Start Time" "End Time")
$(row 1 "office hours" Weekday 08:00 18:00)
$(row 2 "office hours" Weekend 10:30 10:30)
$(row 3 "café 日本" Weekend 00:00 23:59)
$(row 4 "café 日本" Custom 07:05 09:45)
$(row 5 "café 日本" "Every Day" 00:00 23:59)" "$(console "show scheduler profile all" | awk -F'\t' 'NF > 1')"
expect "show one profile" "2" "$(console "show scheduler profile name $p" | grep -c 'office hours')"
expect "show SSID associations" "$(printf '%-20s\t%-6s\t%-20s\t%-10s' "$ssid2" 2.4GHz "office hours" "Radio On")
$(printf '%-20s\t%-6s\t%-20s\t%-10s' "$lobby" 2.4GHz "café 日本" "Radio On")
$(printf '%-20s\t%-6s\t%-20s\t%-10s' "$ssid5" 5GHz "café 日本" "Radio Off")
$(printf '%-20s\t%-6s\t%-20s\t%-10s' "$slash" 5GHz "office hours" "Radio Off")" \
  "$(console "show scheduler association-ssid" | rows)"
expect "show AP associations" "$(printf '%-18s\t%-20s\t%-10s' "$mac" spare "Radio On")" \
  "$(console "show scheduler association-ap" | rows | cut -f2-)"

# 5. The producer's lines, then the same bytes after "write memory" and a reboot.
want="scheduler enable
scheduler type asso-ap
scheduler profile add name \"office hours\"
scheduler profile rule add profile-name \"office hours\" $(days $WEEKDAY) start-time 08:00 end-time 18:00
scheduler profile rule add profile-name \"office hours\" $(days $WEEKEND) start-time 10:30 end-time 10:30
scheduler profile add name \"café 日本\"
scheduler profile rule add profile-name \"café 日本\" $(days $WEEKEND) start-time 00:00 end-time 23:59
scheduler profile rule add profile-name \"café 日本\" $(days $CUSTOM) start-time 07:05 end-time 09:45
scheduler profile rule add profile-name \"café 日本\" $(days 1 1 1 1 1 1 1) start-time 00:00 end-time 23:59
scheduler profile add name \"spare\"
scheduler association-ssid ssid-name \"$ssid2\" band 2GHz profile-name \"office hours\" action radio-on
scheduler association-ssid ssid-name $q_lobby band 2GHz profile-name \"café 日本\" action radio-on
scheduler association-ssid ssid-name \"$ssid5\" band 5GHz profile-name \"café 日本\" action radio-off
scheduler association-ssid ssid-name $q_slash band 5GHz profile-name \"office hours\" action radio-off
scheduler association-ap ap-mac ${mac//-/:} profile-name \"spare\" action radio-on"
expect "producer lines" "$want" "$(scheduler_lines)"
console "write memory" >/dev/null
before=$(running)
"$APDEV" reboot "$RUN" >/dev/null || fatal "reboot"
wait_booted 2
expect "scheduler lines after the reboot" "$want" "$(scheduler_lines)"
expect "running configuration after the reboot" "$before" "$(running)"
expect "day options after the replay" "Weekday Weekend Weekend Custom Every" \
  "$(console "show scheduler profile all" | rows | awk -F'\t' '{split($3, w, " "); printf "%s%s", s, w[1]; s = " "}')"

# 6. Clearing the running configuration removes the profiles and keeps the associations.
in_dev imicall imi_clear_running_config >/dev/null
expect "cleared: basic lines only" "scheduler enable
scheduler type asso-ap" "$(scheduler_lines)"
expect "cleared: the AP association stays, without profile" "None" \
  "$(console "show scheduler association-ap" | rows | awk -F'\t' '{gsub(/ +$/, "", $3); print $3}')"

e2e_finish
