#!/usr/bin/env bash
# Adoption and the managed session against the real core in a device with its
# daemons, ctlsim as the controller on the LAN side (its key pair made here,
# the public half the device's controller key) and the protocol's pauses
# divided: the road from discovery to informs with the configuration pushed,
# saved and kept through a reboot; the adoption refusals; the managed cases;
# no password digest or session key in the device's files or logs. With
# "paced", only the protocol's own pauses from discovery to the first inform,
# in a device of its own without the divisor.
# Usage: zor_c7_e2e.sh BUILD_DIR [paced]
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init zor-c7-e2e "$1"
MODE=${2:-all}

. "$HERE/ctl_e2e.sh"
DIV=50
if [ "$MODE" = paced ]; then unset AP_KELTOCS_TIME_DIV; else export AP_KELTOCS_TIME_DIV=$DIV; fi
# The factory account keeps its password as a digest: ctlsim sends the MD5.
DIGEST=21232F297A57A5A743894A0E4A801FC3
informs() { tq '[.[] | select(.conn=="mngr" and .dir=="in" and (.text|fromjson?|.header.type)==256)] | length'; }
# Count of the error log lines with text $1.
logged() { zorlog | grep -cF -- "$1"; }

ctl_keys
cat >"$WORK/config.json" <<'EOF'
{"configVersion": 7, "led": {"enable": "off"}, "timeSetting": {"timeZone": 720, "date": "2031/02/03", "time": "04:05:06"}}
EOF

# At the protocol's own pace: the 2 s, 8 s and 5 s pauses between key
# message, close, managed connection and the first inform.
if [ "$MODE" = paced ]; then
e2e_start
ctl_start paced --password admin
until_true '[.[] | select(.conn=="mngr" and .dir=="in")] | length >= 2' || fail "paced: no inform"
at() { tq "[.[] | select($1)][0].time"; }
t_key=$(at '.conn=="adopt" and .dir=="in" and (.text|fromjson?|.header.type)==32')
t_close=$(at '.event=="closed" and .conn=="adopt"')
t_accept=$(at '.event=="accept" and .conn=="mngr"')
t_clear=$(at '.conn=="mngr" and .dir=="in"')
t_inform=$(tq '[.[] | select(.conn=="mngr" and .dir=="in")][1].time')
expect "paced: 2 s before the configuration is read" "true" "$(jq -n "$t_close - $t_key >= 2")"
expect "paced: 8 s before the managed connection" "true" "$(jq -n "$t_accept - $t_close >= 8")"
expect "paced: 5 s before the first inform" "true" "$(jq -n "$t_inform - $t_clear >= 5")"
ctl_stop
e2e_finish
exit
fi


# 1. The road.
e2e_start
ctl_start road --password admin --config "$WORK/config.json"
until_true '[.[] | select(.conn=="mngr" and .dir=="in")] | length >= 4' || fatal "no managed session: $(zorlog | tail -5)"
adopt_in=$(frames adopt in)
expect "adopting inform first, in clear" "3 0" "$(jq -r '.[0].header | "\(.type) \(.error)"' <<<"$adopt_in")"
expect "key message: error 0, version 0, 175 characters" "32 0 0 175" \
  "$(jq -r '.[1] | "\(.header.type) \(.header.error) \(.body.configVersion) \(.body.key|length)"' <<<"$adopt_in")"
expect "the key decrypts to 16 bytes" "16" "$(tq '[.[] | select(.event=="session-key")][0].len')"
expect "the managed connection from the adoption's port" "$(tq '[.[] | select(.event=="accept" and .conn=="adopt")][0].port')" \
  "$(tq '[.[] | select(.event=="accept" and .conn=="mngr")][0].port')"
mngr_in=$(frames mngr in)
expect "managed: the adopting inform in clear, then informs" "3 256 256" \
  "$(jq -r '[.[0:3][] | .header.type] | join(" ")' <<<"$mngr_in")"
expect "version file 07 00" "07 00" "$(version_file)"
run=$(running)
expect "running configuration: no led-on" "1" "$(grep -cx 'no led-on' <<<"$run")"
# Informs follow the answers after 10 s (divided): never sooner.
gaps=$(tq '[.[] | select(.conn=="mngr" and ((.dir=="in" and (.text|fromjson?|.header.type)==256) or
  (.dir=="out" and (.text|fromjson?|.header.type)==512)))] | [range(1; length) as $i |
  select(.[$i].dir=="in" and .[$i-1].dir=="out") | .[$i].time - .[$i-1].time] | map(select(. < 10 / '"$DIV"' * 0.9)) | length')
expect "no inform sooner than 10 s (divided) after an answer" "0" "$gaps"

# 2. Kept through a reboot; the next key message names version 7.
before=$run
next=$(($(boots) + 1))
ctl_start reboot --password admin
"$APDEV" reboot "$RUN" >/dev/null || fatal "reboot"
wait_booted "$next"
expect "running configuration after the reboot" "$before" "$(running)"
until_true '[.[] | select(.conn=="adopt" and .dir=="in")] | length >= 2' || fail "no adoption after the reboot"
expect "key message after the reboot: version 7" "7" "$(frames adopt in | jq -r '.[1].body.configVersion')"

# 3. Managed cases, one session after another: ctlsim adopts the device
# again after each reset.
sessions() { tq '[.[] | select(.event=="accept" and .conn=="mngr")] | length'; }
# Waits for managed session number $1 to carry three frames from the device.
await_session() {
  until_true "([.[] | select(.event==\"accept\" and .conn==\"mngr\")]) as \$s | (\$s | length) >= $1 and
    ([.[] | select(.time > \$s[-1].time and .conn==\"mngr\" and .dir==\"in\")] | length >= 3)"
}
# The last set response after transcript line $1 as "sequenceId errcode", or none.
set_rsp_after() {
  tq "[.[$1:][] | select(.conn==\"mngr\" and .dir==\"in\") | .text | fromjson? | select(.header.type==8192) |
    \"\(.body.sequenceId) \(.body.errcode)\"] | last // \"none\"" | tr -d '"'
}
lines() { wc -l <"$LOG"; }
await_session 1 || fatal "no managed session for the cases: $(tail -n 4 "$LOG") $(zorlog | tail -n 12)"
# name | control line | set response | resets | log text
while IFS='|' read -r what line rsp resets text; do
  [ -z "$what" ] && continue
  at=$(lines)
  s0=$(sessions)
  l0=$(logged "$text")
  ctl "$line"
  if [ "$resets" = yes ]; then
    await_session $((s0 + 1)) || fail "$what: no new session"
  else
    until_true "[.[$at:][] | select(.conn==\"mngr\" and .dir==\"in\")] | length >= 3" || fail "$what: no informs"
  fi
  expect "$what: set response" "$rsp" "$(set_rsp_after "$at")"
  [ -n "$text" ] && expect "$what: logged" "1" "$(($(logged "$text") - l0))"
done <<'CASES'
qos failing, led applied|set {"sequenceId":21,"qosConfig_2G":{"radioId":5},"led":{"enable":"on"},"configVersion":8}|21 -1|no|ZOR_op_handler() fail.
no sequenceId|set {"region":840}|0 -1|yes|no sequenceId.
configVersion alone|set {"sequenceId":23,"configVersion":9}|23 0|no|
type 256|send 256 {}|0 -1|yes|invalid msg type 256.
length 1 MiB|length 1048576|0 -1|yes|invalid size = 1048576
forget-utility|forget-utility|none|yes|
CASES
expect "version 9 saved" "09 00" "$(version_file)"
expect "led applied beside the failing item" "0" "$(running | grep -cx 'no led-on')"
expect "no reboot so far" "$next" "$(boots)"

# Silence: one inform, then nothing until the reset 270 s (divided) later.
at=$(lines)
s0=$(sessions)
ctl "silent on"
until_true "[.[] | select(.event==\"accept\" and .conn==\"mngr\")] | length > $s0" || fail "silence: no reset"
ctl "silent off"
closed=$(tq "[.[$at:][] | select(.event==\"closed\" and .conn==\"mngr\")][0].time")
# ctlsim reads its control line while informs go on, so an inform or two may
# still be answered after "silent on": count from the last answer.
answered=$(tq "[.[$at:][] | select(.time < $closed and .conn==\"mngr\" and .dir==\"out\") | .time] | max // 0")
expect "silence: one inform after the last answer, then the reset" "1" \
  "$(tq "[.[$at:][] | select(.time > $answered and .time < $closed and .conn==\"mngr\" and .dir==\"in\")] | length")"
first=$(tq "[.[$at:][] | select(.time > $answered and .conn==\"mngr\" and .dir==\"in\")][0].time")
expect "silence: reset no sooner than 270 s (divided)" "true" "$(jq -n "$closed - $first >= 270 / $DIV")"

# Forget: the device resets itself to the factory state and comes back
# without the controller's address; ctlsim adopts it again.
ctl 'set {"sequenceId":31,"controllerInfo":{"ip":"192.168.0.100"}}'
expect "controller address stored" "1" "$(until_is 1 in_dev sh -c 'test -f /mnt/rwfs/controller_ip && echo 1')"
s0=$(sessions)
next=$(($(boots) + 1))
ctl forget
wait_booted "$next"
expect "forget: no controller address" "0" "$(in_dev sh -c 'test -f /mnt/rwfs/controller_ip && echo 1 || echo 0')"
await_session $((s0 + 1)) || fail "forget: not adopted again"

# 4. Adoption refusals, each against a ctlsim of its own: the error log's
# line, and the key message's "error" (none when no key message came).
cat >"$WORK/third.json" <<'CFG'
{"configVersion": 5, "led": {"enable": "on"}, "region": 840, "qosConfig_2G": {"radioId": 5}}
CFG
cat >"$WORK/notime.json" <<'CFG'
{"timeSetting": {"timeZone": 720, "date": "2032/03/04", "time": "05:06:07"}, "led": {"enable": "on"}}
CFG
in_dev rm -f /mnt/rwfs/cs_cfg_version
# name | ctlsim options | log text | key message error
while IFS='|' read -r what opts text keyerr; do
  [ -z "$what" ] && continue
  l0=$(logged "$text")
  # shellcheck disable=SC2086
  ctl_start refuse $opts
  ok=0
  for ((i = 0; i < 600; i++)); do
    [ "$(logged "$text")" -gt "$l0" ] && { ok=1; break; }
    sleep 0.1
  done
  expect "$what: logged" "1" "$ok"
  until_true '[.[] | select(.event=="closed" and .conn=="adopt")] | length >= 1' || fail "$what: not closed"
  expect "$what: key message" "$keyerr" "$(frames adopt in | jq -r '.[1].header.error // "none"')"
done <<CASES
wrong password|--password wrong|check default pw fail. user: admin|1
unknown user|--user ghost --password admin|check default pw fail. user: ghost|1
bad signature|--password admin --spoil sign|ZOR_verify_rsa_sign fail.|1
hash not of auth|--password admin --spoil hash|ZOR_verify_hash fail.|1
auth of 127 bytes|--password admin --spoil short|invalid field sizes: auth 127, hash 20, sign 128|1
bad base64|--password admin --spoil b64|ZOR_base64() fail.|none
length 0|--password admin --spoil len0|invalid payloadlen = 0|none
no request within 5 s|--password admin --spoil none|wait adopt inform response|none
configuration late|--password admin --config-delay-ms 6000|wait configuration reset timeout.|0
third item fails|--password admin --config $WORK/third.json|read parse adopt config failed, goto reset state|0
CASES
expect "third item fails: nothing saved" "" "$(version_file)"
ctl_start notime --password admin --config "$WORK/notime.json"
await_session 1 || fail "no version: not managed"
expect "no version: no version file" "" "$(version_file)"
ctl_stop

# 5. No password digest and no session key in the device's files or logs.
keys=$(cat "$WORK"/ctl-*.log | jq -r 'select(.event=="session-key") | .key' | sort -u)
expect "session keys recorded" "true" "$([ "$(wc -l <<<"$keys")" -ge 3 ] && echo true)"
# The build and source trees may lie under the device's /tmp (a clone in
# /tmp): their programs and tests hold the test digest and are not the device's.
found=$(in_dev /usr/bin/python3 - "$DIGEST" "$BUILD" "$(cd "$HERE/../.." && pwd)" $keys <<'PY'
import os, sys
needles = [sys.argv[1].encode(), sys.argv[1].lower().encode()]
skip = tuple(os.path.realpath(t) + os.sep for t in sys.argv[2:4])
for k in sys.argv[4:]:
    needles += [k.encode(), k.upper().encode(), bytes.fromhex(k)]
for top in ("/tmp", "/mnt"):
    for d, dirs, files in os.walk(top):
        dirs[:] = [x for x in dirs if not (os.path.realpath(os.path.join(d, x)) + os.sep).startswith(skip)]
        for f in files:
            p = os.path.join(d, f)
            try:
                data = open(p, "rb").read()
            except OSError:
                continue
            if any(n in data for n in needles):
                print(p)
PY
)
expect "no digest or key in the device's files" "" "$found"
expect "no digest or key in the daemons' logs and console" "" \
  "$(grep -rlF -e "$DIGEST" $(printf -- '-e %s ' $keys) "$RUN/log" "$RUN/console.log" 2>/dev/null)"

e2e_finish
