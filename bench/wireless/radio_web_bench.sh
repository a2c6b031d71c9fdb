#!/usr/bin/env bash
# Requests per second of imi_http_radio_get_basic (it reads the region file for
# the power range) from the LAN side, next to the trivial imi_HttpLedGreenGet
# on the same web server in the same run: rounds alternate between the two so
# that the load of the machine falls on both alike. Prints both rates and
# their ratio (aim: at least 0.5).
# Usage: radio_web_bench.sh BUILD_DIR [REQUESTS_PER_ROUND] [ROUNDS]
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../../tests/support/device_e2e.sh"
e2e_init radio-web-bench "$1"
PER_ROUND=${2:-200}
ROUNDS=${3:-5}

# A curl config of PER_ROUND requests of web name $1 (one connection reused).
requests() {
  local i
  for ((i = 0; i < PER_ROUND; i++)); do
    printf 'url = "http://192.168.0.254/imi/%s"\nheader = "Cookie: %s"\noutput = "/dev/null"\nwrite-out = "%%{http_code}\\n"\n%s\n' \
      "$1" "$(web_cookie)" "${2:+data = \"$2\"}"
  done >"$WORK/$1.curl"
}
# One round of name $1, measured on the LAN side: its nanoseconds in $ns.
# Every request has to answer 200.
round() {
  ns=$("$APDEV" lan "$RUN" -- sh -c 'a=$(date +%s%N); curl -s --max-time 300 -K "$1" >"$2"; b=$(date +%s%N); echo $((b - a))' \
    sh "$WORK/$1.curl" "$WORK/codes")
  [ "$(grep -c '^200$' "$WORK/codes")" = "$PER_ROUND" ] || fatal "$1: not every request answered 200"
}

e2e_start
web_login || fatal "no web login"
requests imi_http_radio_get_basic "radioID=80"
requests imi_HttpLedGreenGet ""
# Both answer before timing starts: a failing name would measure nothing.
web -s -o "$WORK/check" "http://192.168.0.254/imi/imi_http_radio_get_basic" --data "radioID=80"
grep -q '"maxPower5G"' "$WORK/check" || fatal "imi_http_radio_get_basic gives no power range"

radio_ns=0 led_ns=0
for ((r = 0; r < ROUNDS; r++)); do
  round imi_HttpLedGreenGet
  led_ns=$((led_ns + ns))
  round imi_http_radio_get_basic
  radio_ns=$((radio_ns + ns))
done
total=$((PER_ROUND * ROUNDS))
awk -v n="$total" -v r="$radio_ns" -v l="$led_ns" 'BEGIN {
  rr = n / (r / 1e9); lr = n / (l / 1e9)
  printf "imi_http_radio_get_basic: %.0f requests/s\nimi_HttpLedGreenGet: %.0f requests/s\nratio: %.2f (aim >= 0.5)\n", rr, lr, rr / lr
}'
