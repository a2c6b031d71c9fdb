#!/usr/bin/env bash
# Two devices at once: a log record stays in its own device; committed nvram
# survives a restart of the device, uncommitted values do not.
# usage: isolation_test.sh APDEV BUILD PROBE
set -euo pipefail
apdev=$1 build=$2 probe=$3
work=$(mktemp -d)
a=$work/a b=$work/b
cleanup() {
  "$apdev" stop "$a" >/dev/null 2>&1 || true
  "$apdev" stop "$b" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

host_before=$("$probe" count)
"$apdev" start "$a" --build "$build" >/dev/null
"$apdev" start "$b" --build "$build" >/dev/null
"$apdev" exec "$a" -- "$probe" put || fail "put in device a"
[ "$("$apdev" exec "$a" -- "$probe" count)" = 1 ] || fail "record not on device a's queue"
[ "$("$apdev" exec "$b" -- "$probe" count)" = 0 ] || fail "record visible in device b"
[ "$("$probe" count)" = "$host_before" ] || fail "record visible on the host"

"$apdev" exec "$a" -- nvram set kept=yes
"$apdev" exec "$a" -- nvram commit
"$apdev" exec "$a" -- nvram set lost=yes
[ "$("$apdev" exec "$b" -- nvram get kept || true)" = "" ] || fail "nvram of device a seen in device b"
"$apdev" stop "$a" >/dev/null
"$apdev" start "$a" --build "$build" >/dev/null
[ "$("$apdev" exec "$a" -- nvram get kept)" = yes ] || fail "committed value lost on restart"
[ "$("$apdev" exec "$a" -- nvram get lost || true)" = "" ] || fail "uncommitted value survived restart"
[ "$("$apdev" exec "$a" -- nvram get rftestflag)" = 1 ] || fail "rftestflag not kept"
echo "isolation: ok"
