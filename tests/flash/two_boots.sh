#!/usr/bin/env bash
# Starts of one device, each running the partition manager's start: the region
# is restored once from product-info and cached per start; a product region
# "RE" erases a stored region.
set -uo pipefail
apdev=$1 build=$2 probe=$3
work=$(mktemp -d "$build/flash-boots.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "two_boots: $*" >&2; exit 1; }

# boot RUN [ARGS...]: one start of the device running the probe; prints its last line.
boot() {
  local run=$1 out
  shift
  out=$("$apdev" run --build "$build" "$run" -- "$probe" "$@" 2>&1) || fail "probe failed: $out"
  printf '%s\n' "$out"
}
expect() { grep -qF -- "$2" <<<"$1" || fail "expected \"$2\" in: $1"; }
refuse() { grep -qF -- "$2" <<<"$1" && fail "did not expect \"$2\" in: $1"; return 0; }

# A new device of region DE276: restored at the first start only.
run=$work/de
out=$(AP_MAC=02:11:22:33:44:55 AP_REGION=DE276 boot "$run")
expect "$out" "Restore Region DE276 to REGION-PTN."
expect "$out" "mac=02:11:22:33:44:55 product=DE/276 flash=/0 area=4445323736000000"
out=$(boot "$run")
refuse "$out" "REGION-PTN"
expect "$out" "product=DE/276 flash=DE/276 area=4445323736000000"
[ "$(od -An -tx1 -j $((0x150000 + 356)) -N 5 "$run/flash/bcm_flash.img" | tr -d ' \n')" = 4445323736 ] \
  || fail "region not at its offset in the flash image"
# The flash holds the MAC scrambled only.
[ "$(od -An -tx1 -j $((0x150000)) -N 6 "$run/flash/bcm_flash.img" | tr -d ' \n')" != 021122334455 ] \
  || fail "MAC stored in the clear"

# A device of product region RE, operator edition check off: a stored region is erased.
run=$work/re
out=$(AP_REGION=RE boot "$run" set-region JP392)
refuse "$out" "REGION-PTN"
out=$(boot "$run")
expect "$out" "Erase Region to REGION-PTN."
expect "$out" "product=RE/0 flash=JP/392 area=ffffffffffffffff"
out=$(boot "$run")
refuse "$out" "REGION-PTN"
expect "$out" "flash=/0 area=ffffffffffffffff operator=0"
echo "two_boots: ok"
