#!/usr/bin/env bash
# The DHCP server in an operator-edition device: from "dhcp-server enable 1"
# to a LAN client's lease, against busybox's server started directly on the
# same file in the same run (the restart's 1 s pause reported apart); and a
# client-list refresh with 253 leases: the time the server program needs to
# fill core's segment, against the 100 ms core waits.
# Usage: dhcps_bench.sh BUILD_DIR [ROUNDS]
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../../tests/support/device_e2e.sh"
e2e_init dhcps-bench "$1"
ROUNDS=${2:-5}

now() { date +%s.%N; }
secs() { awk -v a="$1" -v b="$(now)" 'BEGIN{printf "%.3f\n", b - a}'; }
# Seconds from $1 until a LAN client holds a lease (its retries every second included).
lease_after() {
  local t0=$1
  "$APDEV" lanhost "$RUN" cl --mac 02:00:00:00:00:77 -- \
    busybox udhcpc -i eth0 -n -q -f -t 20 -T 1 -s /bin/true >/dev/null 2>&1 || { echo never; return; }
  secs "$t0"
}
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR + 1) / 2)]}'; }
stop_all() {
  cli "configure terminal" "dhcp-server enable 0" "end" >/dev/null
  in_dev sh -c 'pkill -x busybox 2>/dev/null; rm -f /tmp/udhcpd.leases /tmp/udhcpd.pid; true'
  sleep 0.5
}

mkdir -p "$RUN/flash"
"$BUILD/tools/mkflash/mkflash" -o "$RUN/flash/bcm_flash.img" --operator >/dev/null || fatal "cannot make the flash"
e2e_start
cli "configure terminal" "lan-cfg-set lantype 0" "end" >/dev/null

ours=() direct=() restart=()
for ((r = 0; r < ROUNDS; r++)); do
  stop_all
  t0=$(now)
  cli "configure terminal" "dhcp-server enable 1" "end" >/dev/null
  ours+=("$(lease_after "$t0")")
  in_dev cp /tmp/udhcpd.conf /tmp/bench.conf
  t0=$(now)
  cli "configure terminal" "dhcp-server enable 1" "end" >/dev/null
  restart+=("$(lease_after "$t0")")
  stop_all
  in_dev sed -i 's#^pidfile.*#pidfile    /tmp/bench.pid#' /tmp/bench.conf
  t0=$(now)
  in_dev sh -c 'busybox udhcpd /tmp/bench.conf'
  direct+=("$(lease_after "$t0")")
  in_dev sh -c 'kill $(cat /tmp/bench.pid) 2>/dev/null; true'
done
o=$(printf '%s\n' "${ours[@]}" | median) d=$(printf '%s\n' "${direct[@]}" | median)
x=$(printf '%s\n' "${restart[@]}" | median)
echo "enable to lease: core ${o} s, busybox started directly ${d} s, ratio $(awk -v a="$o" -v b="$d" 'BEGIN{printf "%.2f", a / b}') (aim 1.2)"
echo "enable again (restart) to lease: ${x} s, of which the restart's pause 1 s"

# 253 leases the server loads from its lease file at its start.
stop_all
cli "configure terminal" "dhcp-server ip_start 192.168.0.1" "dhcp-server ip_end 192.168.0.253" "end" >/dev/null
"$PY" - "$WORK/leases" <<'PY'
import struct, sys, time
out = struct.pack(">q", int(time.time()))
for i in range(1, 254):
    out += struct.pack(">II6s20s2x", 86400, (192 << 24) | (168 << 16) | i, bytes([2, 0, 0, 1, 0, i]), b"host%d" % i)
open(sys.argv[1], "wb").write(out)
PY
in_dev sh -c 'cat > /tmp/udhcpd.leases' <"$WORK/leases"
cli "configure terminal" "dhcp-server enable 1" "end" >/dev/null
for ((r = 0; r < ROUNDS; r++)); do webcall imi_Http_get_dhcps_client; done
echo "clients listed: $(jq '.data | length' <"$WORK/body")"
fills=$(grep -a "leases in the segment after" "$RUN/log/core.log" | tail -n "$ROUNDS" |
  sed -n 's/.*: \([0-9]*\) leases in the segment after \([0-9]*\) us.*/\1 \2/p')
grep -a "leases in the segment after" "$RUN/log/core.log" | tail -n 1 | sed "s/^/last: /"
n=$(awk 'END {print $1}' <<<"$fills") m=$(awk '{print $2}' <<<"$fills" | median)
awk -v n="$n" -v m="$m" 'BEGIN {printf "refresh with %d leases: %.2f ms (core waits 100 ms; aim under 10)\n", n, m / 1000}'
