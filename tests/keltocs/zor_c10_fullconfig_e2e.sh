#!/usr/bin/env bash
# A whole controller configuration (c10_fullconfig.json: every body key that
# carries a setting, "configVersion" 42) applied to a fresh device item by
# item in body order through zorop against the real core: every item
# accepted, saved with its version, and after a reboot the same running
# configuration byte for byte, with config.mz holding it and one NUL.
# Usage: zor_c10_fullconfig_e2e.sh BUILD_DIR
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init zor-c10-full "$1"

ZOROP=$BUILD/tests/keltocs/zorop
DOC=$HERE/c10_fullconfig.json
zop() { in_dev "$ZOROP" "$@" >"$WORK/zop" 2>&1; }
zresult() { sed -n 's/^result: //p' "$WORK/zop"; }
zitem() { sed -n 's/^item: //p' "$WORK/zop"; }
# The document's body keys in order, and one item as compact JSON.
doc_keys() { "$PY" -c 'import json,sys; print("\n".join(k for k in json.load(open(sys.argv[1])) if k != "configVersion"))' "$DOC"; }
doc_item() { "$PY" -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1]))[sys.argv[2]], separators=(",", ":")))' "$DOC" "$1"; }
# The saved configuration: its bytes without the last, which must be the one NUL.
saved() {
  in_dev cat /mnt/rwfs/data/conf/config.mz >"$WORK/mz"
  expect "$1: config.mz ends with one NUL" "00 0" \
    "$(tail -c 1 "$WORK/mz" | od -An -tx1 | tr -d ' ') $(head -c -1 "$WORK/mz" | tr -cd '\0' | wc -c)"
  head -c -1 "$WORK/mz" | tr -d '\r'
}
version() { in_dev od -An -tu2 /mnt/rwfs/cs_cfg_version 2>/dev/null | tr -d ' '; }
# The configuration text alone: from the model line to "end".
running() { console "show running-config" | sed -n '/^!/,/^end$/p'; }
# The SSID names an item gives, and those of the list core answered with.
item_ssids() { doc_item "$1" | "$PY" -c 'import json,sys; print(" ".join(sorted(e["ssidName"] for e in json.load(sys.stdin)["ssid"])))'; }
reply_ssids() {
  zitem | "$PY" -c 'import json,sys; w=set(sys.argv[1].split()); print(" ".join(sorted(w & {e["ssidName"] for e in json.load(sys.stdin)["ssid"]})))' "$1"
}

# The AP's own MAC, which the access-point binding of the schedule names.
export AP_MAC=02:00:00:00:0a:01
e2e_start

# 1. Every item in body order, each accepted.
n=0
while read -r key; do
  zop set "$key" "$(doc_item "$key")"
  r=$(zresult) item=$(zitem)
  [[ "$item" == *'"success":false'* ]] && r="$r $item"
  expect "item $key" "0" "$r"
  # An SSID item answers with the radio's list whatever core refused: each SSID must be in it.
  [[ "$key" == ssid_* ]] && expect "$key: the SSIDs made" "$(item_ssids "$key")" "$(reply_ssids "$(item_ssids "$key")")"
  n=$((n + 1))
done < <(doc_keys)
expect "38 setting keys" 38 "$n"

# 2. Saved with its version, as the session does it: save, then the version.
console "write memory" >/dev/null
zop set 56 "$("$PY" -c 'import json,sys; print(json.load(open(sys.argv[1]))["configVersion"])' "$DOC")"
expect "version stored" '0 {"success":true} 42' "$(zresult) $(zitem) $(version)"
before=$(running)
[ -n "${C10_DUMP:-}" ] && printf "%s\n" "$before" >"$C10_DUMP"  # for a look by hand
expect "saved configuration = running configuration" "$before" "$(saved "before the reboot")"

# 3. A reboot replays it whole.
next=$(($(boots) + 1))
"$APDEV" reboot "$RUN" >/dev/null || fatal "reboot"
wait_booted "$next"
expect "running configuration after the reboot" "$before" "$(running)"
expect "saved configuration after the reboot" "$before" "$(saved "after the reboot")"
expect "version after the reboot" 42 "$(version)"
# What lives outside the running configuration: the region in flash, the
# controller's address in its file, the account's new password.
zop get region
expect "region after the reboot" '{"region":841}' "$(zitem)"
expect "controller address after the reboot" "192.168.0.100" "$(in_dev cat /mnt/rwfs/controller_ip | tr -d '\0')"
expect "the account's new password" "result: 0" \
  "$(in_dev imicall imi_keltocs_LoginCheck str:name=admin str:password=4BBF42D3740F6F2D91C4BD3C4E9D1D48 | grep '^result')"

e2e_finish
