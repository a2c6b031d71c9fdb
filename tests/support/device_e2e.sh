# Sourced by the end-to-end scripts that drive a device with its daemons from
# the host: the run and work folders, the checks and their counts, the roads
# into the device and the wait for a finished boot.
#
#   e2e_init NAME BUILD_DIR   sets BUILD, APDEV, RUN, WORK, PY; removes the
#                             device and both folders at exit, after calling
#                             e2e_cleanup_more when the script defines it
#   e2e_start                 starts the device with its daemons, waits for boot 1
#   e2e_finish                prints the counts; the script's status
# shellcheck shell=bash

E2E_SUPPORT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PY=/usr/bin/python3
passed=0 failed=0

e2e_init() {
  BUILD=$(realpath "$2")
  APDEV=$E2E_SUPPORT/../../platform/sandbox/apdev
  RUN=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/$1-work.XXXXXX")
  trap e2e_cleanup EXIT
}

e2e_cleanup() {
  declare -F e2e_cleanup_more >/dev/null && e2e_cleanup_more
  "$APDEV" stop "$RUN" >/dev/null 2>&1
  rm -rf "$RUN" "$WORK"
}

fail() { failed=$((failed + 1)); echo "FAIL: $*"; }
expect() { if [ "$2" == "$3" ]; then passed=$((passed + 1)); else fail "$1: want '$2', got '$3'"; fi; }
fatal() { echo "FATAL: $*"; exit 1; }

in_dev() { "$APDEV" exec "$RUN" -- "$@"; }
# curl from the LAN side; `web` carries the session of the tests' login.
web_raw() { "$APDEV" lan "$RUN" -- curl -s -k --max-time 30 "$@"; }
web() {
  [ -s "$WORK/cookies" ] || web_login
  web_raw -H "Cookie: $(web_cookie)" "$@"
}
# The session cookie as a Cookie header value, for any address of the device.
web_cookie() { sed -n 's/.*\tsid\t\(.*\)$/sid=\1/p' "$WORK/cookies" 2>/dev/null; }
# The web login of the tests: the factory account, whose password the first
# login changes to WEB_PASSWORD (the web server asks that of a login with the
# factory password); the session cookie is kept in $WORK/cookies.
WEB_NAME=admin WEB_FACTORY_PASSWORD=admin WEB_PASSWORD=Web-test-1
WEB_DIGEST=46F37305A4DC6FA28EDD24B634C677D5  # MD5 of WEB_PASSWORD
web_login_as() {
  web_raw -o "$WORK/login" -c "$WORK/cookies" --data-urlencode "name=$1" --data-urlencode "password=$2" \
    "${WEB_URL:-http://192.168.0.254}/login"
}
# Logs in (changing the factory password first when the server asks); 0 when in.
web_login() {
  web_login_as "$WEB_NAME" "$WEB_PASSWORD"
  grep -q '"success":[[:space:]]*true' "$WORK/login" 2>/dev/null && return 0
  web_login_as "$WEB_NAME" "$WEB_FACTORY_PASSWORD"
  grep -q '"forceChange":[[:space:]]*true' "$WORK/login" 2>/dev/null || return 1
  web_raw -o /dev/null -H "Cookie: $(web_cookie)" --data-urlencode "new_username=$WEB_NAME" \
    --data-urlencode "new_password=$WEB_DIGEST" --data-urlencode "confirm_password=$WEB_DIGEST" \
    "${WEB_URL:-http://192.168.0.254}/imi/imi_http_forceChpwd"
  web_login_as "$WEB_NAME" "$WEB_PASSWORD"
  grep -q '"success":[[:space:]]*true' "$WORK/login" 2>/dev/null
}
# The reply of web name $1 with form keys $2...: the body in $WORK/body, the
# handler's result in $WORK/result. WEB_URL: another scheme or port. Logs in
# first, and again when the session is gone (a reboot, another login).
webcall() {
  local name=$1
  shift
  local args=() try
  for kv in "$@"; do args+=(--data-urlencode "$kv"); done
  for try in 1 2; do
    web -o "$WORK/body" -D "$WORK/head" "${args[@]}" "${WEB_URL:-http://192.168.0.254}/imi/$name"
    head -1 "$WORK/head" | grep -q ' 401' || break
    [ "$try" = 1 ] && rm -f "$WORK/cookies"
  done
  tr -d '\r' <"$WORK/head" | sed -n 's/^X-Imi-Result: //p' >"$WORK/result"
}
# The lines after "enable" at the console; CR taken out.
# One console session: `enable`, then each argument as a line.
cli() { { echo enable; printf '%s\n' "$@"; } | timeout 30 "$APDEV" exec "$RUN" -- "$BUILD/devbin/console" 2>/dev/null | tr -d '\r'; }
# The controller's reply: the printed text in $WORK/body, the result in $WORK/result.
zor() {
  in_dev imicall "$@" >"$WORK/zor"
  sed -n 's/^result: //p' "$WORK/zor" >"$WORK/result"
  sed '/^result: /d' "$WORK/zor" >"$WORK/body"
}
# Waits until command $2... prints $1 (or the hang guard ends); prints the last output.
until_is() {
  local want=$1 i out
  shift
  for ((i = 0; i < 600; i++)); do
    out=$("$@")
    [ "$out" = "$want" ] && break
    sleep 0.1
  done
  echo "$out"
}
boots() { in_dev cat /tmp/.apdev/ready 2>/dev/null || echo 0; }

# The device's management address (with its prefix) on any interface, or nothing.
mng_addr() { in_dev ip -4 -o addr show 2>/dev/null | awk '$2 != "lo" {print $4}' | head -1; }

# Waits for boot number $1 to end with the boot LED sequence (core has replayed
# the saved configuration by then) and for the management address to stand
# (the fallback address of a factory device). The limits only guard a hang.
wait_booted() {
  local i
  rm -f "$WORK/cookies"  # the session ended with core
  for ((i = 0; i < 1200; i++)); do
    if [ "$(boots)" -ge "$1" ] 2>/dev/null &&
       in_dev grep -A1 -x "led gre blink param=1" /tmp/log/sysmsg.log 2>/dev/null | grep -q "^led gre o"; then
      for ((i = 0; i < 300; i++)); do
        [ -n "$(mng_addr)" ] && return 0
        sleep 0.1
      done
      fatal "boot $1 left the device without an address"
    fi
    sleep 0.1
  done
  fatal "boot $1 did not finish: $(tail -n 5 "$RUN/console.log")"
}

# The console after "enable", typing the lines $@; the prompts taken out.
console() {
  { echo enable; printf '%s\n' "$@"; } | timeout 60 "$APDEV" exec "$RUN" -- "$BUILD/devbin/console" 2>/dev/null |
    tr -d '\r' | sed 's/^\(ap[^ ]*[>#]\)*//'
}
running() { console "show running-config" | sed -n '/^Building\|^Current/d;p'; }

# Saves, reboots and compares the running configuration byte for byte; $1
# names the check.
roundtrip() {
  local before next
  console "write memory" >/dev/null
  before=$(running)
  next=$(($(boots) + 1))
  "$APDEV" reboot "$RUN" >/dev/null || fatal "reboot"
  wait_booted "$next"
  expect "$1: running configuration after the reboot" "$before" "$(running)"
}

e2e_start() {
  "$APDEV" start "$RUN" --build "$BUILD" --daemons >/dev/null || fatal "cannot start the device"
  wait_booted 1
}

e2e_finish() {
  echo "passed $passed, failed $failed"
  [ "$failed" = 0 ]
}
