#!/usr/bin/env bash
# Requests per second of an admin name through the web login (the session
# cookie, core's session state, then the handler) next to the same handler
# served as an open name, on the same device in the same run, over http and
# https. Rounds alternate between the two tables of the web server so that
# the load of the machine falls on both alike. Prints the rates and their
# ratio per scheme (aim: at least 0.8).
# Usage: web_login_bench.sh BUILD_DIR [REQUESTS_PER_ROUND] [ROUNDS]
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../../tests/support/device_e2e.sh"
e2e_init web-login-bench "$1"
PER_ROUND=${2:-200}
ROUNDS=${3:-3}
NAME=imi_HttpLedGreenGet
OPEN_TABLE=/tmp/web_names_open.tab

# The web server again, with table $1; waits until it answers on both ports.
restart_web() {
  in_dev sh -c 'for p in $(pidof webserver); do kill "$p"; done
    while pidof webserver >/dev/null; do sleep 0.1; done
    "$1" --names "$2" >>/mnt/log/webserver.log 2>&1 </dev/null &' sh "$BUILD/devbin/webserver" "$1"
  local i
  for ((i = 0; i < 300; i++)); do
    [ "$(web_raw -o /dev/null -w '%{http_code}' https://192.168.0.254/imi/imi_http_LoginDutInfo)" = 200 ] &&
      [ "$(web_raw -o /dev/null -w '%{http_code}' http://192.168.0.254/imi/imi_http_LoginDutInfo)" = 200 ] && return 0
    sleep 0.1
  done
  fatal "the web server did not come back with $1"
}
# One round of $PER_ROUND calls over scheme $1 on one connection, with the
# session when $2 is "login"; its nanoseconds in $ns. Every call must answer 200.
round() {
  local i cookie=""
  [ "$2" = login ] && cookie="header = \"Cookie: $(web_cookie)\""
  for ((i = 0; i < PER_ROUND; i++)); do
    printf 'url = "%s://192.168.0.254/imi/%s"\n%s\noutput = "/dev/null"\nwrite-out = "%%{http_code}\\n"\n' \
      "$1" "$NAME" "$cookie"
  done >"$WORK/round.curl"
  ns=$("$APDEV" lan "$RUN" -- sh -c 'a=$(date +%s%N); curl -s -k --max-time 300 -K "$1" >"$2"; b=$(date +%s%N); echo $((b - a))' \
    sh "$WORK/round.curl" "$WORK/codes")
  [ "$(grep -c '^200$' "$WORK/codes")" = "$PER_ROUND" ] || fatal "$1 $2: not every call answered 200"
}

e2e_start
in_dev sh -c 'sed "s/^$1 .*/$1 core @open/" "$2" >"$3"' sh "$NAME" "$BUILD/etc/web_names.tab" "$OPEN_TABLE"
for scheme in http https; do
  open_ns=0 login_ns=0
  for ((r = 0; r < ROUNDS; r++)); do
    restart_web "$OPEN_TABLE"
    round "$scheme" open
    open_ns=$((open_ns + ns))
    restart_web "$BUILD/etc/web_names.tab"
    rm -f "$WORK/cookies"
    web_login || fatal "no login"
    round "$scheme" login
    login_ns=$((login_ns + ns))
  done
  awk -v s="$scheme" -v n=$((PER_ROUND * ROUNDS)) -v o="$open_ns" -v l="$login_ns" 'BEGIN {
    or = n / (o / 1e9); lr = n / (l / 1e9)
    printf "%s: through the login %.0f requests/s, open %.0f requests/s, ratio %.2f (aim >= 0.8)\n", s, lr, or, lr / or
  }'
done
