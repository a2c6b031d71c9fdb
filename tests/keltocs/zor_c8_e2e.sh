#!/usr/bin/env bash
# The portal relay and the firmware download against the real core in a
# device with its daemons, ctlsim as the controller on the LAN side and the
# protocol's pauses divided: a portal station reported while the device is
# still discovering, relayed after adoption, left waiting, then authorised by
# the controller's answer, never listed twice in the informs; an image with a
# broken signature refused with the check's code while the session goes on;
# an image signed here accepted, answered with errcode 0, written, and the
# device rebooted into it; downloads that close early or stall end the session.
# Usage: zor_c8_e2e.sh BUILD_DIR
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init zor-c8-e2e "$1"

. "$HERE/ctl_e2e.sh"
MKFW=$BUILD/tools/mkfirmware/mkfirmware
MODEL=AP-2200
export AP_KELTOCS_TIME_DIV=20
# The managed frames from the device of type $1, parsed, after transcript line $2 (0).
mngr_in() { tq "[.[${2:-0}:][] | select(.conn==\"mngr\" and .dir==\"in\") | .text | fromjson? | select(.header.type==$1)]"; }
# The portal module's state of client $1 (-1 when it has none).
kmod_client() {
  in_dev portalkmod show | "$PY" -c "import json,sys
s=[c['state'] for c in json.load(sys.stdin)['clients'] if c['mac'].lower()=='$1']
print(s[0] if s else -1)"
}
lines() { wc -l <"$LOG"; }

ctl_keys
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out "$WORK/fw.pem" 2>/dev/null || fatal "no key"
AP_FIRMWARE_KEY=$("$MKFW" --public-key "$WORK/fw.pem") || fatal "no public key"
export AP_FIRMWARE_KEY
e2e_start

# ---- The portal road --------------------------------------------------------
GMAC=02:00:00:00:c8:01 SSID=Guest-C8 GIF=wl0.1
t0=$SECONDS
# Reported while keltocs is still discovering: it waits in the socket.
until_is 0 sh -c "'$APDEV' exec '$RUN' -- portalkmod wait $GMAC $GIF $SSID 1 >/dev/null 2>&1; echo \$?" >/dev/null

echo '{"configVersion": 3, "led": {"enable": "on"}}' >"$WORK/config.json"
ctl_start main --password admin --config "$WORK/config.json"
# Left unanswered at first, so that core's waiting state shows.
ctl "portal off"
until_true '[.[] | select(.conn=="mngr" and .dir=="in") | .text | fromjson? | select(.header.type==64)] | length >= 1' ||
  fatal "no portal request after adoption: $(zorlog | tail -5)"
expect "reported while discovering: relayed after adoption" "[{\"clientMac\":\"$GMAC\",\"ssid\":\"$SSID\",\"radioId\":1}]" \
  "$(mngr_in 64 | jq -c '.[0].body.queryInfos')"
echo "portal: adopted after $((SECONDS - t0)) s"

# Adoption resets the configuration: the portal SSID and its station come now.
console "configure terminal" "ssid \"$SSID\" dot11radio 1/0/1" "portal enable" "status enable" "end" >/dev/null
bss_of() { in_dev wlsim show | awk -v s="ssid=$1" '/^ifname=/{i=substr($0, 8)} $0 == s {print i; exit}'; }
for ((i = 0; i < 300; i++)); do BSS=$(bss_of "$SSID"); [ -n "$BSS" ] && break; sleep 0.1; done
[ -n "$BSS" ] || fatal "the portal SSID is not on the air"
in_dev wlsim sta add "$BSS" "$GMAC" >/dev/null || fatal "wlsim sta add"
at=$(lines)
in_dev portalkmod wait "$GMAC" "$BSS" "$SSID" 0 >/dev/null || fail "portalkmod wait"
until_true "[.[$at:][] | select(.conn==\"mngr\" and .dir==\"in\") | .text | fromjson? | select(.header.type==64)] | length >= 1" ||
  fail "no second portal request"
expect "the request: the client, its SSID and radio" "[{\"clientMac\":\"$GMAC\",\"ssid\":\"$SSID\",\"radioId\":0}]" \
  "$(mngr_in 64 "$at" | jq -c '.[0].body.queryInfos')"
expect "core holds the client as waiting" 0 "$(until_is 0 kmod_client "$GMAC")"

at=$(lines)
ctl "portal ok"
in_dev portalkmod wait "$GMAC" "$BSS" "$SSID" 0 >/dev/null || fail "portalkmod wait"
until_true "[.[$at:][] | select(.conn==\"mngr\" and .dir==\"out\") | .text | fromjson? | select(.header.type==128)] | length >= 1" ||
  fail "no portal answer"
expect "core authorised the client" 1 "$(until_is 1 kmod_client "$GMAC")"
# core reports in "authedUsers" only the clients it authorised itself, so a
# controller's own authorisation comes back at most once, never twice.
until_true "[.[$at:][] | select(.conn==\"mngr\" and .dir==\"in\") | .text | fromjson? | select(.header.type==256)] | length >= 2" ||
  fail "no two informs"
listed=$(mngr_in 256 "$at" | jq -c "[.[] | [.body.authedUsers[]? | select(.clientMac==\"$GMAC\")] | length]")
expect "authedUsers: at most once, then not" "true" "$(jq '.[0] <= 1 and .[1] == 0' <<<"$listed")"
echo "portal: done after $((SECONDS - t0)) s"

# ---- The upgrade road ---------------------------------------------------------
printf 'os-%.0s' $(seq 3000) >"$WORK/os.bin"
printf 'rootfs-%.0s' $(seq 2000) >"$WORK/rootfs.bin"
printf 'app-%.0s' $(seq 1000) >"$WORK/app.bin"
"$MKFW" -o "$WORK/fw.bin" -k "$WORK/fw.pem" --version 1.1.0 --support "$MODEL 1.0" \
  os-image="$WORK/os.bin" rootfs="$WORK/rootfs.bin" app="$WORK/app.bin" >/dev/null || fatal "no image"
size=$(stat -c %s "$WORK/fw.bin")
# The last signature byte flipped.
cp "$WORK/fw.bin" "$WORK/broken.bin"
last=$(od -An -tu1 -j $((size - 1)) -N1 "$WORK/fw.bin" | tr -d ' ')
printf "$(printf '\\%03o' $(((last + 1) % 256)))" | dd of="$WORK/broken.bin" bs=1 seek=$((size - 1)) conv=notrunc 2>/dev/null

# Downloads that fail end the session; ctlsim adopts the device again.
sessions() { tq '[.[] | select(.event=="accept" and .conn=="mngr")] | length'; }
logged() { zorlog | grep -cF -- "$1"; }
while IFS='|' read -r what opts text; do
  s0=$(sessions)
  l0=$(logged "$text")
  ctl "upgrade $WORK/fw.bin $opts"
  until_true "[.[] | select(.event==\"accept\" and .conn==\"mngr\")] | length > $s0" || fail "$what: no new session"
  expect "$what: logged" 1 "$(($(logged "$text") - l0))"
done <<'CASES'
early close|--close-at 5000|connection closed by controller.
stall past the limit (scaled)|--stall-at 5000 --stall-ms 1500|wait to recv fail.
CASES
echo "upgrade: failures after $((SECONDS - t0)) s"
until_true '([.[] | select(.event=="accept" and .conn=="mngr")][-1].time) as $t | [.[] | select(.time > $t and .conn=="mngr" and .dir=="in")] | length >= 2' ||
  fail "no managed session after the failures"

# Bytes past "length" are kept, so the check sees a longer image and refuses it.
at=$(lines)
ctl "upgrade $WORK/fw.bin --extra 100"
until_true "[.[$at:][] | select(.event==\"upgrade-response\")] | length >= 1" || fail "extra: no upgrade response"
expect "extra: all bytes served" "true $((size + 100))" "$(tq "[.[$at:][] | select(.event==\"served\")][0] | \"\(.accepted) \(.sent)\"" | tr -d '"')"
expect "extra: refused by the check" "true" "$(tq "[.[$at:][] | select(.event==\"upgrade-response\")][0].errcode != 0")"

at=$(lines)
ctl "upgrade $WORK/broken.bin"
until_true "[.[$at:][] | select(.event==\"upgrade-response\")] | length >= 1" || fail "broken: no upgrade response"
expect "broken: the whole image served" "true $size" "$(tq "[.[$at:][] | select(.event==\"served\")][0] | \"\(.accepted) \(.sent)\"" | tr -d '"')"
code=$(tq "[.[$at:][] | select(.event==\"upgrade-response\")][0].errcode")
expect "broken: the check's code" "nonzero" "$([ "$code" != 0 ] && [ "$code" != null ] && echo nonzero || echo "$code")"
until_true "[.[$at:][] | select(.conn==\"mngr\" and .dir==\"in\") | .text | fromjson? | select(.header.type==256)] | length >= 1" ||
  fail "broken: informs stopped"

before=$(boots)
at=$(lines)
ctl "upgrade $WORK/fw.bin"
until_true "[.[$at:][] | select(.event==\"upgrade-response\")] | length >= 1" || fail "signed: no upgrade response"
expect "signed: errcode 0" 0 "$(tq "[.[$at:][] | select(.event==\"upgrade-response\")][0].errcode")"
expect "signed: the whole image served" "true $size" \
  "$(tq "[.[$at:][] | select(.event==\"served\")][0] | \"\(.accepted) \(.sent)\"" | tr -d '"')"
echo "upgrade: answered after $((SECONDS - t0)) s"
wait_booted $((before + 1))
echo "upgrade: rebooted after $((SECONDS - t0)) s"
expect "signed: the device restarted into the image" 1 "$(console "show system-info" | grep -c -E '^ Software Version +- 1\.1\.0 ')"
resp=$(tq "[.[$at:][] | select(.event==\"upgrade-response\")][0].time")
again=$(tq "[.[$at:][] | select(.time > $resp and .event==\"accept\" and .conn==\"mngr\")][0].time // 1e18")
expect "signed: keltocs sent nothing more on that session" 0 \
  "$(tq "[.[$at:][] | select(.time > $resp and .time < $again and .conn==\"mngr\" and .dir==\"in\")] | length")"

e2e_finish
